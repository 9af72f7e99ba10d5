#!/usr/bin/env bash
# Runs the commands of README.md as a newcomer would, each block on a fresh
# copy of the checked-in tree, so that they work as printed: the commands
# are the lines of the ```sh blocks of a section (its subsections
# included), nothing else.
#
#   tools/check-readme.sh quick-start [USER]   the Quick start, as USER
#       (nobody by default), in a bare environment: PATH alone (and CI,
#       where it is set), no locale, no TERM, and a HOME that does not
#       exist. Needs root and runuser; without them it runs as the caller,
#       saying so. With ZELSTRIP_QUICK_START_TREE=DIR the fresh copy is made
#       at DIR and kept, with its builds, for what runs after.
#   tools/check-readme.sh install              the Install blocks, as root:
#       each installs into this machine, is checked and is removed again.
#       `sudo` is dropped. A block for another distribution's package
#       manager (dnf, zypper) is skipped with the reason where it is missing.
#   tools/check-readme.sh print SECTION        prints the commands, a block
#       a paragraph.
#
# ZELSTRIP_REGISTRY_ENV: what the machine needs to reach the npm registry
# (NAME=VALUE words: its certificates, a proxy), passed on as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

# The ```sh blocks of the section titled $1, a blank line after each.
commands() {
  awk -v title="$1" '
    /^## / { in_section = (substr($0, 4) == title); next }
    !in_section { next }
    /^```sh$/ { in_block = 1; next }
    /^```/ { if (in_block) print ""; in_block = 0; next }
    in_block { print }
  ' README.md
}

# A copy of the checked-in tree, with the working tree's contents: in a new
# temporary folder, or at $1 with the repository too, a checkout to go on in.
fresh_tree() {
  local tree=${1:-}
  if [ -n "$tree" ]; then mkdir -p "$tree" && cp -a .git "$tree/"; else tree=$(mktemp -d); fi
  git ls-files -z | xargs -0 cp --parents -t "$tree"
  echo "$tree"
}

fail() {
  echo "check-readme: $*" >&2
  exit 1
}

read -r -a registry_env <<<"${ZELSTRIP_REGISTRY_ENV:-}"

quick_start() {
  local user=${1:-nobody} block
  block=$(commands "Quick start")
  [ -n "$block" ] || fail "README.md has no commands under Quick start"
  tree=$(fresh_tree "${ZELSTRIP_QUICK_START_TREE:-}")
  [ -n "${ZELSTRIP_QUICK_START_TREE:-}" ] || trap 'rm -rf "$tree"' EXIT
  local run=(env -i PATH=/usr/bin:/bin HOME=/nonexistent ${CI:+CI="$CI"} "${registry_env[@]}")
  if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && id "$user" >/dev/null 2>&1; then
    chown -R "$user" "$tree"
    run=(runuser -u "$user" -- "${run[@]}")
  else
    echo "check-readme: the Quick start runs as $(id -un): a plain user $user needs root and runuser (util-linux)"
    user=$(id -un)
  fi
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    echo "check-readme: Quick start, as $user: $line"
    (cd "$tree" && "${run[@]}" bash -ec "$line") || fail "Quick start: '$line' failed as $user"
    echo  # the summary ends without a line end
  done <<<"$block"
  [ -f "$tree/examples/RUN1.PRN" ] || fail "Quick start: no examples/RUN1.PRN was written"
  echo "check-readme: the Quick start commands passed as $user"
}

# Takes away what an Install block put on the machine, also when a check
# fails: the Debian package, and the files that cmake --install listed, with
# the folders of zelstrip's own.
remove_installed() {
  local tree=$1
  if dpkg-query -W -f='${db:Status-Status}' zelstrip 2>/dev/null | grep -qv '^not-installed$'; then
    apt-get remove -y zelstrip >/dev/null
  fi
  if [ -f "$tree/build/install_manifest.txt" ]; then
    local file
    while IFS= read -r file || [ -n "$file" ]; do
      rm -f "$file"
      case "$file" in */zelstrip/*) rmdir "$(dirname "$file")" 2>/dev/null || true ;; esac
    done <"$tree/build/install_manifest.txt"
  fi
}

# What each Install block left on the machine, as README tells it.
check_installed() {
  local tree=$1 block=$2
  case "$block" in
    *"apt install"*)
      # The version line of the build the package was made from.
      [ "$(/usr/bin/zelstrip --version)" = "$("$tree/build-package/zelstrip" --version)" ] ||
        fail ".deb: /usr/bin/zelstrip does not run as the build's zelstrip does"
      [ -f /usr/share/zelstrip/zelstrip.html ] || fail ".deb: no /usr/share/zelstrip/zelstrip.html"
      compgen -G "$tree/build-package/zelstrip-*.rpm" >/dev/null || fail "RPM: no .rpm was made"
      ;;
    *"cmake --install"*)
      /usr/local/bin/zelstrip --version >/dev/null || fail "cmake --install: /usr/local/bin/zelstrip does not run"
      ;;
    *"package-windows"*)
      compgen -G "$tree/build-package-windows/zelstrip-*-win64.zip" >/dev/null || fail "Windows: no zip was made"
      ;;
  esac
}

install_blocks() {
  [ "$(id -u)" -eq 0 ] || { echo "check-readme: skipped: the Install blocks install into this machine, which needs root"; exit 0; }
  if dpkg-query -W -f='${db:Status-Status}' zelstrip 2>/dev/null | grep -qv '^not-installed$' || [ -e /usr/local/bin/zelstrip ]; then
    fail "a zelstrip is installed already; it is left alone"
  fi
  local blocks block count=0
  tree=
  trap '[ -z "$tree" ] || { remove_installed "$tree"; rm -rf "$tree" "$tree.log"; }' EXIT
  blocks=$(commands Install)
  [ -n "$blocks" ] || fail "README.md has no commands under Install"
  # One block a paragraph.
  while IFS= read -r -d '' block; do
    block=$(sed '/^$/d' <<<"$block")
    [ -n "$block" ] || continue
    count=$((count + 1))
    local missing=
    for manager in dnf zypper; do
      if grep -qE "(^|sudo )$manager " <<<"$block" && ! command -v "$manager" >/dev/null; then missing=$manager; fi
    done
    tree=$(fresh_tree)
    echo "check-readme: Install block $count:"
    sed 's/^/  /' <<<"$block"
    while IFS= read -r line; do
      if [ -n "$missing" ] && grep -qE "(^|sudo )$missing " <<<"$line"; then
        echo "check-readme: skipped: '$line': $missing is not on this machine (an RPM system's package manager)"
        continue
      fi
      (cd "$tree" && { yes || true; } | env "${registry_env[@]}" bash -ec "sudo() { \"\$@\"; }; $line") >"$tree.log" 2>&1 ||
        { tail -n 30 "$tree.log" >&2; fail "Install block $count: '$line' failed"; }
    done <<<"$block"
    check_installed "$tree" "$block"
    remove_installed "$tree"
    rm -rf "$tree" "$tree.log"
    tree=
  done < <(awk 'BEGIN { RS = ""; ORS = "\0" } { print }' <<<"$blocks")
  [ "$count" -ge 3 ] || fail "README.md has $count Install blocks, not one each for the .deb and the .rpm, cmake --install and the Windows zip"
  echo "check-readme: every Install block ran as printed"
}

case "${1:-}" in
  quick-start) quick_start "${2:-}" ;;
  install) install_blocks ;;
  print) commands "${2:?which section}" ;;
  *) echo "usage: $0 quick-start [USER] | install | print SECTION" >&2; exit 2 ;;
esac
