#!/usr/bin/env bash
# Without the npm registry the page is left out and its tests skip, each with
# the reason; under CI both fail instead. Runs web/make-page.sh from a copy of
# web/ whose node_modules is empty, with npm pointed at a registry that
# answers nothing, and with no npm at all.
#   offline-test.sh NODE NPM ZELSTRIP_WASM NATIVE_ZELSTRIP
set -uo pipefail
node=$1 npm=$2 wasm=$3 native=$4
web=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/web/node_modules" "$work/out"
cp "$web/make-page.sh" "$web/package.json" "$web/package-lock.json" "$web/build.mjs" "$work/web/"
html=$work/out/zelstrip.html
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect NAME CI STATUS TEXT COMMAND...: COMMAND, with CI set to CI, exits
# STATUS and prints TEXT.
expect() {
  local name=$1 ci=$2 status=$3 text=$4
  shift 4
  local out rc
  out=$(CI=$ci "$@" 2>&1)
  rc=$?
  printf '%s\n' "$out" | while IFS= read -r line; do printf '  [%s] %s\n' "$name" "$line"; done
  [ $rc -eq "$status" ] || fail "$name: exit status $rc, expected $status"
  case $out in *"$text"*) ;; *) fail "$name: no \"$text\" in its output" ;; esac
}

export npm_config_registry=http://127.0.0.1:9/
cases=(/nonexistent/npm)
if [ -x "$npm" ]; then
  cases=("$npm" "${cases[@]}")
else
  echo "the case of a registry that answers nothing is skipped: no npm ($npm)"
fi
for npm_case in "${cases[@]}"; do
  case $npm_case in
    /nonexistent/*) label="no npm" why="npm is not installed" ;;
    *) label="offline" why="npm ci could not install its libraries from the npm registry (http://127.0.0.1:9/)" ;;
  esac
  echo "$html" >"$html"
  expect "$label: build" "" 0 "the page is not built: $why" "$work/web/make-page.sh" "$node" "$wasm" "$wasm" "$html" "$npm_case"
  [ ! -e "$html" ] || fail "a page left out still leaves $html"
  grep -qF "$why" "$work/out/page-skipped.txt" 2>/dev/null || fail "page-skipped.txt does not give the reason"
  expect "$label: tests" "" 77 "# SKIP all page tests: the page is not built: $why" \
    "$node" "$web/test/page.test.mjs" --html "$html" --native "$native"

  rm -f "$work/out/page-skipped.txt"
  expect "$label: build under CI" true 1 "error: the page is not built: $why" \
    "$work/web/make-page.sh" "$node" "$wasm" "$wasm" "$html" "$npm_case"
done
# The reason left by an earlier build fails the tests under CI.
printf 'the page is not built: for a reason\n' >"$work/out/page-skipped.txt"
expect "page-skipped.txt: tests under CI" true 1 "# FAIL: the page tests cannot run, and under CI they must: the page is not built: for a reason" \
  "$node" "$web/test/page.test.mjs" --html "$html" --native "$native"

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "offline: the page is left out with its reason, and fails under CI"
