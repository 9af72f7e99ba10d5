# bash completion for zelstrip(1): the first argument is a results file (a
# name ending .ZEL in any letter case, or a folder on the way to one), or
# - for the filter form; the second, the skip factor, offers no files.
_zelstrip() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  case $COMP_CWORD in
    1)
      if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '- -h --help --version' -- "$cur")
        return
      fi
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -X '!*.[zZ][eE][lL]' -- "$cur"; compgen -d -- "$cur")
      ;;
    *)
      # The skip factor, 1 to 65535: nothing to offer.
      ;;
  esac
}
complete -F _zelstrip zelstrip
