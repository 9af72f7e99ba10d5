#!/usr/bin/env bash
# Prints the path of the browser page built by the WebAssembly preset from
# this checkout (build-wasm/zelstrip.html), building it first when it is
# missing or older than its sources. The package checks compare the page a
# package carries with it: the build gives the same bytes from the same
# sources, so an equal page is the one built from this commit.
#
#   page=$(tools/reference-page.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
{
  [ -f build-wasm/CMakeCache.txt ] || cmake --preset wasm
  cmake --build --preset wasm --target page
} >&2
[ -f build-wasm/zelstrip.html ] || { echo "reference-page: build-wasm/zelstrip.html was not made: $(cat build-wasm/page-skipped.txt 2>/dev/null)" >&2; exit 1; }
echo "$PWD/build-wasm/zelstrip.html"
