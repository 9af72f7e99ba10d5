#!/usr/bin/env bash
# A run that Explorer starts, in a console window that closes when the run
# ends, holds the window until a key is pressed; a run that any other program
# starts ends at once. The stand-in launcher, named explorer.exe and then
# launch.exe, starts zelstrip.exe in a console drawn in a tmux pane, with a
# dropped file's full path (blanks and all) as its only argument. The
# summary the screen must show is the host build's own for the same file, and
# the line that asks for a key is the one of src/texts.h.
#
#   tests/windows/explorer_test.sh HOST_ZELSTRIP EMULATOR... ZELSTRIP_EXE LAUNCHER_EXE
# Exits 77 (skipped) with the reason when tmux is missing.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: $0 HOST_ZELSTRIP EMULATOR... ZELSTRIP_EXE LAUNCHER_EXE" >&2; exit 2; }
command -v tmux >/dev/null || { echo "skipped: the console is drawn in a tmux pane, and tmux is not installed"; exit 77; }
host_zelstrip=$(realpath "$1")
shift
args=("$@")
launcher=$(realpath "${args[-1]}")
exe=$(realpath "${args[-2]}")
emulator=("${args[@]:0:${#args[@]}-2}")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
support=$(cd "$(dirname "$0")/../support" && pwd)

work=$(mktemp -d)
socket="$work/tmux"  # tmux's socket goes with the folder
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "explorer_test: $*" >&2
  echo "--- screen:" >&2
  screen >&2
  exit 1
}

mkdir "$work/lab results"
cp "$examples/RUN1.ZEL" "$work/lab results/cell42_cycle0007.ZEL"
cp "$launcher" "$work/explorer.exe"
cp "$launcher" "$work/launch.exe"
# Wine shows the host's root as drive Z:.
dropped="Z:${work//\//\\}\\lab results\\cell42_cycle0007.ZEL"
zelstrip_exe="Z:${exe//\//\\}"

screen() { tmux -S "$socket" capture-pane -p -t run 2>/dev/null; }
# Runs COMMAND... every tenth of a second until it succeeds, for up to a minute.
within_a_minute() {
  local i
  for ((i = 0; i < 600; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
shows() { screen | grep -qF -- "$1"; }
# Waits for `text` on the screen.
wait_for() { within_a_minute shows "$1"; }
wait_for_status() { within_a_minute test -s "$work/status"; }
# Waits for the pane's terminal to leave line mode: wine's console takes it
# only after the prompt shows, and keys typed sooner are echoed and edited by
# the terminal.
out_of_line_mode() { stty -a -F "$1" 2>/dev/null | grep -q -- '-icanon'; }
wait_for_raw() { within_a_minute out_of_line_mode "$(tmux -S "$socket" display-message -p -t run '#{pane_tty}')"; }
# Types keys once the console reads them.
type_keys() {
  wait_for_raw || fail "the console never took the keyboard"
  tmux -S "$socket" send-keys -t run "$@"
}

# Starts LAUNCHER in a fresh pane; its exit status lands in $work/status.
start() {
  rm -f "$work/status"
  tmux -S "$socket" kill-server 2>/dev/null
  printf -v command '%q ' "${emulator[@]}" "$work/$1" "$zelstrip_exe" "$dropped"
  printf 'cd %q || exit\n%s\necho $? >status\nsleep 600\n' "$work" "$command" >"$work/pane.sh"
  # The pane's shell is sh, whatever login shell the user has (nologin, say).
  echo 'set -g default-shell /bin/sh' >"$work/tmux.conf"
  # A busy machine can keep a new server from starting at the first try.
  local try
  for try in 1 2 3 4 5; do
    TERM=xterm LC_ALL=C.UTF-8 SHELL=/bin/sh tmux -S "$socket" -f "$work/tmux.conf" new-session -d -s run -x 80 -y 25 \
      "sh $(printf %q "$work/pane.sh")" 2>"$work/tmux.err" && return 0
    sleep 1
  done
  fail "tmux could not start: $(cat "$work/tmux.err")"
}

prn="$work/lab results/cell42_cycle0007.PRN"
# The host build's summary of the same file at skip factor 10: its last row.
mkdir "$work/host"
cp "$examples/RUN1.ZEL" "$work/host/"
# In a session of its own, so that no dots reach a terminal this runs at.
summary=$(cd "$work/host" && setsid --wait "$host_zelstrip" RUN1 10 </dev/null | tr '\r' '\n' | sed '/^$/d' | tail -n 1)
[ -n "$summary" ] || fail "the host build $host_zelstrip gave no summary"
# Texts of src/texts.h as the screen shows them: without line ends or the
# blanks that end a row.
text_of() { "$support/program-text.sh" "$1" | tr -d '\r\n' | sed 's/ *$//'; }
prompt=$(text_of kSkipPrompt) || fail "no skip factor prompt in src/texts.h"
hold=$(text_of kHoldWindow) || fail "no line that asks for a key in src/texts.h"

start explorer.exe
wait_for "$prompt" || fail "started by explorer.exe: no skip factor prompt"
type_keys 10 Enter
wait_for "$hold" || fail "started by explorer.exe: no line asking for a key"
screen | grep -qF "$summary" || fail "started by explorer.exe: no summary"
[ -s "$prn" ] || fail "started by explorer.exe: no raw-data file beside the dropped file"
sleep 1
[ ! -e "$work/status" ] || fail "started by explorer.exe: the run ended without a key"
type_keys q
wait_for_status || fail "started by explorer.exe: a key did not end the run"
[ "$(cat "$work/status")" = 0 ] || fail "started by explorer.exe: exit status $(cat "$work/status")"

rm -f "$prn"
start launch.exe
wait_for "$prompt" || fail "started by launch.exe: no skip factor prompt"
type_keys 10 Enter
wait_for_status || fail "started by launch.exe: the run did not end by itself"
[ "$(cat "$work/status")" = 0 ] || fail "started by launch.exe: exit status $(cat "$work/status")"
screen | grep -qF "$summary" || fail "started by launch.exe: no summary"
! screen | grep -qF "$hold" || fail "started by launch.exe: asked for a key"
[ -s "$prn" ] || fail "started by launch.exe: no raw-data file beside the dropped file"
echo "explorer_test: held for explorer.exe, not for launch.exe"
