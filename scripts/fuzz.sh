#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, after replaying its
# seeds and the inputs it has collected before; FUZZ_JOBS targets (default:
# one per processor) run side by side, each still for its full SECONDS.
# Prints executions and findings per target; exits non-zero on any finding.
#   scripts/fuzz.sh 600       ten minutes per target
#   FUZZ_TARGETS="fuzz_pushmessage" scripts/fuzz.sh 30
#   FUZZ_JOBS=1 scripts/fuzz.sh   one after the other
# Findings (the input that crashed, leaked, hung or broke a check) land in
# build-sanitize/fuzz/findings/<target>/; replay one with
#   build-sanitize/fuzz/<target> <file>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
seconds="${1:-60}"
# A unit that takes this long is reported as slow (and replayed, below).
slow_seconds=10

bash "$root/scripts/sanitize.sh" --build
source "$root/scripts/sanitizer-env.sh"

targets="${FUZZ_TARGETS:-}"
if [ -z "$targets" ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do
    targets+=" $(basename "$source" .cpp)"
  done
fi

fuzz_jobs="${FUZZ_JOBS:-$(nproc)}"
results="$build/fuzz/results"
rm -rf "$results"
mkdir -p "$results"

# One target: fuzz, then judge. Writes its line of the table (and a mark
# when it failed) to $results, so side by side runs do not interleave.
fuzz_one() {
  local target=$1
  local binary="$build/fuzz/$target"
  local seeds="$root/fuzz/corpus/$target"
  # What the fuzzer learns is kept in the build folder, not in the seeds.
  local work="$build/fuzz/corpus/$target"
  local findings="$build/fuzz/findings/$target"
  local log="$build/fuzz/logs/$target.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")" "$seeds"
  local before status=0 execs unit start ms new result
  before=$(find "$findings" -type f | wc -l)
  "$binary" -max_total_time="$seconds" -timeout=10 -report_slow_units="$slow_seconds" -rss_limit_mb=2048 -max_len=8192 \
    -dict="$root/fuzz/json.dict" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "$seeds" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # A unit reported slow may only have waited for the processor on a busy
  # machine: it counts when it is still slow replayed alone.
  for unit in "$findings"/slow-unit-*; do
    [ -e "$unit" ] || continue
    start=$(date +%s%N)
    timeout 60 "$binary" "$unit" >/dev/null 2>&1 || true
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ "$ms" -lt "$((slow_seconds * 1000))" ]; then
      mkdir -p "$build/fuzz/slow-under-load/$target"
      mv "$unit" "$build/fuzz/slow-under-load/$target/"
      echo "$target: $(basename "$unit") was slow only under load (replayed alone in $ms ms)" >&2
    fi
  done
  new=$(( $(find "$findings" -type f | wc -l) - before ))
  [ "$new" -lt 0 ] && new=0
  result=ok
  if [ "$status" -ne 0 ] || [ "$new" -gt 0 ]; then
    result="FAILED (exit $status, log $log)"
    [ "$new" -eq 0 ] && new=1
    touch "$results/$target.failed"
    tail -n 40 "$log" >"$results/$target.tail"
  fi
  printf '%-22s %12s %9s %s\n' "$target" "${execs:-?}" "$new" "$result" >"$results/$target.line"
}

running=0
for target in $targets; do
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
printf '%-22s %12s %9s %s\n' target executions findings result
for target in $targets; do
  if [ -e "$results/$target.line" ]; then
    cat "$results/$target.line"
  else
    printf '%-22s %12s %9s %s\n' "$target" '?' 1 "FAILED (did not finish)"
    failed=1
  fi
  if [ -e "$results/$target.failed" ]; then
    failed=1
    cat "$results/$target.tail" >&2
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "Fuzzing found problems: see the logs and $build/fuzz/findings/" >&2
  exit 1
fi
