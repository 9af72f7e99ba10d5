#!/bin/sh
# The documents show the program's texts as the program writes them: the
# rows of `zelstrip RUN1 10` on examples/RUN1.ZEL stand in README.md and in
# the manual page's EXAMPLES, the manual's pipe example gives the summary it
# shows, and the summary's form (Read N lines, ...) in the manual and in
# doc/page.md is the program's own with N and M for its counts.
#
#   check-examples.sh ZELSTRIP RESULTS_FILE README PAGE PAGE_DOC
set -eu
zelstrip=$1
results=$2
readme=$3
page=$4
page_doc=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$results" "$work/RUN1.ZEL"

status=0
lacks() {
  printf '%s does not show what the program writes: it lacks the line\n  %s\n' "$1" "$2"
  status=1
}

# The rows a run leaves, with its CRs as row ends, each row a line (the
# summary ends with no line end), and without empty rows.
rows() { { tr '\r' '\n'; echo; } | sed '/^$/d'; }

(cd "$work" && "$zelstrip" RUN1 10 </dev/null) | rows >"$work/run10"
[ -s "$work/run10" ] || { echo "zelstrip RUN1 10 wrote nothing"; exit 1; }
while IFS= read -r row; do
  grep -qxF -- "$row" "$readme" || lacks "$readme, after \`zelstrip examples/RUN1 10\`," "$row"
  grep -qxF -- "$row" "$page" || lacks "$page, after \`zelstrip RUN1 10\` in EXAMPLES," "$row"
done <"$work/run10"

# The manual's pipe example, as printed there.
piped=$(cd "$work" && printf 'RUN1\n4\n' | "$zelstrip" | tr '\r' '\n' | tail -n 1)
grep -qxF -- "$piped" "$page" || lacks "$page, after its pipe example in EXAMPLES," "$piped"

# The summary's form: a run whose counts, 3141 lines read and 3140 written,
# stand nowhere else in its summary, with N and M in their place.
{
  printf '*battery_test\r\n'
  i=0
  while [ "$i" -lt 3140 ]; do
    printf '%d\r\n' "$i"
    i=$((i + 1))
  done
  printf '*battery_test\r\n'
} >"$work/FORM.ZEL"
form=$(cd "$work" && "$zelstrip" FORM 1 </dev/null | rows | tail -n 1 | sed -e 's/3141/N/' -e 's/3140/M/')
case $form in
  *N*M*) ;;
  *) echo "the summary of a run that read 3141 lines and wrote 3140 does not show both counts: $form"; status=1 ;;
esac
grep -qxF -- "$form" "$page" || lacks "$page, in Screen output," "$form"
grep -qF -- "\`$form\`" "$page_doc" || lacks "$page_doc" "\`$form\`"

if [ "$status" -ne 0 ]; then
  echo "The program's texts stand in src/texts.h. When one changes on purpose, CONTRIBUTING.md's \"Making a change\""
  echo "names what follows it: these documents, the others that quote it, and README.md's picture doc/page-chart.png."
  exit 1
fi
echo "the documents show the program's own texts:"
cat "$work/run10"
printf '%s\n%s\n' "$piped" "$form"
