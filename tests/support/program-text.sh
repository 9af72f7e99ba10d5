#!/bin/sh
# Prints a text of the program's as src/texts.h holds it, with its \n and \r
# as the bytes and no line end after it, for a script that checks a text the
# program shows only where no run of the host build can show it beside.
#
#   tests/support/program-text.sh NAME     (NAME: a constant of src/texts.h
#                                            whose literal stands on its line)
set -eu
header=$(cd "$(dirname "$0")/../../src" && pwd)/texts.h
literal=$(sed -n "s/^inline constexpr std::string_view $1 = \"\\(.*\\)\";\$/\\1/p" "$header")
if [ -z "$literal" ]; then
  echo "program-text: $header holds no $1 on a line of its own" >&2
  exit 1
fi
printf '%b' "$literal"
