#!/usr/bin/env bash
# Prints how long each stage of the test command (scripts/test.sh) takes, so
# a change to the build can be compared with the one before it.
#   bench/stage_times.sh              fresh clone of HEAD, empty compiler cache
#   bench/stage_times.sh --cache      fresh clone, shared compiler cache
#   SANITIZE=0 bench/stage_times.sh   ordinary build and suite only
#   FUZZ_SECONDS=10 bench/stage_times.sh
# Every stage prints wall seconds, processor seconds (user + system of all
# its processes) and the load average before it: on a shared machine the
# processor seconds are the figure to compare, the wall time is what a CI
# run waits. Committed work only (a clone of HEAD); the clone lives in
# $STAGE_DIR (default: a new folder under /tmp) and is removed afterwards
# unless KEEP=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
use_cache=0
[ "${1:-}" = "--cache" ] && use_cache=1

dir="${STAGE_DIR:-$(mktemp -d /tmp/envconsole-stages.XXXXXX)}"
clone="$dir/envconsole"
rm -rf "$clone"
git clone -q "$root" "$clone"
if [ "${KEEP:-0}" != "1" ]; then
  trap 'rm -rf "$dir"' EXIT
fi
cd "$clone"
export BUILD_DIR="$clone/build" SANITIZE_BUILD_DIR="$clone/build-sanitize"
export CCACHE_BASEDIR="$clone" CCACHE_NOHASHDIR=true
[ "$use_cache" = "1" ] || export CCACHE_DISABLE=1
bash scripts/install-deps.sh

rows=()
failed=0
total_wall=0
total_cpu=0
# stage NAME COMMAND...: runs the command, records its times.
stage() {
  local name=$1; shift
  local load times wall cpu status=0
  load=$(cut -d' ' -f1 /proc/loadavg)
  times=$(mktemp)
  /usr/bin/time -f '%e %U %S' -o "$times" "$@" >"$dir/$name.log" 2>&1 || status=$?
  # time(1) puts "Command exited with non-zero status N" before its figures.
  read -r wall user sys < <(tail -n 1 "$times")
  rm -f "$times"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  rows+=("$(printf '%-18s %8.0f %8.0f %6s %s' "$name" "$wall" "$cpu" "$load" \
    "$([ "$status" -eq 0 ] && echo ok || echo "FAILED (exit $status, $dir/$name.log)")")")
  total_wall=$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { print a + b }')
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { print a + b }')
  if [ "$status" -ne 0 ]; then
    failed=1
    trap - EXIT
    tail -n 30 "$dir/$name.log" >&2
  fi
}

stage build bash scripts/build.sh
# time(1) runs programs, not shell functions: the suite as one command.
stage suite env QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD_DIR" \
  --output-on-failure -j "${TEST_JOBS:-2}" --timeout 300
if [ "${SANITIZE:-1}" != "0" ]; then
  stage sanitize-build bash scripts/sanitize.sh --build
  stage sanitize-suite bash scripts/sanitize.sh
  stage fuzz bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi

echo "commit $(git -C "$clone" log --oneline -1)  cores $(nproc)  cache $([ "$use_cache" = "1" ] && echo shared || echo empty)"
printf '%-18s %8s %8s %6s %s\n' stage wall_s cpu_s load result
printf '%s\n' "${rows[@]}"
printf '%-18s %8.0f %8.0f\n' total "$total_wall" "$total_cpu"
exit "$failed"
