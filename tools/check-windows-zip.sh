#!/usr/bin/env bash
# Builds the Windows .zip and checks it as a user meets it: one folder with
# zelstrip.exe, README.txt, LICENSE.txt and the browser page zelstrip.html
# (the same bytes as the page the WebAssembly preset builds from these
# sources); the program needs no DLL but Windows' own; unpacked, it strips
# examples/RUN1.ZEL under wine to the same bytes as the native build.
#
#   tools/check-windows-zip.sh       (after the native and wasm presets' builds)
#
# Makes the zip with the workflow preset package-windows, in build-package-windows.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "check-windows-zip: $*" >&2; exit 1; }

# The zip carries the page the wasm preset builds from these sources.
reference_page=$(tools/reference-page.sh)
rm -f build-package-windows/zelstrip-*-win64.zip
cmake --workflow --preset package-windows >/dev/null
zip=$(ls build-package-windows/zelstrip-*-win64.zip)
folder=$(basename "$zip" .zip)
listed=$(cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "$folder/LICENSE.txt $folder/README.txt $folder/zelstrip.exe $folder/zelstrip.html " ] ||
  fail "the zip holds: $listed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$OLDPWD/$zip")
cmp -s "$work/$folder/zelstrip.html" "$reference_page" || fail "the zip's zelstrip.html is not the page built from these sources"
dlls=$(x86_64-w64-mingw32-objdump -p "$work/$folder/zelstrip.exe" | awk '/DLL Name:/ { print $3 }' | LC_ALL=C sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll SHELL32.dll msvcrt.dll " ] || fail "zelstrip.exe needs: $dlls"

cp examples/RUN1.ZEL "$work/"
(cd "$work" && "$OLDPWD/tools/wine-run.sh" "$folder/zelstrip.exe" RUN1 10 >/dev/null) || fail "zelstrip.exe failed"
build/zelstrip examples/RUN1 10 >/dev/null
cmp -s "$work/RUN1.PRN" examples/RUN1.PRN || fail "zelstrip.exe from the zip wrote another RUN1.PRN"
echo "check-windows-zip: $zip holds zelstrip.exe, README.txt, LICENSE.txt and zelstrip.html; the program runs on its own"
