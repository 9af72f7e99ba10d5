#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in a wine prefix of its own
# (WINEPREFIX, by default build-windows/wineprefix beside this script's
# folder). The first run makes the prefix; parallel runs wait for it.
# `tools/wine-run.sh wineserver OPTION` runs the prefix's wine server with
# the option instead: -w waits for it to end, -k ends it.
#
# Wine turns Windows names into host names through the locale it is given:
# without a UTF-8 one it can neither make nor open a file whose name is not
# ASCII, and its console garbles such names. So it gets C.UTF-8 (part of
# every glibc since 2.35) whatever the caller has.
set -euo pipefail
export LC_ALL=C.UTF-8
unset LANGUAGE
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build-windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine's processes (the program, and the services a first process starts
# with the standard streams it was given) read the fonts through fontconfig.
# Fontconfig writes a cache for each font folder that the system's cache
# lacks or that changed after it was made, and where it finds no folder it
# may write one to (a plain user with no HOME) it says so on standard
# error, into the program's own output, at every start. The prefix has a
# cache folder of its own.
export XDG_CACHE_HOME="$WINEPREFIX/cache"
# Debian's wine keeps its server's socket and lock in a folder it makes in
# TMPDIR (wine-XXXXXX) wherever there is no /run/user/UID, and leaves it
# there. That folder is kept inside the prefix, and goes with it.
export TMPDIR="$WINEPREFIX/tmp"
mkdir -p "$XDG_CACHE_HOME" "$TMPDIR"
if [ "${1:-}" = wineserver ]; then
  exec "$@"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  ) 9>"$WINEPREFIX.lock"
fi
# Wine 8 maps a page of its own at a fixed address, 0x7ffe0000, just above its
# loader (0x7d000000); newer Linux kernels (6.18 here) start a program's heap
# anywhere in the gigabyte above the program, so about one start in a
# thousand finds its heap there and ends at once with status 1, silently
# under WINEDEBUG=-all ("failed to map the shared user data: c0000018").
# Without address randomization the heap follows the loader. Where that
# cannot be asked for (a seccomp profile that refuses the personality), wine
# runs as it is.
if setarch -R true 2>/dev/null; then
  exec setarch -R wine "$@"
fi
exec wine "$@"
