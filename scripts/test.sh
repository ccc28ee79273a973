#!/usr/bin/env bash
# One command for a fresh machine: installs what is missing, builds, and runs
# every test; then builds again with AddressSanitizer +
# UndefinedBehaviorSanitizer (clang, ./build-sanitize), runs every test there,
# and runs every fuzz target over its seeds plus FUZZ_SECONDS (default 60) of
# fuzzing. Exits non-zero when any test fails or the fuzzing finds anything.
# SANITIZE=0 stops after the ordinary suite (a quick local run);
# scripts/sanitize.sh and scripts/fuzz.sh run the later stages alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TEST_JOBS:-2}" --timeout 300

if [ "${SANITIZE:-1}" != "0" ]; then
  bash "$root/scripts/sanitize.sh"
  bash "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
fi
