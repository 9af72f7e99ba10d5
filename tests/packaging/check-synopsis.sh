#!/bin/sh
# One synopsis: the two forms of the command line that --help shows stand,
# line for line, in README.md and in the manual page's SYNOPSIS.
#
#   check-synopsis.sh ZELSTRIP README PAGE
#
# Exits 77 (skipped) without mandoc, which renders the manual page.
set -eu
zelstrip=$1
readme=$2
page=$3

# --help's first two lines, with "zelstrip" for argument 0 and without
# "Usage:" and the indent.
synopsis=$("$zelstrip" --help | tr -d '\r' | head -n 2 |
  awk -v program="$zelstrip" '{ sub(/^(Usage:)? +/, ""); if (index($0, program) == 1) $0 = "zelstrip" substr($0, length(program) + 1); print }')
[ "$(printf '%s\n' "$synopsis" | wc -l)" -eq 2 ] || { echo "--help shows no synopsis"; exit 1; }

status=0
while IFS= read -r form; do
  grep -qxF -- "$form" "$readme" || { echo "README.md lacks the synopsis line: $form"; status=1; }
done <<END
$synopsis
END

if ! command -v mandoc >/dev/null; then
  echo "mandoc not found (Debian: mandoc): the manual page's synopsis is not checked"
  [ "$status" -eq 0 ] && exit 77
  exit "$status"
fi
bs=$(printf '\b')
man_synopsis=$(mandoc -Tascii "$page" | sed "s/.$bs//g" | awk '/^SYNOPSIS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on { sub(/^ +/, ""); print }')
while IFS= read -r form; do
  printf '%s\n' "$man_synopsis" | grep -qxF -- "$form" || { echo "the manual page's SYNOPSIS lacks: $form"; status=1; }
done <<END
$synopsis
END
if [ "$status" -ne 0 ]; then
  echo "The help text stands in src/texts.h; CONTRIBUTING.md's \"Making a change\" names what follows a change of it."
  exit "$status"
fi
printf 'one synopsis in --help, README.md and the manual page:\n%s\n' "$synopsis"
