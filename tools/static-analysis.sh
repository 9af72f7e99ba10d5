#!/usr/bin/env bash
# clang-tidy and cppcheck over the program's sources, with the checks of
# .clang-tidy and tools/cppcheck-suppressions.txt. Exits non-zero on any
# finding.
#
#   tools/static-analysis.sh [build-dir]     (default: build-analysis)
#
# clang-tidy runs beside the compiler (CMAKE_CXX_CLANG_TIDY), with each
# file's own flags, in one tree for each host family: the POSIX host's
# (this machine's compiler), the Windows host's (MinGW-w64, where it is
# installed) and the WASI host's with the page's chart reducer (clang 14's
# wasm32 libraries, where they are installed). .clang-tidy makes every
# finding an error, so a tree builds only when clean. Needs cmake, ninja,
# clang-tidy and cppcheck; no network.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build-analysis}"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
cppcheck="${CPPCHECK:-cppcheck}"
jobs="$(nproc 2>/dev/null || echo 4)"

for tool in cmake ninja "$clang_tidy" "$cppcheck"; do
  command -v "$tool" >/dev/null || { echo "static-analysis: $tool not found" >&2; exit 2; }
done

status=0

# tidy NAME TARGETS -- CMAKE_ARGS...: builds TARGETS in BUILD_DIR/NAME with
# clang-tidy beside the compiler, run as tidy_args says.
tidy() {
  local name=$1 targets=() tree="$build_dir/$1"
  shift
  while [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  local tidy_command
  tidy_command=$(IFS=';'; echo "${tidy_args[*]}")
  cmake -S . -B "$tree" -G Ninja -DZELSTRIP_TESTS=OFF "-DCMAKE_CXX_CLANG_TIDY=$tidy_command" "$@" \
    >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; status=1; return; }
  # Every file again, so that each is analysed on every run.
  cmake --build "$tree" --target clean >/dev/null
  if cmake --build "$tree" -j "$jobs" --target "${targets[@]}" >"$tree.log" 2>&1; then
    echo "clang-tidy, $name host: clean"
  else
    grep -v -E '^\[[0-9]+/[0-9]+\]|^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$tree.log" || true
    echo "clang-tidy, $name host: findings"
    status=1
  fi
}

mkdir -p "$build_dir"
echo "== clang-tidy ($("$clang_tidy" --version | grep -o 'version [0-9.]*'))"
tidy_args=("$clang_tidy" --quiet)
tidy posix zelstrip --

# The Windows host's against the MinGW-w64 headers, which clang takes as
# given; the WASI host's with clang 14's own wasm32 target.
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | head -n 1 || true)
if [ -n "$mingw_cxx" ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  tidy_args=("$clang_tidy" --quiet --extra-arg=--target=x86_64-w64-windows-gnu --extra-arg=-nostdinc++ "--extra-arg=-isystem$mingw_cxx"
             "--extra-arg=-isystem$mingw_cxx/x86_64-w64-mingw32" --extra-arg=-isystem/usr/x86_64-w64-mingw32/include)
  tidy windows zelstrip -- --toolchain cmake/mingw-w64-x86_64.cmake
else
  echo "static-analysis: the Windows host's files are not checked: the MinGW-w64 cross compiler is not installed"
fi
if [ -f /usr/lib/wasm32-wasi/libc++.a ] && command -v clang++-14 >/dev/null && command -v node >/dev/null; then
  tidy_args=("$clang_tidy" --quiet)
  tidy wasi zelstrip zelstrip_reduce -- --toolchain cmake/wasm32-wasi.cmake
else
  echo "static-analysis: the WASI host's files and the chart reducer are not checked: clang 14's wasm32 libraries or Node are not installed"
fi

echo "== cppcheck ($("$cppcheck" --version))"
# Every #if configuration is checked, the portable fallbacks too.
if "$cppcheck" --quiet --error-exitcode=1 \
    --std=c++20 --language=c++ --library=posix \
    --enable=warning,style,performance,portability \
    --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt \
    -I src -j "$jobs" \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
    src web/reduce 2>&1; then
  echo "cppcheck: clean"
else
  echo "cppcheck: findings"
  status=1
fi

exit "$status"
