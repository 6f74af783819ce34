#!/usr/bin/env bash
# Runs every fuzz target of a tree configured with -DKAVRIN_FUZZ=ON for a
# fixed time each, over a copy of its seeds (fuzz/seeds/<target>/; the
# folders in the repository are never written), as many at once as there
# are processors.
#   scripts/fuzz.sh <build-dir> <seconds>
# Any crash, leak, undefined behaviour, time-out or memory blow-up fails the
# run: the script names the target, what it found and where the input
# that found it is kept (<build-dir>/fuzz-findings/<target>/). One target
# alone, for longer:  <build-dir>/fuzz/<target> -max_total_time=600 <folder>
# with <folder> an absolute path holding a copy of its seeds.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <build-dir> <seconds>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
seeds="$here/fuzz/seeds"
findings="$build/fuzz-findings"

targets=()
for folder in "$seeds"/*/; do
  target=$(basename "$folder")
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "fuzz: $target is not built in $build (configure with -DKAVRIN_FUZZ=ON)" >&2
    exit 2
  fi
  targets+=("$target")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kavrin-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$findings"

# Leaks are reports like any other; undefined behaviour ends the process
# (the tree is built with -fno-sanitize-recover).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# run_target TARGET: one target for the given time; its log is
# $work/TARGET.log, its status $work/TARGET.status.
run_target() {
  local target=$1
  mkdir -p "$work/$target/corpus" "$work/$target/found"
  cp -R "$seeds/$target/." "$work/$target/corpus/"
  local status=0
  # The targets work in a folder of their own below TMPDIR (here one inside
  # the run's folder, removed with it even after a crash), so every path
  # given to them is absolute. An input that runs longer than 20 s, or a
  # process above 2 GB, is a finding too; the outer limit only guards
  # against a target that never comes back.
  mkdir -p "$work/$target/tmp"
  TMPDIR="$work/$target/tmp" timeout -k 10 $((seconds + 120)) "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/found/" \
    "$work/$target/corpus" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

jobs=$(nproc)
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for target in "${targets[@]}"; do
  status=$(cat "$work/$target.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1)
  if [ "$status" -eq 0 ] && [ -z "$(ls -A "$work/$target/found")" ]; then
    echo "fuzz: $target: ${runs:-?} inputs in ${seconds} s, nothing found"
    continue
  fi
  failed=1
  mkdir -p "$findings/$target"
  cp -R "$work/$target/found/." "$findings/$target/" 2>/dev/null || true
  cp "$work/$target.log" "$findings/$target/log.txt"
  what=$(grep -m1 -E '^(==[0-9]+==ERROR|SUMMARY)|runtime error|ERROR: libFuzzer|ALARM' "$work/$target.log" || true)
  echo "fuzz: $target FOUND (exit $status): ${what:-see the log}" >&2
  for input in "$findings/$target"/*; do
    [ "$(basename "$input")" = log.txt ] || echo "fuzz:   input: $input" >&2
  done
  echo "fuzz:   log: $findings/$target/log.txt" >&2
  tail -n 40 "$work/$target.log" | sed "s/^/fuzz: $target: /" >&2
done
exit "$failed"
