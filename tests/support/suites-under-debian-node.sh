#!/usr/bin/env bash
# Runs the WebAssembly suites again under Debian 12's own Node 18, the oldest
# Node they support, as the machine's newer Node can hide what 18 lacks: the
# unit tests, the host build's end-to-end tests and the batch test against
# zelstrip.wasm, the page built again (the same bytes) and its tests.
# Usage: suites-under-debian-node.sh WASM_BUILD_DIR HOST_RUN_TEST HOST_ZELSTRIP
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
run_test=$2
native=$3

"$source_dir/tools/debian-node.sh" "$build/debian-node"
status=$?
[ $status -eq 0 ] || exit $status
node18=$build/debian-node/node
runner=("$node18" "$source_dir/tools/wasi-run.mjs")
wasm=$build/zelstrip.wasm
echo "node: $("$node18" --version)"

failed=()
step() {
  local name=$1
  shift
  echo "== $name"
  "$@"
  local rc=$?
  case $rc in
    0) ;;
    77) echo "-- $name skipped" ;;
    *) echo "-- $name FAILED (exit status $rc)"; failed+=("$name") ;;
  esac
}

for unit in "$build"/tests/*_test.wasm; do
  step "$(basename "$unit" .wasm)" "${runner[@]}" "$unit"
done
step end-to-end "$here/end-to-end-under-wasi.sh" "$run_test" "${runner[@]}" "$wasm"
step batch "$source_dir/tests/run/batch_test.sh" "${runner[@]}" "$wasm"
step "chart reducer" "$node18" "$source_dir/web/test/reduce.test.mjs" --reduce "$build/zelstrip_reduce.wasm"

if [ -f "$build/zelstrip.html" ]; then
  page_again() {
    "$node18" "$source_dir/web/build.mjs" --wasm "$wasm" --reduce "$build/zelstrip_reduce.wasm" --out "$build/debian-node/zelstrip.html" &&
      cmp "$build/zelstrip.html" "$build/debian-node/zelstrip.html"
  }
  step "page build" page_again
  step "page lint" "$node18" "$source_dir/web/test/check.mjs" lint
  step "page types" "$node18" "$source_dir/web/test/check.mjs" types
  step "page tests" "$node18" "$source_dir/web/test/page.test.mjs" --html "$build/zelstrip.html" \
    --native "$native" --big-mb 0 --origins file
else
  echo "== page build and tests skipped: no page in $build (its libraries are not installed)"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed under Node 18: ${failed[*]}"
  exit 1
fi
