#!/usr/bin/env bash
# Builds zelstrip and runs every test suite: the native one, the Windows
# build under wine, the aarch64 build under qemu-user, the native build on
# its portable scanner alone (which no other x86 build runs end to end), and
# the WebAssembly build under Node's WASI.
# A suite whose tools are not installed is skipped with the reason printed.
# A suite that fails to build or fails a test does not stop the others: the
# run ends with one line for each failed suite, and a failing status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

# The run's temporary files go in a folder of its own, removed at the end,
# so TMPDIR is left as it was found. Wine keeps its own in its prefix
# (tools/wine-run.sh); its server may outlive the last test by a few
# seconds, and is waited for.
scratch=$(mktemp -d)
export TMPDIR=$scratch
# Every skipped test and suite is named at the end, with its reason, from
# each ctest run's JUnit file (which keeps what each test printed).
results=$scratch/results
mkdir "$results"
suite_skips=()
skip_suite() {
  echo "run-tests: $1 suite skipped: $2"
  suite_skips+=("skipped: $1 suite: $2")
}
failed_suites=()
# Runs one suite: a function whose steps are joined by &&.
run_suite() {
  "$2" || failed_suites+=("$1")
}
# The tests a suite failed, from its JUnit file, on one line.
failed_tests() {
  local file=$results/$1.xml
  if [ ! -f "$file" ]; then
    echo "it stopped before its tests ran (a build step failed: see above)"
    return
  fi
  awk '
    /<testcase name="/ && /status="fail"/ {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      gsub(/&lt;/, "<", name); gsub(/&gt;/, ">", name); gsub(/&quot;/, "\"", name); gsub(/&apos;/, "\047", name)
      gsub(/&amp;/, "\\&", name)
      names = names (n++ ? ", " : "") name
    }
    END {
      if (n == 0) print "ctest failed, with no failed test in its report (see above)"
      else print n " test" (n == 1 ? "" : "s") ": " names
    }
  ' "$file"
}
report() {
  local status=$?
  if [ -f "${WINEPREFIX:-build-windows/wineprefix}/system.reg" ] && command -v wineserver >/dev/null; then
    timeout 60 tools/wine-run.sh wineserver -w || tools/wine-run.sh wineserver -k || true
  fi
  echo "run-tests: what was skipped, and why:"
  local lines
  lines=$(for suite in native windows aarch64 scalar wasm; do tools/list-skipped.sh "$suite" "$results/$suite.xml"; done
          printf '%s\n' "${suite_skips[@]+"${suite_skips[@]}"}")
  if [ -n "${lines//$'\n'/}" ]; then printf '%s\n' "$lines" | sed '/^$/d'; else echo "  nothing"; fi
  local suite
  for suite in "${failed_suites[@]+"${failed_suites[@]}"}"; do
    echo "failed: $suite suite: $(failed_tests "$suite")"
  done
  rm -rf "$scratch"
  if [ ${#failed_suites[@]} -gt 0 ] && [ "$status" -eq 0 ]; then status=1; fi
  exit "$status"
}
trap report EXIT
junit() { echo "--output-junit $results/$1.xml --test-output-size-passed 65536 --test-output-size-failed 1048576"; }

# shellcheck disable=SC2046
suite_native() {
  cmake -S . -B build -G Ninja && cmake --build build &&
    ctest --test-dir build --output-on-failure -j "$jobs" $(junit native)
}
run_suite native suite_native

# The Windows suite runs the POSIX build's screen tests against the .exe,
# so it comes after the native build.
# The cross builds build GoogleTest for their target from Debian's sources.
gtest_sources=/usr/src/googletest/CMakeLists.txt

# shellcheck disable=SC2046
suite_windows() {
  cmake --preset windows && cmake --build --preset windows &&
    ctest --preset windows -j "$jobs" $(junit windows)
}
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && [ -f "$gtest_sources" ]; then
  run_suite windows suite_windows
else
  skip_suite Windows "it needs the MinGW-w64 cross compiler (g++-mingw-w64-x86-64), wine and the GoogleTest sources (googletest)"
fi

# shellcheck disable=SC2046
suite_aarch64() { tools/check-aarch64.sh $(junit aarch64); }
if command -v aarch64-linux-gnu-g++ >/dev/null && { command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null; } &&
   [ -f "$gtest_sources" ]; then
  run_suite aarch64 suite_aarch64
else
  skip_suite aarch64 "it needs g++-aarch64-linux-gnu, qemu-user and the GoogleTest sources (googletest)"
fi

# shellcheck disable=SC2046
suite_scalar() {
  cmake --preset scalar && cmake --build --preset scalar &&
    ctest --preset scalar -j "$jobs" $(junit scalar)
}
run_suite scalar suite_scalar

# The WebAssembly suite runs the native build's end-to-end tests against the
# .wasm, so it comes after the native build.
# shellcheck disable=SC2046
suite_wasm() {
  cmake --preset wasm && cmake --build --preset wasm &&
    ctest --preset wasm -j "$jobs" $(junit wasm)
}
if command -v clang++-14 >/dev/null && command -v wasm-ld-14 >/dev/null && [ -f /usr/lib/wasm32-wasi/libc.a ] &&
   [ -f /usr/lib/wasm32-wasi/libc++.a ] && [ -f /usr/lib/wasm32-wasi/libc++abi.a ] &&
   compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null &&
   command -v node >/dev/null && [ -f "$gtest_sources" ]; then
  run_suite wasm suite_wasm
else
  skip_suite WebAssembly "it needs clang-14, lld-14, wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32,\
 libclang-rt-14-dev-wasm32, nodejs and the GoogleTest sources (googletest)"
fi
