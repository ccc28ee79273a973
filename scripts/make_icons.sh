#!/usr/bin/env bash
# Renders the application icon (packaging/icons/envconsole.svg) into the PNG
# sizes the package installs in the hicolor theme. Run after editing the SVG
# and commit the PNGs with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v rsvg-convert >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends librsvg2-bin
fi
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$root/packaging/icons/envconsole.svg" -o "$root/packaging/icons/envconsole-$size.png"
done
