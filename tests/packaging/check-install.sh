#!/bin/sh
# A plain `cmake --install` into a DESTDIR puts exactly the files named, each
# below the prefix: the program executable, the rest plain readable files,
# and the Windows texts with CR LF line ends. Every relative link of the
# installed Markdown documents leads to a file installed.
#
#   check-install.sh CMAKE BUILD_DIR FILE...    (FILE relative to the prefix)
set -eu

cmake=$1
build=$2
shift 2

root=$(mktemp -d)
prefix=/opt/zelstrip

# The install writes BUILD_DIR/install_manifest.txt; the list of a real
# install made earlier from this build is kept.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$root.manifest"
  trap 'mv -f "$root.manifest" "$manifest"; rm -rf "$root"' EXIT
else
  trap 'rm -f "$manifest"; rm -rf "$root"' EXIT
fi

DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
expected=$(for f in "$@"; do echo "${prefix#/}/$f"; done | LC_ALL=C sort)
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "installed files differ from the expected ones (< expected, > installed):"
  printf '%s\n' "$expected" >"$root/expected"
  printf '%s\n' "$actual" >"$root/actual"
  diff "$root/expected" "$root/actual" || true
  status=1
fi

for f in "$@"; do
  path="$root$prefix/$f"
  [ -f "$path" ] || continue
  mode=$(stat -c %a "$path")
  case "$f" in
    bin/zelstrip | bin/zelstrip.wasm | zelstrip.exe) want=755 ;;
    *) want=644 ;;
  esac
  if [ "$mode" != "$want" ]; then
    echo "$f: mode $mode, not $want"
    status=1
  fi
  case "$f" in
    *.txt)
      if ! awk '!/\r$/ { bad = 1 } END { exit bad }' "$path"; then
        echo "$f: a line without CR LF"
        status=1
      fi
      ;;
  esac
done

documents=
for f in "$@"; do
  case "$f" in *.md) documents="$documents $root$prefix/$f" ;; esac
done
if [ -n "$documents" ]; then
  # shellcheck disable=SC2086  # the paths are mktemp's and the names' own, without blanks
  "$(dirname "$0")/check-links.sh" $documents || status=1
fi

[ "$status" -eq 0 ] && echo "installed: $*"
exit "$status"
