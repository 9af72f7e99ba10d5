#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each
# for SECONDS (60 by default), all at once, from the seeds and the corpus
# kept there. Prints each target's executions; fails when any target finds
# a crash, a mismatch, a leak or a hang.
#
#   tests/fuzz/run.sh [SECONDS]
#
# ZELSTRIP_FUZZ_BUILD names the build folder (default build-fuzz).
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZELSTRIP_FUZZ_BUILD:-$root/build-fuzz}
targets=(file_names input_rules extract)

CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELSTRIP_FUZZ=ON -DZELSTRIP_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

work=$build/fuzz
rm -rf "$work/seeds" "$work/logs" "$work/findings"
"$root/tests/fuzz/make_seeds.sh" "$work/seeds"
mkdir -p "$work/logs"

declare -A max_len=([file_names]=400 [input_rules]=256 [extract]=20480)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/findings/$t"
  extra=()
  [ -f "$root/tests/fuzz/$t.dict" ] && extra+=("-dict=$root/tests/fuzz/$t.dict")
  "$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -timeout=25 -max_len="${max_len[$t]}" -artifact_prefix="$work/findings/$t/" "${extra[@]}" \
    "$work/corpus/$t" "$work/seeds/$t" >"$work/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log=$work/logs/$t.log
  runs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log")
  rate=$(awk '/^stat::average_exec_per_sec:/ { print $2 }' "$log")
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings/$t")" ]; then
    failed=1
    echo "$t: FAILED (exit status $status) after ${runs:-?} executions; findings in $work/findings/$t"
    grep -E -m 5 'zelstrip fuzz:|ERROR:|SUMMARY:|^(feed|extract_section):' "$log" || tail -n 20 "$log"
  else
    echo "$t: ${runs:-?} executions, ${rate:-?} exec/s, no findings"
  fi
done
exit "$failed"
