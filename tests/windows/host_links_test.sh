#!/usr/bin/env bash
# Faults that only the host can set up for the Windows build under wine: a
# raw-data file that is a link to /dev/full or to the results file, and one
# on a 64 KiB file system that fills in the middle of the run. Wine follows
# the host's links and passes the host's ENOSPC on as ERROR_DISK_FULL, as a
# full Windows disk gives it. zelstrip.exe must write what the host build
# writes in the same case, byte for byte.
#
#   tests/windows/host_links_test.sh CASE HOST_ZELSTRIP EMULATOR... ZELSTRIP_EXE
#   CASE: full-device | link-to-input | full-file-system
# Exits 77 (skipped) with the reason when the case cannot be set up here.
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 CASE HOST_ZELSTRIP EMULATOR... ZELSTRIP_EXE" >&2; exit 2; }
case_name=$1
host_zelstrip=$(realpath "$2")
shift 2
zelstrip=()
for word in "$@"; do
  case $word in */*) word=$(realpath "$word") ;; esac
  zelstrip+=("$word")
done

work=$(mktemp -d)
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

results='ZEL results\r\nheader\r\n*battery_test run 1\r\n1 1.5\r\n2 1.4\r\n*battery_test\r\n'

fail() { echo "host_links_test $case_name: $*" >&2; exit 1; }

# Runs the host build, then zelstrip.exe, with the arguments: both must end
# with `status`, and zelstrip.exe's standard output and error must be the
# host build's byte for byte.
expect() {
  local status=$1
  shift
  # The host build in a session of its own, so that no dots reach a terminal
  # this runs at.
  setsid --wait "$host_zelstrip" "$@" >host-stdout 2>host-stderr </dev/null
  local host_status=$?
  "${zelstrip[@]}" "$@" >stdout 2>stderr </dev/null
  local got=$?
  [ "$host_status" -eq "$status" ] || fail "the host build's status $host_status, expected $status; stderr: $(cat host-stderr)"
  [ "$got" -eq "$status" ] || fail "status $got, expected $status; stderr: $(cat stderr)"
  cmp -s stdout host-stdout || fail "standard output: $(od -c stdout | head -5); the host build's: $(od -c host-stdout | head -5)"
  cmp -s stderr host-stderr || fail "standard error: $(cat stderr); the host build's: $(cat host-stderr)"
}

case $case_name in
  full-device)
    printf "$results" >RUN1.ZEL
    ln -s /dev/full RUN1.PRN
    expect 1 RUN1 1
    ;;
  link-to-input)
    printf "$results" >RUN1.ZEL
    ln -s RUN1.ZEL RUN1.PRN
    expect 1 RUN1 1
    [ "$(cat RUN1.ZEL)" = "$(printf "$results")" ] || fail "the results file was changed"
    ;;
  full-file-system)
    mkdir small
    if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=64k zelstrip-test small 2>/dev/null; then
      echo "skipped: a 64 KiB tmpfs cannot be mounted here (it needs root)"
      exit 77
    fi
    mounted=$work/small
    # The results file cannot sit on the full file system itself, so it is
    # reached through a link from there.
    { printf 'ZEL\r\n*battery_test\r\n'; seq -f '%g  1.2345  0.5000' 20000 | sed 's/$/\r/'; printf '*battery_test\r\n'; } >BIG.ZEL
    ln -s "$work/BIG.ZEL" small/RUN3.ZEL
    expect 1 small/RUN3 1
    [ -s small/RUN3.PRN ] || fail "nothing was written before the file system filled"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
