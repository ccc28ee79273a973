#!/usr/bin/env bash
# Builds every target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (plus the fuzz targets) into ./build-sanitize (or $SANITIZE_BUILD_DIR) and
# runs the whole test suite there. Any memory error, leak or undefined
# behaviour fails the test that ran into it.
#   scripts/sanitize.sh            build and test
#   scripts/sanitize.sh --build    build only (scripts/fuzz.sh uses this)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
jobs="${JOBS:-$(nproc)}"
# Every clone shares the compiler cache, wherever it lives.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Precompiled headers: without these ccache declines every compile that
# uses one (ccache manual, "Precompiled headers").
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# -O1 and line tables only: fast enough to run, readable stack traces, and
# much quicker to compile and link than full debug information.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER="${SANITIZE_CXX:-clang++}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DSANITIZE=ON -DFUZZ=ON -DENVCONSOLE_BENCHMARKS=OFF >/dev/null
# Only what this stage runs: the test programs (with envreport, which a test
# starts) and the fuzz targets; not the console, the simulator's program or
# the benchmarks.
cmake --build "$build" -j "$jobs" --target test_programs fuzz_all
[ "${1:-}" = "--build" ] && exit 0

source "$root/scripts/sanitizer-env.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${TEST_JOBS:-2}" --timeout 600
