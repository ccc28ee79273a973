#!/usr/bin/env bash
# Builds the Debian package dist/envconsole_<version>_amd64.deb: envconsole,
# envreport and hostsim with their menu entry, icon, metadata and manual
# pages (cmake/Packaging.cmake, CPack's DEB generator), then checks it with
# lintian, desktop-file-validate and appstreamcli. Builds in ./build-package
# (or $PACKAGE_BUILD_DIR) only the three programs, not the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PACKAGE_BUILD_DIR:-$root/build-package}"
jobs="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

bash "$root/scripts/install-deps.sh"
# What packing and checking the package need besides the build.
PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The same build type as scripts/build.sh, so the shared compiler cache hits;
# CPack strips the programs. Packing installs only what the package holds, so
# it must not build everything (tests, benchmarks) first.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" -j "$jobs" --target envconsole envreport hostsim

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
logged="$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
if [ "$version" != "$logged" ]; then
  echo "packaging/changelog: the newest entry is $logged, the project is $version: add an entry" >&2
  exit 1
fi

staging="$build/_cpack"
rm -rf "$staging"
(cd "$build" && cpack -G DEB -B "$staging" >/dev/null)
deb="envconsole_${version}_amd64.deb"
mkdir -p "$root/dist"
mv "$staging/$deb" "$root/dist/$deb"
rm -rf "$staging"

desktop-file-validate "$root/packaging/org.envconsole.envconsole.desktop"
# --no-net: the checker would otherwise fetch the screenshot's address.
appstreamcli validate --no-net "$build/packaging/org.envconsole.envconsole.metainfo.xml"
lintian --fail-on error "$root/dist/$deb" || {
  echo "lintian found errors in dist/$deb" >&2
  exit 1
}
echo "dist/$deb"
