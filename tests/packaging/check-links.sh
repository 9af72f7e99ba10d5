#!/bin/sh
# Every relative link of the Markdown files named leads to a file there is,
# from the folder of the file that holds it, and a link's #anchor to a
# heading of the Markdown file it leads to.
#
#   check-links.sh FILE...
set -eu
[ $# -ge 1 ] || { echo "usage: $0 FILE..." >&2; exit 2; }

# The inline links' targets, one a line: ](target) and ![...](target) alike,
# outside fenced code blocks.
targets() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      while (match(line, /\]\([^)]*\)/)) {
        print substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

# The anchors of a Markdown file's headings, as GitHub makes them: lower
# case, no punctuation but - and _, a - for each blank.
anchors() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced || !/^#+ / { next }
    {
      sub(/^#+ +/, "")
      s = tolower($0)
      gsub(/[^a-z0-9 _-]/, "", s)
      gsub(/ /, "-", s)
      print s
    }' "$1"
}

status=0
checked=0
for file in "$@"; do
  [ -f "$file" ] || { echo "$file: no such file"; status=1; continue; }
  folder=$(dirname "$file")
  for target in $(targets "$file"); do
    case "$target" in
      *://* | mailto:*) continue ;;
      '#'*) path=$file anchor=${target#\#} ;;
      *'#'*) path=$folder/${target%%#*} anchor=${target#*#} ;;
      *) path=$folder/$target anchor= ;;
    esac
    checked=$((checked + 1))
    if [ ! -e "$path" ]; then
      echo "$file: the link to $target leads to no file"
      status=1
    elif [ -n "$anchor" ]; then
      case "$path" in
        *.md)
          anchors "$path" | grep -qxF -- "$anchor" || { echo "$file: $path has no heading for #$anchor"; status=1; } ;;
      esac
    fi
  done
done
[ "$status" -eq 0 ] && echo "check-links: the $checked relative links of $# files lead where they say"
exit "$status"
