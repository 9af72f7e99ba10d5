#!/bin/sh
# Lists the tests that a ctest run skipped, one line each with the reason
# the test printed, from the JUnit file of that run (ctest --output-junit).
# A GoogleTest case gives the message of its GTEST_SKIP(); a script that
# exits 77 gives the last line it printed. Lines in which a test said it ran
# without something the machine could not give (a sandbox) follow as notes.
#
#   tools/list-skipped.sh SUITE JUNIT_FILE
set -eu
suite=$1
file=$2
[ -f "$file" ] || exit 0

awk -v suite="$suite" '
  function unxml(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function report(   reason, i, in_skip) {
    if (!skipped) return
    reason = ""
    for (i = 1; i <= n; i++) {
      if (lines[i] ~ /: Skipped$/) { in_skip = 1; continue }
      if (in_skip && lines[i] ~ /^\[  SKIPPED \]/) break
      if (in_skip && lines[i] != "") reason = reason (reason == "" ? "" : " ") lines[i]
    }
    if (!in_skip) {
      for (i = n; i >= 1 && reason == ""; i--) {
        if (lines[i] != "" && lines[i] !~ /^\[This part of the test output was removed/) reason = lines[i]
      }
    }
    sub(/^skipped: /, "", reason)
    if (reason == "") reason = "(it gave no reason)"
    printf "skipped: %s: %s: %s\n", suite, name, unxml(reason)
  }
  /<testcase name="/ {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skipped = 0; n = 0; out = 0
  }
  /<skipped/ { skipped = 1 }
  /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  out {
    line = $0
    done = sub(/<\/system-out>.*/, "", line)
    sub(/\r$/, "", line)
    lines[++n] = line
    if (line ~ /started without its sandbox/) notes[++notes_n] = "note: " suite ": " name ": " unxml(line)
    if (done) out = 0
  }
  /<\/testcase>/ { report() }
  END { for (i = 1; i <= notes_n; i++) print notes[i] }
' "$file"
