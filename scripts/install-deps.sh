#!/usr/bin/env bash
# Installs every Debian package envconsole needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  clang libclang-rt-14-dev lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
  libxkbcommon-dev libgl-dev libvulkan-dev
  qt6-websockets-dev qt6-charts-dev qt6-httpserver-dev qt6-multimedia-dev
  qt6-svg-dev qt6-image-formats-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev libxlsxwriter-dev zlib1g-dev
  xvfb xauth fonts-noto-cjk fonts-wqy-microhei fonts-noto-color-emoji fonts-dejavu-core
  python3-openpyxl poppler-utils
  # The shared alarm journal's tests start a throwaway server of their own.
  postgresql
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
