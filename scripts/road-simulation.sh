#!/usr/bin/env bash
# Runs the road simulation for many seeds: scripts/road-simulation.sh FIRST
# COUNT [JOBS]. Each job runs a slice of the seeds in the built test program
# (build/ or $KAVRIN_BUILD_DIR), each seed with its own service, mailbox and
# Exchange on loopback; the failing seeds, with the line that replays each,
# are printed at the end and kept in road-failures.txt of the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

first="${1:?first seed}"
count="${2:?number of seeds}"
jobs="${3:-3}"
build="${KAVRIN_BUILD_DIR:-$PWD/build}"
program="$build/tests/service/test_service_integration"
[ -x "$program" ] || { echo "no $program: build the target test_service_integration first" >&2; exit 2; }

out="$build/road-simulation"
rm -rf "$out"
mkdir -p "$out"
per=$(( (count + jobs - 1) / jobs ))
started=$(date +%s)
for (( j = 0; j < jobs; j++ )); do
  from=$(( first + j * per ))
  to=$(( from + per - 1 ))
  last=$(( first + count - 1 ))
  (( to > last )) && to=$last
  (( from > to )) && continue
  KAVRIN_ROAD_SEEDS="$from-$to" "$program" --gtest_filter='RoadSimulation.*' >"$out/job$j.log" 2>&1 &
done
wait || true

cat "$out"/job*.log | grep -E '^seed [0-9]+: ' | sort -n -k2 >"$out/seeds.txt" || true
grep -h -E '^seed [0-9]+ failed; replay: ' "$out"/job*.log | sort -n -k2 >"$build/road-failures.txt" || true
ran=$(wc -l <"$out/seeds.txt")
failed=$(wc -l <"$build/road-failures.txt")
echo "$ran seeds run, $failed failed, in $(( $(date +%s) - started )) s ($jobs jobs)"
cat "$build/road-failures.txt"
[ "$failed" -eq 0 ]
