#!/usr/bin/env bash
# Runs a command on a terminal of its own, 80 by 25: wine gives a Windows
# program a console only when it starts on a terminal. The command's standard
# output goes to a file and is passed on, with its exit status; what is drawn
# on the terminal is dropped.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf -v command '%q ' "$@"
script -qec "stty cols 80 rows 25; $command>$(printf %q "$out")" /dev/null >/dev/null </dev/null
status=$?
cat "$out"
exit "$status"
