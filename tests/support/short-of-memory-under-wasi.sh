#!/usr/bin/env bash
# The WebAssembly program on a host that refuses it more memory: its
# module's memory is held to 4 pages of 64 KiB (tools/wasm-limit-memory.mjs),
# too few for its buffers. The run must end with its error text and status
# 1, and leave the raw-data file there as it was.
# Usage: short-of-memory-under-wasi.sh ZELSTRIP_WASM NODE WASI_RUNNER
set -uo pipefail
module=$(realpath "$1")
node=$2
runner=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$node" "$root/tools/wasm-limit-memory.mjs" "$module" "$work/short.wasm" 4 || exit 1
cp "$root/examples/RUN1.ZEL" "$work/"
printf old >"$work/RUN1.PRN"
cd "$work" || exit 1
"$node" "$runner" "$work/short.wasm" RUN1 1 >out 2>err
status=$?
failed=0
[ "$status" -eq 1 ] || { echo "status $status, not 1"; failed=1; }
[ "$(cat err)" = "$("$root/tests/support/program-text.sh" kNoMemory)" ] || { echo "standard error: $(cat err)"; failed=1; }
[ "$(cat RUN1.PRN)" = old ] || { echo "RUN1.PRN changed"; failed=1; }
[ $failed -eq 0 ] && echo "short of memory: the run says so, and RUN1.PRN is as it was"
exit $failed
