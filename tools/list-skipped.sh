#!/bin/sh
# Lists the tests that a ctest run skipped, with the reason each printed,
# from the JUnit file of that run (ctest --output-junit): one line for each
# reason, naming the test, or the count of the tests that gave it and the
# start their names share. A GoogleTest case gives the message of its
# GTEST_SKIP(); a script that exits 77 gives the last line it printed. Lines
# in which a test said it ran without something the machine could not give
# (a sandbox) follow as notes, grouped alike.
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
    add("skipped", name, unxml(reason))
  }
  # Gathers the tests of each kind and text, in the order first seen.
  function add(kind, test, text,   key) {
    key = kind SUBSEP text
    if (!(key in count)) { keys[++keys_n] = key; kinds[key] = kind; texts[key] = text }
    tests[key, ++count[key]] = test
  }
  # The tests of a group: their name; or their count and the start of their
  # names up to a dot or dash, where the run has no other test whose name
  # starts so ("8 tests (ScreenTest.*)"); or their count and names.
  function named(key,   n, i, start, names, others) {
    n = count[key]
    if (n == 1) return tests[key, 1]
    start = tests[key, 1]
    for (i = 2; i <= n; i++)
      while (start != "" && index(tests[key, i], start) != 1) start = substr(start, 1, length(start) - 1)
    sub(/[^.-]*$/, "", start)
    others = 0
    for (i = 1; i <= all_n; i++) if (index(all[i], start) == 1) others++
    if (start != "" && others == n) return n " tests (" start "*)"
    names = tests[key, 1]
    for (i = 2; i <= n; i++) names = names ", " tests[key, i]
    return n " tests (" names ")"
  }
  /<testcase name="/ {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    name = unxml(name)
    all[++all_n] = name
    skipped = 0; n = 0; out = 0
  }
  /<skipped/ { skipped = 1 }
  /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  out {
    line = $0
    done = sub(/<\/system-out>.*/, "", line)
    sub(/\r$/, "", line)
    lines[++n] = line
    if (line ~ /started without its sandbox/) add("note", name, unxml(line))
    if (done) out = 0
  }
  /<\/testcase>/ { report() }
  END {
    for (i = 1; i <= keys_n; i++) if (kinds[keys[i]] == "skipped") printf "skipped: %s: %s: %s\n", suite, named(keys[i]), texts[keys[i]]
    for (i = 1; i <= keys_n; i++) if (kinds[keys[i]] == "note") printf "note: %s: %s: %s\n", suite, named(keys[i]), texts[keys[i]]
  }
' "$file"
