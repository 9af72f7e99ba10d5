#!/bin/sh
# A plain `cmake --install` into a DESTDIR puts in place what a user needs,
# as the table below names it, and nothing else: the program executable,
# the rest plain readable files, the Windows texts with CR LF line ends, and
# every relative link of the installed Markdown documents leading to a file
# installed.
#
#   check-install.sh CMAKE BUILD_DIR HOST PAGE
#
# HOST is posix, wasi or windows; PAGE is page where the build was given
# the browser page to install, else no-page.
set -eu

cmake=$1
build=$2
host=$3
page=$4

# Below the prefix: on which hosts, the path, and what it is for (unix is
# posix and wasi; a host's page line counts where PAGE is page).
table='
posix     bin/zelstrip                                     the program
wasi      bin/zelstrip.wasm                                the program, for a WASI runtime
unix      share/man/man1/zelstrip.1.gz                     man zelstrip
unix      share/bash-completion/completions/zelstrip       completion in bash
unix      share/fish/vendor_completions.d/zelstrip.fish    completion in fish
unix      share/zsh/site-functions/_zelstrip               completion in zsh
unix      share/doc/zelstrip/README.md                     what zelstrip does, and how to run it
unix      share/doc/zelstrip/NEWS.md                       what each release changed
unix      share/doc/zelstrip/LICENSE                       the licence, which README.md links
unix      share/doc/zelstrip/CONTRIBUTING.md               making a change, which README.md links
unix      share/doc/zelstrip/doc/zelstrip.1                the manual page, where README.md links it
unix      share/doc/zelstrip/doc/many-files.md             many results files at once
unix      share/doc/zelstrip/doc/windows.md                the console program on Windows
unix      share/doc/zelstrip/doc/page.md                   the browser page
unix      share/doc/zelstrip/doc/page-chart.png            the picture of the page in README.md
unix      share/doc/zelstrip/doc/reliability.md            what zelstrip does on each fault
unix      share/doc/zelstrip/doc/performance.md            speed and memory, as measured
unix      share/doc/zelstrip/doc/design.md                 the design, which the documents link
unix      share/doc/zelstrip/doc/maintainers.md            the suites and the packages, which the documents link
unix      share/doc/zelstrip/web/README.md                 the page sources, which the documents link
unix-page share/zelstrip/zelstrip.html                     the browser page
windows   zelstrip.exe                                     the program
windows   README.txt                                       how to run it, in Notepad
windows   LICENSE.txt                                      the licence
windows-page zelstrip.html                                 the browser page
'

case "$host" in
  posix | wasi) family=unix ;;
  *) family=$host ;;
esac
wanted="$host $family"
[ "$page" = page ] && wanted="$wanted $family-page"
expected=$(echo "$table" | awk -v wanted=" $wanted " 'NF && index(wanted, " " $1 " ") { print $2 }')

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
actual=$(cd "$root$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
extra=$(cd "$root" && find . ! -type d ! -path "./${prefix#/}/*")
if [ "$actual" != "$(echo "$expected" | LC_ALL=C sort)" ] || [ -n "$extra" ]; then
  echo "installed files differ from the expected ones (< expected, > installed):"
  echo "$expected" | LC_ALL=C sort >"$root.expected"
  { echo "$actual"; echo "$extra"; } | sed '/^$/d' >"$root.actual"
  diff "$root.expected" "$root.actual" || true
  rm -f "$root.expected" "$root.actual"
  status=1
fi

documents=
for f in $expected; do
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
    *.md) documents="$documents $path" ;;
  esac
done
if [ -n "$documents" ]; then
  # shellcheck disable=SC2086  # the paths are mktemp's and the table's own, without blanks
  "$(dirname "$0")/check-links.sh" $documents || status=1
fi

[ "$status" -eq 0 ] && echo "installed:" $expected
exit "$status"
