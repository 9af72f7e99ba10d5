#!/usr/bin/env bash
# clang-tidy and cppcheck over src/, with the checks of .clang-tidy and
# tools/cppcheck-suppressions.txt. Exits non-zero on any finding.
#
#   tools/static-analysis.sh [build-dir]     (default: build-analysis)
#
# Needs cmake, ninja, clang-tidy and cppcheck; no network.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build-analysis}"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
cppcheck="${CPPCHECK:-cppcheck}"
jobs="$(nproc 2>/dev/null || echo 4)"

for tool in cmake ninja "$clang_tidy" "$cppcheck"; do
  command -v "$tool" >/dev/null || { echo "static-analysis: $tool not found" >&2; exit 2; }
done

# The compile database: the flags the build really uses for each file.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DZELSTRIP_TESTS=OFF -DZELSTRIP_FUZZ=OFF >/dev/null

mapfile -t sources < <(find src -name '*.cpp' | LC_ALL=C sort)
# clang-tidy takes each file's flags from the database. The only sources a
# POSIX build leaves out are the Windows and WASI hosts'.
tidy_sources=()
windows_sources=()
wasi_sources=()
for f in "${sources[@]}"; do
  if grep -qF "\"file\": \"$PWD/$f\"" "$build_dir/compile_commands.json"; then
    tidy_sources+=("$f")
  elif [[ "$f" == src/platform/*_windows.cpp ]]; then
    windows_sources+=("$f")
  elif [[ "$f" == src/platform/*_wasi.cpp ]]; then
    wasi_sources+=("$f")
  else
    echo "static-analysis: $f is not in the build" >&2
    exit 2
  fi
done

status=0

echo "== clang-tidy ($("$clang_tidy" --version | grep -o 'version [0-9.]*'), ${#tidy_sources[@]} files)"
# One process per file, in parallel; each one's output is kept whole.
log_dir="$(mktemp -d)"
trap 'rm -rf "$log_dir"' EXIT
# shellcheck disable=SC2016  # the inner script expands its own arguments
printf '%s\n' "${tidy_sources[@]}" |
  xargs -P "$jobs" -I{} sh -c \
    'out="$1/$(echo "$3" | tr / _).log"; "$2" -p "$4" --quiet "$3" >"$out" 2>&1 || echo "$3" >>"$1/failed"' \
    _ "$log_dir" "$clang_tidy" {} "$build_dir"
for f in "${tidy_sources[@]}"; do
  # Drop the "N warnings generated." chatter; keep diagnostics and errors.
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' \
    "$log_dir/$(echo "$f" | tr / _).log" || true
done
# Files of a host the POSIX build leaves out, checked with that host's flags:
# tidy_host WHAT FLAGS... -- FILES...
tidy_host() {
  local what=$1 flags=() f out
  shift
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  for f in "$@"; do
    out="$log_dir/$(echo "$f" | tr / _).log"
    "$clang_tidy" --quiet "$f" -- -std=c++20 -Isrc "${flags[@]}" >"$out" 2>&1 || echo "$f" >>"$log_dir/failed"
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$out" || true
  done
  echo "clang-tidy: $# $what files checked"
}
# The Windows host's against the MinGW-w64 headers, the WASI host's against
# wasi-libc and its libc++, when they are installed.
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | head -n 1 || true)
if [ ${#windows_sources[@]} -gt 0 ] && [ -n "$mingw_cxx" ]; then
  tidy_host Windows --target=x86_64-w64-windows-gnu -nostdinc++ -isystem "$mingw_cxx" \
    -isystem "$mingw_cxx/x86_64-w64-mingw32" -isystem /usr/x86_64-w64-mingw32/include -- "${windows_sources[@]}"
elif [ ${#windows_sources[@]} -gt 0 ]; then
  echo "static-analysis: ${windows_sources[*]} not checked: the MinGW-w64 cross compiler is not installed"
fi
if [ ${#wasi_sources[@]} -gt 0 ] && [ -f /usr/lib/wasm32-wasi/libc++.a ]; then
  tidy_host WASI --target=wasm32-wasi --sysroot=/usr -fno-exceptions -- "${wasi_sources[@]}"
elif [ ${#wasi_sources[@]} -gt 0 ]; then
  echo "static-analysis: ${wasi_sources[*]} not checked: wasi-libc and libc++-14-dev-wasm32 are not installed"
fi
if [ -s "$log_dir/failed" ]; then
  echo "clang-tidy: findings in: $(LC_ALL=C sort "$log_dir/failed" | tr '\n' ' ')"
  status=1
else
  echo "clang-tidy: clean"
fi

echo "== cppcheck ($("$cppcheck" --version))"
# Every #if configuration of src/ is checked, the portable fallbacks too.
if "$cppcheck" --quiet --error-exitcode=1 \
    --std=c++20 --language=c++ --library=posix \
    --enable=warning,style,performance,portability \
    --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt \
    -I src -j "$jobs" \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
    src 2>&1; then
  echo "cppcheck: clean"
else
  echo "cppcheck: findings"
  status=1
fi

exit "$status"
