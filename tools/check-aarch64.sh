#!/usr/bin/env bash
# Cross-builds zelstrip for Linux on aarch64 and runs the whole test suite
# under qemu-user, through the `aarch64` presets; the end-to-end and screen
# tests run the aarch64 binary behind the same emulator.
#
#   tools/check-aarch64.sh [CTEST_OPTION...]
#
# Needs cmake, ninja, g++-aarch64-linux-gnu, qemu-user and GoogleTest's
# sources in /usr/src/googletest (Debian: googletest); tmux for the screen
# tests. No network.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in cmake ninja aarch64-linux-gnu-g++; do
  command -v "$tool" >/dev/null || { echo "check-aarch64: $tool not found" >&2; exit 2; }
done
command -v qemu-aarch64 >/dev/null || command -v qemu-aarch64-static >/dev/null ||
  { echo "check-aarch64: qemu-aarch64 not found" >&2; exit 2; }
[ -f /usr/src/googletest/CMakeLists.txt ] || { echo "check-aarch64: no GoogleTest sources in /usr/src/googletest" >&2; exit 2; }

cmake --preset aarch64
cmake --build --preset aarch64
ctest --preset aarch64 -j "$(nproc)" "$@"
