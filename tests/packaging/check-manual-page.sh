#!/bin/sh
# The manual page renders, mandoc's, groff's and man's checks find nothing in
# it, and it names every prompt and error text the program has.
#
#   check-manual-page.sh PAGE TEXTS     (TEXTS: src/texts.h, the program's texts)
#
# Exits 77 (skipped) without mandoc.
set -eu

page=$1
texts_header=$2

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

# Each prompt and error text of the program, without its trailing blanks, is
# in the page as it stands.
texts=$(grep -oE '"(\\n)?Enter [^"]*"|"\*error\* [^"]*"' "$texts_header" |
  sed -e 's/^"\(\\n\)\{0,1\}//' -e 's/ *"$//' | LC_ALL=C sort -u)
count=0
missing=
while IFS= read -r t; do
  [ -n "$t" ] || continue
  count=$((count + 1))
  grep -qF -- "$t" "$page" || missing="$missing$t
"
done <<END
$texts
END
[ "$count" -ge 9 ] || report "program texts" "only $count prompts and error texts found in $texts_header"
[ -z "$missing" ] || missing="$missing(the texts stand in $texts_header; CONTRIBUTING.md's \"Making a change\" names
what else follows a change of one)"
report "texts of the program that the page lacks" "$missing"

[ "$status" -eq 0 ] && echo "manual page: clean, and it names the program's $count prompts and error texts"
exit "$status"
