#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets it: lintian
# finds no error and no warning in it, dpkg installs it, the installed
# zelstrip strips examples/RUN1.ZEL with the texts of the build it comes
# from, man shows the installed page, the browser page is there and is the
# one built from these sources, every link of the installed documents leads
# to a file installed, and dpkg takes it all away again.
#
#   tools/check-package.sh       (after the wasm preset's build, which makes the page)
#
# Builds with the package preset, in build-package. Runs as root on Debian (CI does); the package is installed into this
# machine, which is what a user does with it, and purged at the end, also
# when a check fails. Needs cmake, ninja, a C++ compiler, dpkg-dev, file,
# lintian, man-db and awk; no network.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-package

for tool in cmake ninja dpkg dpkg-deb dpkg-shlibdeps file lintian man awk; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool not found" >&2; exit 2; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: installing the package needs root" >&2
  exit 2
fi
if dpkg-query -W -f='${db:Status-Status}' zelstrip 2>/dev/null | grep -qv '^not-installed$'; then
  echo "check-package: a zelstrip package is installed already; it is left alone" >&2
  exit 2
fi

status=0
fail() {
  echo "check-package: $*" >&2
  status=1
}

work="$(mktemp -d)"
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg --purge zelstrip >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== build"
# The package carries the page the wasm preset builds from these sources.
reference_page=$(tools/reference-page.sh)
cmake --preset package >/dev/null
cmake --build --preset package
rm -f "$build_dir"/zelstrip_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=("$build_dir"/zelstrip_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-package: no single .deb in $build_dir" >&2; exit 1; }
deb="${debs[0]}"
version="$(dpkg-deb --field "$deb" Version)"
echo "$deb: version $version"

echo "== control fields"
for field in Section:utils Priority:optional; do
  value="$(dpkg-deb --field "$deb" "${field%%:*}")"
  [ "$value" = "${field#*:}" ] || fail "${field%%:*} is '$value', not '${field#*:}'"
done
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "no Maintainer"
dpkg-deb --field "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends names no libc6 version (dpkg-shlibdeps)"

echo "== contents"
# Every file root:root, directories and the program 0755, the rest 0644.
expected="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/zelstrip
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/bash-completion/
drwxr-xr-x root/root ./usr/share/bash-completion/completions/
-rw-r--r-- root/root ./usr/share/bash-completion/completions/zelstrip
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/zelstrip/
-rw-r--r-- root/root ./usr/share/doc/zelstrip/CONTRIBUTING.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/LICENSE
-rw-r--r-- root/root ./usr/share/doc/zelstrip/NEWS.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/README.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/zelstrip/copyright
drwxr-xr-x root/root ./usr/share/doc/zelstrip/doc/
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/design.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/maintainers.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/many-files.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/page-chart.png
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/page.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/performance.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/reliability.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/windows.md
-rw-r--r-- root/root ./usr/share/doc/zelstrip/doc/zelstrip.1
drwxr-xr-x root/root ./usr/share/doc/zelstrip/web/
-rw-r--r-- root/root ./usr/share/doc/zelstrip/web/README.md
drwxr-xr-x root/root ./usr/share/fish/
drwxr-xr-x root/root ./usr/share/fish/vendor_completions.d/
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/zelstrip.fish
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/zelstrip.1.gz
drwxr-xr-x root/root ./usr/share/zelstrip/
-rw-r--r-- root/root ./usr/share/zelstrip/zelstrip.html
drwxr-xr-x root/root ./usr/share/zsh/
drwxr-xr-x root/root ./usr/share/zsh/vendor-completions/
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_zelstrip"
expected="$(LC_ALL=C sort -k3 <<<"$expected")"
actual="$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k3)"
if [ "$actual" != "$expected" ]; then
  fail "the package holds other files than expected:"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

echo "== lintian"
# Info tags are shown; an error or a warning fails the check.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

echo "== install"
installed=yes
dpkg --install "$deb"
dpkg-query -W -f='${db:Status-Status} ${Version}\n' zelstrip
for f in /usr/bin/zelstrip /usr/share/man/man1/zelstrip.1.gz /usr/share/doc/zelstrip/copyright \
         /usr/share/bash-completion/completions/zelstrip /usr/share/zsh/vendor-completions/_zelstrip \
         /usr/share/fish/vendor_completions.d/zelstrip.fish; do
  [ -f "$f" ] || fail "$f is not installed (does a dpkg path-exclude drop it?)"
done
cmp -s /usr/share/zelstrip/zelstrip.html "$reference_page" || fail "the installed zelstrip.html is not the page built from these sources"
tests/packaging/check-links.sh /usr/share/doc/zelstrip/*.md /usr/share/doc/zelstrip/*/*.md ||
  fail "a link of the installed documents leads nowhere"

echo "== run the installed zelstrip on examples/RUN1.ZEL"
# Its texts must be those of the build it was packaged from, run on the same
# file (the test suites hold that build to its texts), and its raw data the
# chosen lines.
mkdir "$work/installed" "$work/built"
built_zelstrip=$(realpath "$build_dir/zelstrip")
cp examples/RUN1.ZEL "$work/"
for skip in 1 10; do
  # The chosen data lines, by the manual page's rule: from the first marker
  # line to the next, comment lines start with '*'.
  awk -v skip="$skip" -v prn="$work/expected.PRN" '
    { sub(/\r$/, "") }
    !in_section { if (/^\*battery_test/) in_section = 1; next }
    /^\*battery_test/ { exit }
    !/^\*/ && ++data % skip == 0 { printf "%s\r\n", $0 > prn }
  ' "$work/RUN1.ZEL"
  for tree in installed built; do
    rm -f "$work/$tree/RUN1.PRN"
    cp "$work/RUN1.ZEL" "$work/$tree/"
  done
  # Each in a session of its own, so that no dots reach a terminal this runs at.
  run_status=0
  (cd "$work/installed" && setsid --wait /usr/bin/zelstrip RUN1 "$skip" </dev/null >out 2>err) || run_status=$?
  (cd "$work/built" && setsid --wait "$built_zelstrip" RUN1 "$skip" </dev/null >out 2>err) || true
  [ "$run_status" -eq 0 ] || fail "skip $skip: exit status $run_status"
  cmp -s "$work/installed/out" "$work/built/out" ||
    fail "skip $skip: standard output is $(od -c "$work/installed/out"), the build's $(od -c "$work/built/out")"
  [ ! -s "$work/installed/err" ] || fail "skip $skip: standard error: $(cat "$work/installed/err")"
  cmp "$work/installed/RUN1.PRN" "$work/expected.PRN" || fail "skip $skip: RUN1.PRN differs from the expected lines"
  echo "skip $skip: $(tr '\r' '\n' <"$work/installed/out" | sed '/^$/d' | tail -n 1)"
  rm -f "$work/expected.PRN"
done
cmp <(/usr/bin/zelstrip --version) <("$built_zelstrip" --version) || fail "--version differs from the build's"
/usr/bin/zelstrip --version | grep -qF " $version " || fail "--version does not show the package's version $version"

echo "== the installed manual page"
page="$(man -w zelstrip)"
[ "$page" = /usr/share/man/man1/zelstrip.1.gz ] || fail "man -w zelstrip gives '$page'"
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings zelstrip >"$work/page" 2>"$work/warnings" </dev/null || fail "man zelstrip failed"
[ ! -s "$work/warnings" ] || fail "man --warnings: $(cat "$work/warnings")"
LC_ALL=C man -l "$page" >"$work/page.ascii" 2>/dev/null </dev/null
grep -Eq "^ +zelstrip -+ strip a ZEL battery-test results file to its raw data$" "$work/page.ascii" ||
  fail "man -l shows no NAME line"
grep -q "zelstrip $version" "$work/page.ascii" || fail "the page does not show version $version"
echo "$page: $(wc -l <"$work/page") lines"

echo "== remove"
dpkg --purge zelstrip
installed=no
for f in /usr/bin/zelstrip /usr/share/man/man1/zelstrip.1.gz /usr/share/doc/zelstrip; do
  [ ! -e "$f" ] || fail "$f is left after dpkg --purge"
done

if [ "$status" -eq 0 ]; then
  echo "check-package: $deb is clean, installs, runs, shows its manual page and goes away"
fi
exit "$status"
