#!/usr/bin/env bash
# Builds zelstrip and runs every test suite: the native one, the Windows
# build under wine, the aarch64 build under qemu-user, the native build on
# its portable scanner alone (which no other x86 build runs end to end), and
# the WebAssembly build under Node's WASI.
# A suite whose tools are not installed is skipped with the reason printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

# Every skipped test and suite is named at the end, with its reason, from
# each ctest run's JUnit file (which keeps what each test printed).
results=$(mktemp -d)
suite_skips=()
skip_suite() {
  echo "run-tests: $1 suite skipped: $2"
  suite_skips+=("skipped: $1 suite: $2")
}
report_skips() {
  local status=$?
  echo "run-tests: what was skipped, and why:"
  local lines
  lines=$(for suite in native windows aarch64 scalar wasm; do tools/list-skipped.sh "$suite" "$results/$suite.xml"; done
          printf '%s\n' "${suite_skips[@]+"${suite_skips[@]}"}")
  if [ -n "${lines//$'\n'/}" ]; then printf '%s\n' "$lines" | sed '/^$/d'; else echo "  nothing"; fi
  rm -rf "$results"
  exit "$status"
}
trap report_skips EXIT
junit() { echo "--output-junit $results/$1.xml --test-output-size-passed 65536 --test-output-size-failed 1048576"; }

cmake -S . -B build -G Ninja
cmake --build build
# shellcheck disable=SC2046
ctest --test-dir build --output-on-failure -j "$jobs" $(junit native)

# The Windows suite runs the POSIX build's screen tests against the .exe,
# so it comes after the native build.
# The cross builds build GoogleTest for their target from Debian's sources.
gtest_sources=/usr/src/googletest/CMakeLists.txt

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && [ -f "$gtest_sources" ]; then
  cmake --preset windows
  cmake --build --preset windows
  # shellcheck disable=SC2046
  ctest --preset windows -j "$jobs" $(junit windows)
else
  skip_suite Windows "it needs the MinGW-w64 cross compiler (g++-mingw-w64-x86-64), wine and the GoogleTest sources (googletest)"
fi

if command -v aarch64-linux-gnu-g++ >/dev/null && { command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null; } &&
   [ -f "$gtest_sources" ]; then
  # shellcheck disable=SC2046
  tools/check-aarch64.sh $(junit aarch64)
else
  skip_suite aarch64 "it needs g++-aarch64-linux-gnu, qemu-user and the GoogleTest sources (googletest)"
fi

cmake --preset scalar
cmake --build --preset scalar
# shellcheck disable=SC2046
ctest --preset scalar -j "$jobs" $(junit scalar)

# The WebAssembly suite runs the native build's end-to-end tests against the
# .wasm, so it comes after the native build.
if command -v clang++-14 >/dev/null && command -v wasm-ld-14 >/dev/null && [ -f /usr/lib/wasm32-wasi/libc.a ] &&
   [ -f /usr/lib/wasm32-wasi/libc++.a ] && [ -f /usr/lib/wasm32-wasi/libc++abi.a ] &&
   compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null &&
   command -v node >/dev/null && [ -f "$gtest_sources" ]; then
  cmake --preset wasm
  cmake --build --preset wasm
  # shellcheck disable=SC2046
  ctest --preset wasm -j "$jobs" $(junit wasm)
else
  skip_suite WebAssembly "it needs clang-14, lld-14, wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32,\
 libclang-rt-14-dev-wasm32, nodejs and the GoogleTest sources (googletest)"
fi
