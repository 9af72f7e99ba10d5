#!/usr/bin/env bash
# The shell completions of completions/ do what they say: the first argument
# completes results files (names ending .ZEL in any letter case, and
# folders) and -, the second offers no file. bash's is driven through its
# completion function; zsh's in an interactive zsh in tmux, Tab pressed;
# fish's through `complete -C`. A shell that is not installed is skipped
# with the reason; so is zsh without tmux.
#
#   tests/packaging/check-completions.sh COMPLETIONS_DIR
set -uo pipefail
dir=$(cd "${1:?usage: check-completions.sh COMPLETIONS_DIR}" && pwd)
work=$(mktemp -d)
# tmux's socket, in a folder of its own, out of the way of what is completed.
socket=$(mktemp -d)/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work" "${socket%/tmux}"' EXIT
cd "$work" || exit
mkdir data "my runs"
touch RUN1.ZEL run2.zel Run3.Zel notes.txt ru-notes.txt RUN1.PRN data/X.ZEL "my runs/A B.ZEL"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect SHELL WHAT GOT WANT
expect() {
  if [ "$3" = "$4" ]; then echo "ok: $1: $2"; else fail "$1: $2: got [$3], want [$4]"; fi
}

# bash: the function complete -p names, called as readline would.
bash_complete() {  # WORD... (the last is the one completed)
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    function=$(complete -p zelstrip | sed -E "s/.*-F ([^ ]+).*/\1/")
    "$function" zelstrip "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd "|" -' bash "$dir/zelstrip.bash" "$@"
}
expect bash "results files and folders" "$(bash_complete zelstrip '')" "RUN1.ZEL|Run3.Zel|data|my runs|run2.zel"
expect bash "a beginning, any letter case of .ZEL" "$(bash_complete zelstrip R)" "RUN1.ZEL|Run3.Zel"
expect bash "inside a folder" "$(bash_complete zelstrip data/)" "data/X.ZEL"
expect bash "a folder with a blank" "$(bash_complete zelstrip 'my runs/')" "my runs/A B.ZEL"
expect bash "the filter form and the options" "$(bash_complete zelstrip -)" "-|--help|--version|-h"
expect bash "no file for the skip factor" "$(bash_complete zelstrip RUN1.ZEL '')" ""

# fish: its own completer, as it is asked on the command line.
if command -v fish >/dev/null; then
  fish_complete() {
    fish --no-config -c "source $dir/zelstrip.fish; complete -C '$1'" | cut -f1 | sort | paste -sd "|" -
  }
  expect fish "results files and folders" "$(fish_complete 'zelstrip ')" "-|RUN1.ZEL|Run3.Zel|data/|my runs/|run2.zel"
  expect fish "a beginning, any letter case of .ZEL" "$(fish_complete 'zelstrip R')" "RUN1.ZEL|Run3.Zel"
  expect fish "inside a folder" "$(fish_complete 'zelstrip data/')" "data/X.ZEL"
  expect fish "no file for the skip factor" "$(fish_complete 'zelstrip RUN1.ZEL ')" "1|10|2"
else
  echo "skipped: fish's completion: fish is not installed (Debian: fish)"
fi

# zsh: an interactive zsh in tmux, the completion system started on the
# completions folder; Tab pressed after each beginning. zsh tells when it
# is ready: its prompt hook signals the tmux channel "prompt", and Tab's
# widget, once it has completed and redrawn the line, writes the line to a
# file and signals "completed".
if command -v zsh >/dev/null && command -v tmux >/dev/null; then
  tm() { tmux -S "$socket" "$@"; }
  screen() { tm capture-pane -p -t z 2>/dev/null | sed -e 's/[[:space:]]*$//' | grep -v '^$'; }
  # Waits for zsh's signal on CHANNEL, for half a minute at the most.
  signalled() { timeout 30 tmux -S "$socket" wait-for "$1" || fail "zsh gave no signal on $1"; }
  # The startup file is in place before zsh starts (without one zsh offers
  # a new user its setup menu).
  {
    printf 'fpath=(%q $fpath)\nautoload -U compinit\ncompinit -u -D\nPS1="> "\n' "$dir"
    printf 'precmd() { tmux -S %q wait-for -S prompt; }\n' "$socket"
    printf 'complete-and-tell() { zle complete-word; zle -R; print -r -- "$BUFFER" >%q; tmux -S %q wait-for -S completed; }\n' \
      "$work/line" "$socket"
    printf 'zle -N complete-and-tell\nbindkey "^I" complete-and-tell\n'
  } >"$work/.zshrc"
  # tmux starts the pane through its default shell: sh, whatever login
  # shell the user has (nologin, say).
  echo 'set -g default-shell /bin/sh' >"$work/tmux.conf"
  SHELL=/bin/sh tm -f "$work/tmux.conf" new-session -d -s z -x 100 -y 20 \
    "env -i PATH=$PATH HOME=$work TERM=xterm LC_ALL=C.UTF-8 ZDOTDIR=$work zsh -i" ||
    fail "tmux could not start"
  zsh_line() {  # BEGINNING: the line after Tab
    tm send-keys -t z C-u "$1" Tab
    signalled completed
    cat "$work/line"
  }
  # Waits, half a minute at the most, for the listing on the screen to show
  # COUNT of the names NAMES matches (a grep -E pattern); prints those shown.
  # zsh may signal before tmux has drawn all it wrote, so this looks again at
  # each output of the pane, which a tmux control client reports a line each
  # from the moment it is attached (its answer to the attach ends "%end").
  listed() {  # NAMES COUNT
    local shown line='' deadline=$((SECONDS + 30))
    coproc control { tm -C attach-session -t z 2>&1; }
    until [[ $line == %end* || $line == %error* ]]; do
      IFS= read -r -t 30 line <&"${control[0]}" || break
    done
    until shown=$(screen | grep -o -E "$1" | sort -u) && [ "$(printf '%s' "$shown" | grep -c .)" -ge "$2" ]; do
      [ "$SECONDS" -lt "$deadline" ] || break
      IFS= read -r -t "$((deadline - SECONDS))" _ <&"${control[0]}" || break
    done
    printf '%s\n' "$shown" | paste -sd "|" -
  }
  signalled prompt  # zsh has started
  expect zsh "a unique beginning" "$(zsh_line 'zelstrip ru')" "zelstrip run2.zel "
  expect zsh "inside a folder" "$(zsh_line 'zelstrip data/')" "zelstrip data/X.ZEL "
  expect zsh "a folder with a blank" "$(zsh_line 'zelstrip my')" 'zelstrip my\ runs/'
  expect zsh "no file for the skip factor" "$(zsh_line 'zelstrip RUN1.ZEL ')" "zelstrip RUN1.ZEL "
  expect zsh "no file listed for the skip factor" "$(screen | grep -c -E 'notes\.txt|run2\.zel')" "0"
  zsh_line 'zelstrip R' >/dev/null
  expect zsh "a beginning, listed in any letter case of .ZEL" \
    "$(listed 'RUN1\.ZEL|Run3\.Zel|RUN1\.PRN|notes\.txt' 2)" "RUN1.ZEL|Run3.Zel"
else
  echo "skipped: zsh's completion: it needs zsh and tmux (Debian: zsh, tmux)"
fi

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "check-completions: the completions complete results files, and no file for the skip factor"
