#!/usr/bin/env bash
# Configures and builds everything into ./build (or $BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
type="${BUILD_TYPE:-RelWithDebInfo}"
jobs="${JOBS:-$(nproc)}"
# Every clone shares the compiler cache, wherever it lives.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Precompiled headers: without these ccache declines every compile that
# uses one (ccache manual, "Precompiled headers").
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# Optimised, with line tables: stack traces name file and line, and the build
# takes a quarter less than with full debug information. For a debugger
# session build BUILD_TYPE=Debug (full debug information, no optimisation).
# The benchmarks are built on request (BENCHMARKS=ON): neither the demo nor
# the test command runs them.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${RELWITHDEBINFO_FLAGS:--O2 -g1 -DNDEBUG}" \
  -DENVCONSOLE_BENCHMARKS="${BENCHMARKS:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
