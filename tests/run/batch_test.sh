#!/usr/bin/env bash
# A folder of results files converted at once, as doc/many-files.md shows
# it: a shell loop and xargs -P, with no terminal and nothing on standard
# input, and an archive of compressed ones through the filter form.
# Every copy must write its own raw-data file whole, and the statuses must
# tell the one name whose file is missing from the rest. The names are long
# and dated, alike in their first eight letters, as a lab names its runs.
#
#   tests/run/batch_test.sh COMMAND...     (the command that runs zelstrip)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
zelstrip=("$@")
case "${zelstrip[0]}" in */*) zelstrip[0]=$(realpath "${zelstrip[0]}") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "batch_test: $*" >&2; exit 1; }

run() { printf 'run-2026-12-%02d-cell%02d' $(((${1} - 1) % 28 + 1)) "$1"; }
missing=run-2026-12-22-missing

# 24 results files of different sizes; each raw-data file is known.
for i in $(seq 1 24); do
  {
    printf 'ZEL results %s\r\n*battery_test\r\n* t V\r\n' "$i"
    for ((k = 1; k <= i * 500; k++)); do printf '%d %d.%04d\r\n' "$k" "$i" "$k"; done
    printf '*battery_test\r\n'
  } >"$(run "$i").ZEL"
  awk 'NR > 3 && !/^\*/' "$(run "$i").ZEL" >"$(run "$i").expect"
done
names=$(for i in $(seq 1 24); do run "$i"; echo; done; echo "$missing")

check_all() {
  for i in $(seq 1 24); do
    cmp -s "$(run "$i").PRN" "$(run "$i").expect" || fail "$1: $(run "$i").PRN is not the data of $(run "$i").ZEL"
  done
  [ ! -e run-2026.PRN ] || fail "$1: a raw-data file under the cut name"
}

# A loop, one file after another; the missing one fails on its own.
failed=()
for name in $names; do
  "${zelstrip[@]}" "$name" 1 </dev/null >"$name.log" 2>&1 || failed+=("$name:$?")
done
check_all "loop"
[ "${failed[*]}" = "$missing:1" ] || fail "loop: failed: ${failed[*]:-none}, not $missing alone with status 1"
rm -f ./*.PRN

# Eight copies at once; xargs reports a failed copy with status 123.
status=0
echo "$names" | xargs -P 8 -I{} "${zelstrip[@]}" {} 1 >/dev/null 2>&1 || status=$?
[ "$status" -eq 123 ] || fail "xargs -P: status $status, not 123 for the one missing file"
check_all "xargs -P"

# Answers on standard input instead of the command line.
rm -f ./*.PRN
for i in $(seq 1 24); do printf '%s\n1\n' "$(run "$i")" | "${zelstrip[@]}" >/dev/null 2>&1 &
done
wait
check_all "answers on standard input"

# The filter form on an archive: each file compressed, unpacked into a pipe
# and its raw data taken from standard output, the texts on standard error.
if command -v gzip >/dev/null; then
  rm -f ./*.PRN
  for i in $(seq 1 24); do gzip -c "$(run "$i").ZEL" >"$(run "$i").ZEL.gz"; done
  for f in ./*.ZEL.gz; do
    gzip -dc "$f" | "${zelstrip[@]}" - 1 >"${f%.ZEL.gz}.PRN" 2>"${f%.ZEL.gz}.err" || fail "filter: $f failed"
    # Its texts are those the file form showed for the same file in the loop.
    cmp -s "${f%.ZEL.gz}.err" "${f%.ZEL.gz}.log" ||
      fail "filter: standard error for $f is not the file form's version line and summary: $(od -c "${f%.ZEL.gz}.err" | head -5)"
  done
  check_all "filter form through gzip"
  # A pipe that is slow to fill: the first reads find nothing yet (Node
  # hands a WASI program its streams non-blocking).
  (sleep 0.5; cat "$(run 3).ZEL") | "${zelstrip[@]}" - 1 >slow.PRN 2>/dev/null || fail "filter: a slow pipe failed"
  cmp -s slow.PRN "$(run 3).expect" || fail "filter: a slow pipe gave other bytes"
else
  echo "batch_test: the filter form through a pipe is not tried: no gzip"
fi
echo "batch_test: loop, xargs -P 8, answers on standard input and the filter form all gave every raw-data file"
