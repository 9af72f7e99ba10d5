#!/usr/bin/env bash
# Runs the host build's end-to-end tests against zelstrip.wasm behind its
# WASI runner: the test driver is a host program, the program under test the
# WebAssembly one, each case with its files, streams and exit status.
# Usage: end-to-end-under-wasi.sh HOST_RUN_TEST RUNNER... ZELSTRIP_WASM
set -uo pipefail
run_test=$1
shift
if [ ! -x "$run_test" ]; then
  echo "skipped: no host build's run_test at $run_test (build the host tree, or set ZELSTRIP_HOST_BUILD)"
  exit 77
fi
command=()
for word in "$@"; do
  case $word in */*) word=$(realpath "$word") ;; esac
  command+=("$word")
done
ZELSTRIP_UNDER_WASI=1 ZELSTRIP_UNDER_TEST="${command[*]}" "$run_test"
