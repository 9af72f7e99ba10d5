#!/usr/bin/env bash
# Builds the RPM and checks it the way a user of an RPM system meets it:
# rpmlint finds no error and no warning in it (with packaging/rpmlint.toml,
# as Debian's rpmlint brings no distribution's settings), it installs into
# an empty root with `rpm --root ... --nodeps -i`, the installed zelstrip
# strips examples/RUN1.ZEL as the build's own does, the manual page, the
# completions and the browser page are there, every link of the installed
# documents leads to a file installed, and `rpm -e` takes it all away
# again.
#
#   tools/check-rpm.sh       (after the wasm preset's build, which makes the page)
#
# Builds with the package preset, in build-package.
# Needs cmake, ninja, a C++ compiler, rpm (rpmbuild) and rpmlint; no root
# and no network.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-package
for tool in cmake ninja rpm rpmbuild rpmlint; do
  command -v "$tool" >/dev/null || { echo "check-rpm: $tool not found (Debian: rpm, rpmlint)" >&2; exit 2; }
done

status=0
fail() {
  echo "check-rpm: $*" >&2
  status=1
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== build"
# The package carries the page the wasm preset builds from these sources.
reference_page=$(tools/reference-page.sh)
cmake --preset package >/dev/null
cmake --build --preset package
rm -f "$build_dir"/zelstrip-*.rpm
(cd "$build_dir" && cpack -G RPM >/dev/null)
rpms=("$build_dir"/zelstrip-*.rpm)
[ ${#rpms[@]} -eq 1 ] && [ -f "${rpms[0]}" ] || { echo "check-rpm: no single .rpm in $build_dir" >&2; exit 1; }
package="${rpms[0]}"
echo "$package: $(rpm -qp --qf '%{NAME} %{VERSION}-%{RELEASE} %{ARCH}' "$package" 2>/dev/null)"

echo "== contents"
expected="-rw-r--r-- /usr/share/bash-completion/completions/zelstrip
-rw-r--r-- /usr/share/doc/zelstrip/CONTRIBUTING.md
-rw-r--r-- /usr/share/doc/zelstrip/LICENSE
-rw-r--r-- /usr/share/doc/zelstrip/NEWS.md
-rw-r--r-- /usr/share/doc/zelstrip/README.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/design.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/maintainers.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/many-files.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/page-chart.png
-rw-r--r-- /usr/share/doc/zelstrip/doc/page.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/performance.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/reliability.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/windows.md
-rw-r--r-- /usr/share/doc/zelstrip/doc/zelstrip.1
-rw-r--r-- /usr/share/doc/zelstrip/web/README.md
-rw-r--r-- /usr/share/fish/vendor_completions.d/zelstrip.fish
-rw-r--r-- /usr/share/man/man1/zelstrip.1.gz
-rw-r--r-- /usr/share/zelstrip/zelstrip.html
-rw-r--r-- /usr/share/zsh/site-functions/_zelstrip
-rwxr-xr-x /usr/bin/zelstrip
drwxr-xr-x /usr/share/doc/zelstrip
drwxr-xr-x /usr/share/doc/zelstrip/doc
drwxr-xr-x /usr/share/doc/zelstrip/web
drwxr-xr-x /usr/share/zelstrip"
# The build ids that rpmbuild adds under /usr/lib/.build-id are its own.
actual="$(rpm -qlvp "$package" 2>/dev/null | grep -v '/usr/lib/.build-id' | awk '{ print $1, $NF }' | LC_ALL=C sort)"
expected="$(LC_ALL=C sort <<<"$expected")"
if [ "$actual" != "$expected" ]; then
  fail "the package holds other files than expected:"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi
for f in /usr/share/man/man1/zelstrip.1.gz /usr/share/doc/zelstrip/README.md /usr/share/doc/zelstrip/doc/page.md; do
  rpm -qdp "$package" 2>/dev/null | grep -qxF "$f" || fail "$f is not marked a document"
done
rpm -qLp "$package" 2>/dev/null | grep -qx /usr/share/doc/zelstrip/LICENSE || fail "the licence is not marked a licence"

echo "== rpmlint"
lint="$(rpmlint -c packaging/rpmlint.toml "$package" 2>&1)" || true
echo "$lint" | tail -n 5
grep -q ' 0 errors, 0 warnings' <<<"$lint" || fail "rpmlint found errors or warnings"

echo "== install into an empty root"
root="$work/root"
mkdir -p "$root"
rpm --root "$root" --initdb 2>/dev/null
rpm --root "$root" --nodeps -i "$package" 2>&1 | grep -v 'use Alien instead\|know what you are doing' || true
rpm --root "$root" -q zelstrip >/dev/null 2>&1 || fail "rpm does not know zelstrip as installed"
for f in /usr/bin/zelstrip /usr/share/man/man1/zelstrip.1.gz /usr/share/bash-completion/completions/zelstrip \
         /usr/share/zsh/site-functions/_zelstrip /usr/share/fish/vendor_completions.d/zelstrip.fish; do
  [ -f "$root$f" ] || fail "$f is not installed"
done
cmp -s "$root/usr/share/zelstrip/zelstrip.html" "$reference_page" || fail "the installed zelstrip.html is not the page built from these sources"
gzip -dc "$root/usr/share/man/man1/zelstrip.1.gz" | cmp -s - doc/zelstrip.1 || fail "the installed manual page is not doc/zelstrip.1"
tests/packaging/check-links.sh "$root"/usr/share/doc/zelstrip/*.md "$root"/usr/share/doc/zelstrip/*/*.md ||
  fail "a link of the installed documents leads nowhere"

echo "== run the installed zelstrip on examples/RUN1.ZEL"
for skip in 1 10; do
  mkdir -p "$work/installed" "$work/built"
  cp examples/RUN1.ZEL "$work/installed/"
  cp examples/RUN1.ZEL "$work/built/"
  (cd "$work/installed" && setsid --wait "$root/usr/bin/zelstrip" RUN1 "$skip" </dev/null >out 2>err) || fail "the installed zelstrip failed at skip $skip"
  (cd "$work/built" && setsid --wait "$OLDPWD/$build_dir/zelstrip" RUN1 "$skip" </dev/null >out 2>err) || true
  for f in RUN1.PRN out err; do
    cmp -s "$work/installed/$f" "$work/built/$f" || fail "skip $skip: the installed zelstrip's $f differs from the build's"
  done
  echo "skip $skip: $(tr -d '\r' <"$work/installed/out" | tail -n 1)"
done

echo "== remove"
rpm --root "$root" -e zelstrip 2>&1 | grep -v 'use Alien instead\|know what you are doing' || true
left="$(cd "$root" && find usr -type f 2>/dev/null || true)"
[ -z "$left" ] || fail "files left after rpm -e: $left"

if [ "$status" -eq 0 ]; then
  echo "check-rpm: $package is rpmlint clean, installs into an empty root, runs, and goes away"
fi
exit "$status"
