#!/usr/bin/env bash
# Throughput and memory of zelstrip against copying the file with cat and
# against the awk one-liner a user would write instead (run with mawk).
#
#   bench/run.sh [--zelstrip PATH] [--size MB] [--runs N] [--huge GB]
#                [--huge-dir DIR] [--windows EXE] [--wasm MODULE] [--page HTML]
#                [--folder-files N]
#
# --huge adds the
# peak memory of a run on a results file of that many GB (5 for the
# flat-memory check), made in --huge-dir (by default the folder of the
# other files), which needs twice that room: the file and its .PRN.
#
# With --windows, the Windows build EXE also runs under wine on the same
# files, against the native build, to show what wine adds; with --wasm, the
# WebAssembly build MODULE under Node's WASI (tools/wasi-run.mjs); with
# --page, the browser page HTML in headless Chromium, Firefox and WebKit,
# each that is installed (web/bench/page-bench.mjs), beside the copy floor,
# for time and for memory, then a folder of --folder-files small results
# files (1,000 by default) chosen as a folder and as files, and a tree of
# small files and a big one, its zip's packing against its conversion.
#
# Makes deterministic results files (CR LF and LF line ends, about 60-byte
# data lines, and one file whose section is a single 64 MB line) on /dev/shm
# when it is there, so that no disk hides the work; times the commands in
# turn, run after run, and prints the median of the per-run ratios. The
# tables, in Markdown, follow a line that names the command, the date and
# the machine, so that doc/performance.md can hold them as printed.
set -euo pipefail
command_line="bench/run.sh${*:+ $*}"

zelstrip=build/zelstrip
size_mb=250
runs=7
huge_gb=
huge_dir=
windows_exe=
wasm_module=
page=
folder_files=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --zelstrip) zelstrip=$2; shift 2 ;;
    --size) size_mb=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --huge) huge_gb=$2; shift 2 ;;
    --huge-dir) huge_dir=$2; shift 2 ;;
    --windows) windows_exe=$2; shift 2 ;;
    --wasm) wasm_module=$2; shift 2 ;;
    --page) page=$2; shift 2 ;;
    --folder-files) folder_files=$2; shift 2 ;;
    *) echo "usage: $0 [--zelstrip PATH] [--size MB] [--runs N] [--huge GB] [--huge-dir DIR] [--windows EXE]" \
         "[--wasm MODULE] [--page HTML] [--folder-files N]" >&2
       exit 2 ;;
  esac
done
zelstrip=$(realpath "$zelstrip")
root=$(cd "$(dirname "$0")/.." && pwd)
wine_run=$root/tools/wine-run.sh
[ -z "$windows_exe" ] || windows_exe=$(realpath "$windows_exe")
[ -z "$wasm_module" ] || wasm_module=$(realpath "$wasm_module")
[ -z "$page" ] || page=$(realpath "$page")
[ -z "$huge_dir" ] || huge_dir=$(realpath "$huge_dir")
for tool in mawk /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 2; }
done

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/zelstrip-bench.XXXXXX")
huge_work=
trap 'rm -rf "$work" ${huge_work:+"$huge_work"}' EXIT
cd "$work"

# One chunk of 16384 data lines (about 1 MB), repeated to the size asked.
chunk_lines() {
  mawk -v eol="$1" 'BEGIN {
    for (i = 0; i < 16384; i++)
      printf "%8d  %9.4f  %9.4f  %7.2f  %11.5f  %6d%s", i * 10, 1.5 - (i % 6000) / 10000,
             0.5 + (i % 7) / 1000, 21 + (i % 900) / 100, i * 0.000139, (i * 7919) % 100000, eol
  }'
}
make_results() {  # NAME EOL [MB]
  local eol=$2 chunk="$work/chunk" reps
  chunk_lines "$eol" >"$chunk"
  reps=$(( ${3:-$size_mb} * 1048576 / $(stat -c %s "$chunk") ))
  [ "$reps" -ge 1 ] || reps=1
  {
    printf 'ZEL battery test results%sStation: LAB-3%s*battery_test channel 2%s' "$eol" "$eol" "$eol"
    printf '* time_s voltage_V current_A temp_C capacity_Ah serial%s' "$eol"
    for ((i = 0; i < reps; i++)); do cat "$chunk"; done
    printf '*battery_test end%sResult: PASS%s' "$eol" "$eol"
  } >"$1.ZEL"
  rm -f "$chunk"
}
make_results CRLF $'\r\n'
make_results LF $'\n'
{
  printf 'ZEL\r\n*battery_test\r\n'
  head -c 67108864 /dev/zero | tr '\0' '7'
  printf '\r\n1 2 3\r\n*battery_test\r\n'
} >LONG.ZEL

head -c 1048576 CRLF.ZEL >SMALL.ZEL

# A folder NAME of N small results files (about 50 KB each), in folders of
# ten of ten: NAME/rigR/dayD/runNNN.ZEL.
make_tree() {
  mawk -v top="$1" -v n="$2" 'BEGIN {
    for (f = 0; f < n; f++) {
      dir = sprintf("%s/rig%d/day%d", top, int(f / 100) % 10, int(f / 10) % 10)
      if (!(dir in made)) { system("mkdir -p " dir); made[dir] = 1 }
      name = sprintf("%s/run%03d.ZEL", dir, f)
      printf "ZEL battery test results\r\n*battery_test channel 2\r\n* time_s voltage_V\r\n" >name
      for (i = 0; i < 800; i++)
        printf "%8d  %9.4f  %9.4f  %7.2f  %11.5f  %6d\r\n", i * 10, 1.5 - i / 10000, 0.5 + (i % 7) / 1000,
               21 + i / 100, i * 0.000139, (i * 7919) % 100000 >name
      printf "*battery_test end\r\nResult: PASS\r\n" >name
      close(name)
    }
  }'
}

now() { date +%s%N; }
# Runs "$@" once and prints its wall time in nanoseconds.
timed() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  end=$(now)
  echo $(( end - start ))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The lowest and highest of the per-run ratios.
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }

zel() { "$zelstrip" "$1" "$2"; }
copy() { cat "$1.ZEL" >copy; }
one_liner() {
  mawk -v n="$2" 'BEGIN { ORS = "\r\n" }
    /^\*battery_test/ { if (in_section) exit; in_section = 1; next }
    in_section && !/^\*/ { sub(/\r$/, ""); if (++k % n == 0) print }' "$1.ZEL" >"$1.awk"
}

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
# shellcheck disable=SC2016  # the backquotes are Markdown's, around the command
printf '`%s` on %s: %s, %s, %s processors, files on %s, runs: %s.\n\n' "$command_line" "$(date -u +%Y-%m-%d)" \
  "$(uname -m)" "${model:-processor model unknown}" "$(nproc)" "$base" "$runs"
printf '| case | zelstrip s | cat s | zelstrip / cat | range | mawk s | zelstrip / mawk |\n'
printf '|---|---|---|---|---|---|---|\n'
for name in CRLF LF; do
  for skip in 1 10; do
    : >zel.t; : >cat.t; : >awk.t; : >r_cat; : >r_awk
    for ((r = 0; r < runs; r++)); do
      z=$(timed zel "$name" "$skip"); c=$(timed copy "$name"); a=$(timed one_liner "$name" "$skip")
      echo "$z" >>zel.t; echo "$c" >>cat.t; echo "$a" >>awk.t
      awk -v z="$z" -v c="$c" 'BEGIN { print z / c }' >>r_cat
      awk -v z="$z" -v a="$a" 'BEGIN { print z / a }' >>r_awk
    done
    # The one-liner and zelstrip must agree, or the comparison means nothing.
    cmp -s "$name.PRN" "$name.awk" || { echo "$0: zelstrip and the one-liner differ on $name $skip" >&2; exit 1; }
    printf '| %s, skip %s | %.3f | %.3f | %.2f | %s | %.3f | %.3f |\n' "$name" "$skip" \
      "$(median <zel.t | awk '{ print $1 / 1e9 }')" "$(median <cat.t | awk '{ print $1 / 1e9 }')" \
      "$(median <r_cat)" "$(range <r_cat)" "$(median <awk.t | awk '{ print $1 / 1e9 }')" "$(median <r_awk)"
  done
done

# The floor of any program that reads the file: wc -l, which reads it
# and counts its lines, against the same copy.
count_lines() { wc -l "$1.ZEL"; }
: >wc.t; : >cat.t; : >r_wc
for ((r = 0; r < runs; r++)); do
  w=$(timed count_lines CRLF); c=$(timed copy CRLF)
  echo "$w" >>wc.t; echo "$c" >>cat.t
  awk -v w="$w" -v c="$c" 'BEGIN { print w / c }' >>r_wc
done
printf '\n| reading alone | s | cat s | / cat | range |\n|---|---|---|---|---|\n'
printf '| wc -l CRLF.ZEL | %.3f | %.3f | %.2f | %s |\n' "$(median <wc.t | awk '{ print $1 / 1e9 }')" \
  "$(median <cat.t | awk '{ print $1 / 1e9 }')" "$(median <r_wc)" "$(range <r_wc)"

# Another build of the same program against the native one, on the same
# files: TITLE, then the function that runs it on NAME SKIP.
against_native() {
  local title=$1 run=$2 name skip z o r
  printf '\n| case | native s | %s s | %s / native |\n|---|---|---|---|\n' "$title" "$title"
  for name in CRLF LF; do
    for skip in 1 10; do
      : >zel.t; : >other.t; : >r_other
      for ((r = 0; r < runs; r++)); do
        z=$(timed zel "$name" "$skip"); cp "$name.PRN" native.PRN; o=$(timed "$run" "$name" "$skip")
        echo "$z" >>zel.t; echo "$o" >>other.t
        awk -v z="$z" -v o="$o" 'BEGIN { print o / z }' >>r_other
      done
      cmp -s "$name.PRN" native.PRN || { echo "$0: $title and the native build differ on $name $skip" >&2; exit 1; }
      printf '| %s, skip %s | %.3f | %.3f | %.2f |\n' "$name" "$skip" \
        "$(median <zel.t | awk '{ print $1 / 1e9 }')" "$(median <other.t | awk '{ print $1 / 1e9 }')" "$(median <r_other)"
    done
  done
}

if [ -n "$windows_exe" ]; then
  win() { "$wine_run" "$windows_exe" "$1" "$2"; }
  win CRLF 1 >/dev/null 2>&1  # the first start of wine makes its prefix
  against_native "under wine" win
fi
if [ -n "$wasm_module" ]; then
  wasi() { node "$root/tools/wasi-run.mjs" "$wasm_module" "$1" "$2" </dev/null; }
  against_native "under Node's WASI" wasi
fi
if [ -n "$page" ]; then
  # The page beside the copy floor (web/bench/floor.html: read the file,
  # copy it once, make one Blob and download it), alternating in one
  # browser, from the page's having the file to the last byte of the .PRN
  # on disk, in each engine that is installed, opened from disk and from a
  # server, with the table and chart of each .PRN and without them; saving
  # into a folder where the engine offers it (handed a folder of the
  # origin-private file system, so from a server). Then the browser's peak
  # memory above the idle browser with the page open, for the CR LF file and
  # one four times its size (1 GB for 250 MB), at skip factor 1.
  bench_page() { node "$root/web/bench/page-bench.mjs" --html "$page" --runs "$runs" "$@" | grep 'median'; }
  ratio() { sed -E 's/.*page\/floor median ([0-9.]+) .*page median ([0-9.]+) s.*floor median ([0-9.]+) s.*/\2 | \3 | \1/' <<<"$1"; }
  above() { sed -E 's/.*peak above the idle browser: page ([0-9]+) MiB.*/\1/' <<<"$1"; }
  zel CRLF 1 >/dev/null 2>&1
  cp CRLF.PRN native.PRN
  (size_mb=$((size_mb * 4)); make_results HUGE $'\r\n')
  engines=()  # those installed
  for engine in chromium firefox webkit; do
    if ! node "$root/web/bench/page-bench.mjs" --html "$page" --file SMALL.ZEL --engine "$engine" --runs 1 --settle 0 >/dev/null 2>page.err; then
      echo; echo "page in $engine: skipped ($(tail -n 1 page.err))"
      continue
    fi
    engines+=("$engine")
    folder=
    node "$root/web/bench/page-bench.mjs" --html "$page" --file SMALL.ZEL --engine "$engine" --origin http --save folder \
      --runs 1 --settle 0 --no-floor >/dev/null 2>&1 && folder=yes
    printf '\n| page in %s, CRLF | page s | floor s | page / floor |\n|---|---|---|---|\n' "$engine"
    for origin in file http; do
      for skip in 1 10; do
        for chart in on off; do
          line=$(bench_page --file CRLF.ZEL --engine "$engine" --origin "$origin" --skip "$skip" --chart "$chart" --out page.PRN)
          [ "$skip" != 1 ] || cmp -s page.PRN native.PRN ||
            { echo "$0: the page in $engine and the native build differ on CRLF 1" >&2; exit 1; }
          printf '| from %s, skip %s, chart %s | %s |\n' "$origin" "$skip" "$chart" "$(ratio "$line")"
        done
      done
    done
    if [ -n "$folder" ]; then
      for skip in 1 10; do
        for chart in on off; do
          line=$(bench_page --file CRLF.ZEL --engine "$engine" --origin http --skip "$skip" --chart "$chart" --save folder)
          printf '| saved into a folder, from http, skip %s, chart %s | %s |\n' "$skip" "$chart" "$(ratio "$line")"
        done
      done
    fi
    printf '\n| page in %s, skip 1, chart on: memory above the idle browser with the page open | %s MB | %s MB |\n|---|---|---|\n' \
      "$engine" "$(( $(stat -c %s CRLF.ZEL) / 1000000 ))" "$(( $(stat -c %s HUGE.ZEL) / 1000000 ))"
    for origin in file http; do
      printf '| from %s, MiB | %s | %s |\n' "$origin" \
        "$(above "$(bench_page --file CRLF.ZEL --engine "$engine" --origin "$origin" --memory --no-floor)")" \
        "$(above "$(bench_page --file HUGE.ZEL --engine "$engine" --origin "$origin" --memory --no-floor)")"
    done
    if [ -n "$folder" ]; then
      printf '| saved into a folder, from http, MiB | %s | %s |\n' \
        "$(above "$(bench_page --file CRLF.ZEL --engine "$engine" --origin http --save folder --memory --no-floor)")" \
        "$(above "$(bench_page --file HUGE.ZEL --engine "$engine" --origin http --save folder --memory --no-floor)")"
    fi
  done
  rm -f HUGE.ZEL HUGE.PRN page.PRN native.PRN
  # A folder of small results files (50 KB), in folders of ten of ten
  # files, in each engine, from disk and from a server: chosen as a folder
  # (on the folder input: in Chromium, whose driver alone sets a folder
  # there) and as files, with no chart, and as files with the chart on (the
  # first file's drawn). Then the folder's peak memory in Chromium against
  # one of its files by itself; and a tree of 300 of those files with an LF
  # file of --size MB among them, its zip's packing against its conversion.
  seconds() { sed -E 's/.*page median ([0-9.]+) s.*/\1/' <<<"$1"; }
  if [ "${#engines[@]}" -gt 0 ]; then
    make_tree TREE "$folder_files"
    printf '\n| page, %s files of 50 KB | as a folder, chart off, s | as files, chart off, s | as files, chart on, s |\n|---|---|---|---|\n' "$folder_files"
    for engine in "${engines[@]}"; do
      for origin in file http; do
        tree() { bench_page --engine "$engine" --origin "$origin" --folder TREE "$@"; }
        as_folder=-
        [ "$engine" != chromium ] || as_folder=$(seconds "$(tree --as folder --chart off)")
        printf '| %s from %s | %s | %s | %s |\n' "$engine" "$origin" "$as_folder" \
          "$(seconds "$(tree --as files --chart off)")" "$(seconds "$(tree --as files --chart on)")"
      done
    done
    if [ "${engines[0]}" = chromium ]; then
      printf '\n| page in chromium: memory above the idle browser with the page open | one file of 50 KB, MiB | the folder, MiB |\n|---|---|---|\n'
      for origin in file http; do
        printf '| from %s | %s | %s |\n' "$origin" \
          "$(above "$(bench_page --file TREE/rig0/day0/run000.ZEL --origin "$origin" --chart off --memory --no-floor)")" \
          "$(above "$(bench_page --folder TREE --origin "$origin" --chart off --memory)")"
      done
    fi
    rm -rf TREE
    make_tree TREE 300
    make_results TREE/rig1/LONGRUN $'\n'
    printf '\n| page, 300 files of 50 KB and one of %s MB (LF), chart off | convert s | packing s | packing / convert |\n|---|---|---|---|\n' "$size_mb"
    for engine in "${engines[@]}"; do
      as=files
      [ "$engine" != chromium ] || as=folder
      for origin in file http; do
        line=$(bench_page --engine "$engine" --origin "$origin" --folder TREE --as "$as" --chart off)
        printf '| %s from %s, as %s | %s |\n' "$engine" "$origin" "$as" \
          "$(sed -E 's/.*\(convert ([0-9.]+) s.*packing ([0-9.]+) s, packing\/convert ([0-9.]+).*/\1 | \2 | \3/' <<<"$line")"
      done
    done
    rm -rf TREE
  fi
fi

peak() { /usr/bin/time -f %M "$zelstrip" "$1" "${2:-1}" 2>&1 >/dev/null | tail -n 1; }
printf '\n| peak resident memory | KiB |\n|---|---|\n'
printf '| 1 MB results file | %s |\n' "$(peak SMALL)"
printf '| %s MB results file | %s |\n' "$size_mb" "$(peak CRLF)"
printf '| section of one 64 MB line | %s |\n' "$(peak LONG)"
cmp -s <(tail -c +21 LONG.ZEL | head -c 67108873) LONG.PRN || { echo "$0: the 64 MB line came out wrong" >&2; exit 1; }
if [ -n "$huge_gb" ]; then
  # Made of the same chunk of lines; its .PRN needs as much room again.
  huge_work=$(mktemp -d "${huge_dir:-$work}/zelstrip-huge.XXXXXX")
  (cd "$huge_work" && make_results HUGE $'\r\n' $((huge_gb * 1024)))
  printf '| %s GB results file | %s |\n' "$huge_gb" "$(peak "$huge_work/HUGE")"
  rm -rf "$huge_work"
fi
