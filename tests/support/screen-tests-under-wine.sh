#!/usr/bin/env bash
# Runs the host build's screen tests against a Windows zelstrip.exe under
# wine: tmux and the test driver are host programs, the program under test is
# the Windows one, each case in a real console drawn in a tmux pane.
# Usage: screen-tests-under-wine.sh HOST_DISPLAY_TEST WINE_RUN ZELSTRIP_EXE
set -uo pipefail
display_test=$1 wine_run=$2 exe=$3
if [ ! -x "$display_test" ]; then
  echo "skipped: no host build's display_test at $display_test (build the host tree, or set ZELSTRIP_HOST_BUILD)"
  exit 77
fi
# Starts wine once (making its prefix on first use) before the timed cases.
"$wine_run" "$exe" --version >/dev/null </dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ZELSTRIP_UNDER_WINE=1 ZELSTRIP_UNDER_TEST="$wine_run $exe" "$display_test" --gtest_filter='ScreenTest.*' | tee "$log"
status=$?
if ! grep -qF "The screen tests run: $wine_run $exe" "$log"; then
  echo "$display_test did not run $exe: rebuild the host tree"
  exit 1
fi
exit "$status"
