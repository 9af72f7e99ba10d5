#!/usr/bin/env bash
# Builds zelstrip and runs every test suite: the native one, the Windows
# build under wine, the aarch64 build under qemu-user, the native build on
# its portable scanner alone (which no other x86 build runs end to end), and
# the WebAssembly build under Node's WASI.
# A suite whose tools are not installed is skipped with the reason printed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S . -B build -G Ninja
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

# The Windows suite runs the POSIX build's screen tests against the .exe,
# so it comes after the native build.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  cmake --preset windows
  cmake --build --preset windows
  ctest --preset windows -j "$jobs"
else
  echo "run-tests: Windows suite skipped: it needs the MinGW-w64 cross compiler (g++-mingw-w64-x86-64) and wine"
fi

if command -v aarch64-linux-gnu-g++ >/dev/null && { command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null; } &&
   [ -f /usr/src/googletest/CMakeLists.txt ]; then
  tools/check-aarch64.sh
else
  echo "run-tests: aarch64 suite skipped: it needs g++-aarch64-linux-gnu, qemu-user and the GoogleTest sources (googletest)"
fi

cmake --preset scalar
cmake --build --preset scalar
ctest --preset scalar -j "$jobs"

# The WebAssembly suite runs the native build's end-to-end tests against the
# .wasm, so it comes after the native build.
if command -v clang++-14 >/dev/null && command -v wasm-ld-14 >/dev/null && [ -f /usr/lib/wasm32-wasi/libc++.a ] &&
   [ -f /usr/lib/wasm32-wasi/libc++abi.a ] && command -v node >/dev/null; then
  cmake --preset wasm
  cmake --build --preset wasm
  ctest --preset wasm -j "$jobs"
else
  echo "run-tests: WebAssembly suite skipped: it needs clang-14, lld-14, wasi-libc, libc++-14-dev-wasm32," \
    "libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32 and nodejs"
fi
