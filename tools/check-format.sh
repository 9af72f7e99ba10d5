#!/usr/bin/env bash
# Checks the layout of the tracked files: the C++ sources as .clang-format
# lays them out (clang-format 14), and every text file as .editorconfig has
# it (UTF-8 without a byte-order mark, LF line ends but for the results
# files' CR LF, a final newline, no trailing blanks). Exits non-zero and
# names the files where either differs.
#
#   tools/check-format.sh          check
#   tools/check-format.sh --fix    lay the C++ sources out in place
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format-14}"
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format not found (Debian: clang-format-14)" >&2; exit 2; }

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.h.in')
if [ "${1:-}" = --fix ]; then
  "$clang_format" -i "${sources[@]}"
  exit 0
fi

status=0
for f in "${sources[@]}"; do
  if ! "$clang_format" --dry-run --Werror "$f" 2>/dev/null; then
    echo "check-format: $f is not laid out as .clang-format has it (tools/check-format.sh --fix)"
    status=1
  fi
done

while IFS= read -r -d '' f; do
  [ -s "$f" ] || continue
  grep -qI . "$f" || continue  # not text
  case "$f" in
    *.ZEL) grep -qv $'\r$' "$f" && { echo "check-format: $f: a line without CR LF"; status=1; } ;;
    *) grep -q $'\r' "$f" && { echo "check-format: $f: a CR"; status=1; } ;;
  esac
  [ -z "$(tail -c 1 "$f")" ] || { echo "check-format: $f: no newline at the end"; status=1; }
  grep -qE $'[ \t]\r?$' "$f" && { echo "check-format: $f: blanks at the end of a line"; status=1; }
  head -c 3 "$f" | grep -q $'^\xef\xbb\xbf' && { echo "check-format: $f: a byte-order mark"; status=1; }
  iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || { echo "check-format: $f: not UTF-8"; status=1; }
done < <(git ls-files -z)

[ "$status" -eq 0 ] && echo "check-format: ${#sources[@]} C++ files as .clang-format has them; every text file as .editorconfig has it"
exit "$status"
