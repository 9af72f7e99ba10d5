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
socket=  # each run's tmux server has a socket of its own in $work
# The control client goes first: tmux 3.3 can hold a server that is told to
# end until its control clients have had all output of the panes, which
# never comes of a dead pane's last output.
stop_tmux() {
  [ -n "$socket" ] || return 0
  kill "$control_pid" 2>/dev/null
  wait "$control_pid"
  tmux -S "$socket" kill-server 2>/dev/null
}
cleanup() {
  stop_tmux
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
shows() { screen | grep -qF -- "$1"; }
# Waits, for up to a minute, for `text` on the screen: it looks again at each
# output of the pane, which tmux's control client reports as it comes, and
# stops when the pane's command has ended without it.
wait_for() {
  local deadline=$((SECONDS + 60))
  until shows "$1"; do
    ! ended && [ "$SECONDS" -lt "$deadline" ] || return 1
    IFS= read -r -t "$((deadline - SECONDS))" _ <&"${control[0]}" || return 1
  done
}
# Waits, for up to a minute, for the pane's command to end: the pane script
# then names the pane "exited STATUS", which tmux takes in order with all the
# command wrote, and the hook signals the channel (even before the wait
# begins). The script then stays, as tmux 3.3 drops what a pane wrote last
# when its process ends before tmux has read it (and at times misses the end
# of a pane's process), so the pane and its screen stay until the server goes.
wait_for_end() { timeout 60 tmux -S "$socket" wait-for ended; }
title() { tmux -S "$socket" display-message -p -t run '#{pane_title}'; }
ended() { [[ $(title) == "exited "* ]]; }
status() { local t; t=$(title) && echo "${t#exited }"; }
type_keys() { tmux -S "$socket" send-keys -t run "$@"; }

# Starts LAUNCHER in a fresh pane, which stays when its command ends, on a
# tmux server of its own.
start() {
  stop_tmux
  socket="$work/tmux-$1"
  printf -v command '%q ' "${emulator[@]}" "$work/$1" "$zelstrip_exe" "$dropped"
  # The terminal is out of line mode before wine's console starts, so that
  # the terminal neither echoes nor edits keys typed before the console
  # takes it over.
  {
    printf 'stty -icanon -echo -icrnl\ncd %q || exit\n%s\n' "$work" "$command"
    # The command's status names the pane (see wait_for_end).
    cat <<'END'
s=$?
printf '\033]2;exited %d\033\\' "$s"
exec sleep infinity
END
  } >"$work/pane.sh"
  # The pane's shell is sh, whatever login shell the user has (nologin, say).
  cat >"$work/tmux.conf" <<'END'
set -g default-shell /bin/sh
set-hook -g pane-title-changed "if -F '#{m:exited *,#{pane_title}}' 'wait-for -S ended'"
END
  # A busy machine can keep a new server from starting at the first try.
  local tries=0
  until TERM=xterm LC_ALL=C.UTF-8 SHELL=/bin/sh tmux -S "$socket" -f "$work/tmux.conf" \
    new-session -d -s run -x 80 -y 25 "sh $(printf %q "$work/pane.sh")" 2>"$work/tmux.err"; do
    tries=$((tries + 1))
    [ "$tries" -lt 5 ] || fail "tmux could not start: $(cat "$work/tmux.err")"
  done
  # A control client reports each output of the pane, a line each, from the
  # moment it is attached: its first line answers the attach.
  coproc control { exec tmux -S "$socket" -C attach-session -t run 2>&1; }
  # shellcheck disable=SC2154 # coproc sets control_PID
  control_pid=$control_PID
  IFS= read -r -t 60 _ <&"${control[0]}" || fail "tmux's control client did not attach"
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
# The case itself: a run that did not hold would end within this second.
sleep 1
! ended || fail "started by explorer.exe: the run ended without a key"
type_keys q
wait_for_end || fail "started by explorer.exe: a key did not end the run"
[ "$(status)" = 0 ] || fail "started by explorer.exe: exit status $(status)"

rm -f "$prn"
start launch.exe
wait_for "$prompt" || fail "started by launch.exe: no skip factor prompt"
type_keys 10 Enter
wait_for_end || fail "started by launch.exe: the run did not end by itself"
[ "$(status)" = 0 ] || fail "started by launch.exe: exit status $(status)"
screen | grep -qF "$summary" || fail "started by launch.exe: no summary"
! screen | grep -qF "$hold" || fail "started by launch.exe: asked for a key"
[ -s "$prn" ] || fail "started by launch.exe: no raw-data file beside the dropped file"
echo "explorer_test: held for explorer.exe, not for launch.exe"
