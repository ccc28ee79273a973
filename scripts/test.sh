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

# Each stage's wall time goes to the end of the output, to compare runs
# (bench/stage_times.sh measures them from a fresh clone).
times=()
timed() {
  local name=$1 start=$SECONDS; shift
  "$@"
  times+=("$(printf '%-16s %5d s' "$name" $((SECONDS - start)))")
}

bash "$root/scripts/install-deps.sh"
timed build bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
timed suite ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TEST_JOBS:-2}" --timeout 300

if [ "${SANITIZE:-1}" != "0" ]; then
  timed sanitized bash "$root/scripts/sanitize.sh"
  timed fuzz bash "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
fi
printf '%s\n' "${times[@]}"
