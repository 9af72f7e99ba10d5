#!/bin/sh
# The manual page renders, mandoc's, groff's and man's checks find nothing in
# it, and it names every prompt and error text the program shows: the program
# runs in each case that gives one, and what it shows must stand in the page.
#
#   check-manual-page.sh PAGE ZELSTRIP FAULT_SHIM
#
# FAULT_SHIM is tests/support/fault_shim.cpp's library, which makes a read
# see the file change and an allocation fail. Exits 77 (skipped) without
# mandoc.
set -eu

page=$1
zelstrip=$(realpath "$2")
# shellcheck disable=SC2034 # the cases below use it
shim=$(realpath "$3")
# Under AddressSanitizer the fault library is loaded before its runtime.
# shellcheck disable=SC2034 # used by the cases' commands, as they run
asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

if ! command -v mandoc >/dev/null; then
  echo "mandoc not found (Debian: mandoc): the manual page is not checked"
  exit 77
fi

status=0
report() {
  if [ -n "$2" ]; then
    printf '%s:\n%s\n' "$1" "$2"
    status=1
  fi
}

# mandoc's one style note left in: the base systems of NetBSD and OpenBSD
# leave the argument of .Os out, while a page that comes with its program
# names the program and its version there.
report "mandoc -Tlint" "$(mandoc -Tlint -Wall "$page" 2>&1 |
  grep -v 'STYLE: operating system explicitly specified: Os zelstrip' || true)"

# The text without the overstrikes that make bold and underline.
bs=$(printf '\b')
if ! text=$(mandoc -Tascii "$page" | sed "s/.$bs//g"); then
  report "mandoc -Tascii" "failed"
fi
for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES DIAGNOSTICS HISTORY; do
  printf '%s\n' "$text" | grep -qx "$section" || report "mandoc -Tascii" "no section $section"
done

if command -v groff >/dev/null; then
  report "groff -ww -z" "$(groff -ww -z -mandoc "$page" 2>&1)"
fi
if command -v man >/dev/null && man --help 2>&1 | grep -q -- --warnings; then
  # As lintian runs it.
  report "man --warnings" "$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
fi

# Each prompt and error text the program shows, in a case that gives it. A
# case runs the shell command CASE in a fresh folder holding RUN1.ZEL;
# standard output goes to out and standard error to err
# unless the command sends them elsewhere, standard input is empty unless
# it says otherwise. A prompt and an error text end without a line end: what
# the case shows is the last row of out and of err, without CRs and the
# blanks that end it. The name the run was given, RUN1, stands as "name" in
# the page, and the raw-data file's path, RUN1.PRN, as "path".
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nl='
'
page_text=$(printf '%s\n' "$text" | tr -s '[:space:]' ' ')
cases=0
texts=
missing=
last_row() {
  row=$(tr -d '\r' <"$1"; echo x)
  row=${row%x}
  printf '%s' "${row##*"$nl"}" | sed -e 's/ *$//' -e 's/RUN1\.PRN/path/g' -e 's/RUN1/name/g' | tr -s ' '
}
# meet COUNT WHAT CASE: CASE shows COUNT texts.
meet() {
  cases=$((cases + 1))
  dir="$work/$cases"
  mkdir "$dir"
  cp "$examples/RUN1.ZEL" "$dir/"
  (cd "$dir" && eval "$3") <"$work/empty" >"$dir/out" 2>"$dir/err" || true
  count=0
  for stream in out err; do
    t=$(last_row "$dir/$stream")
    [ -n "$t" ] || continue
    count=$((count + 1))
    texts="$texts$t$nl"
    printf '%s\n' "$page_text" | grep -qF -- "$t" || missing="$missing$t    ($2)$nl"
  done
  [ "$count" -eq "$1" ] || report "$2" "shows $count prompts and error texts, not $1: $3"
}
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
: >"$work/empty"
# The cases' commands expand as they run.
# shellcheck disable=SC2016
{
  meet 2 "no arguments, and the input ends at the name prompt" '"$zelstrip"'
  meet 2 "a skip factor of 0 at the prompt" 'echo 0 | "$zelstrip" RUN1'
  meet 1 "no results file of the name" 'rm RUN1.ZEL && "$zelstrip" RUN1 1'
  meet 1 "a name of 80 characters" '"$zelstrip" aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1'
  meet 1 "the filter form without a skip factor" '"$zelstrip" -'
  meet 2 "standard input a folder" '"$zelstrip" <.'
  meet 1 "a folder where the raw-data file goes" 'mkdir RUN1.PRN && "$zelstrip" RUN1 1'
  meet 1 "a full disk" 'ln -s /dev/full RUN1.PRN && "$zelstrip" RUN1 1'
  # Reading a process's own memory at address 0 fails with EIO.
  meet 1 "a results file that cannot be read" 'rm RUN1.ZEL && ln -s /proc/self/mem RUN1.ZEL && "$zelstrip" RUN1 1'
  meet 1 "a results file cut short while read" \
    'LD_PRELOAD=$shim ASAN_OPTIONS=$asan ZELSTRIP_FAULT_FILE=/RUN1.ZEL ZELSTRIP_FAULT_AT_READ=1 ZELSTRIP_FAULT_CUT=100 "$zelstrip" RUN1 1'
  if grep -q __asan_init "$zelstrip"; then
    echo "not checked: the text of a host short of memory (AddressSanitizer's allocator stands in front of the fault library's)"
  else
    meet 1 "a host short of memory" 'LD_PRELOAD=$shim ZELSTRIP_FAULT_ALLOC=65536 "$zelstrip" RUN1 1'
  fi
  meet 1 "standard output into the raw-data file" '"$zelstrip" RUN1 1 >RUN1.PRN'
  meet 1 "standard error into the raw-data file" '"$zelstrip" RUN1 1 2>RUN1.PRN'
  meet 1 "standard output into the results file" '"$zelstrip" RUN1 1 >>RUN1.ZEL'
  meet 1 "standard error into the results file" '"$zelstrip" RUN1 1 2>>RUN1.ZEL'
  meet 1 "the filter form, standard output into its input" '"$zelstrip" - 1 <RUN1.ZEL >>RUN1.ZEL'
  meet 1 "the filter form, standard error into its input" '"$zelstrip" - 1 <RUN1.ZEL 2>>RUN1.ZEL'
}
shown=$(printf '%s' "$texts" | LC_ALL=C sort -u | wc -l)
[ -z "$missing" ] || missing="$missing(the texts stand in src/texts.h; CONTRIBUTING.md's \"Making a change\" names
what else follows a change of one)"
report "texts the program shows that the page lacks (with the case that shows them)" "$missing"

[ "$status" -eq 0 ] && echo "manual page: clean, and it names the $shown prompts and error texts the program shows in $cases cases"
exit "$status"
