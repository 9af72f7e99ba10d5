#!/usr/bin/env bash
# Puts Debian 12's own Node.js 18 (packages nodejs and libnode108, and those
# of their dependencies this machine lacks) into DIR without installing it:
# the packages are fetched with apt-get download and unpacked with dpkg -x.
# DIR/node then runs that node with its libraries.
#
# Debian's node loads parts of itself (acorn, cjs-module-lexer, undici) from
# /usr/share/nodejs, a path fixed when it was built, so DIR/node runs it in a
# mount namespace of its own where the unpacked /usr/share lies over the
# machine's: unshare -m as root, unshare -rm (a user namespace) otherwise.
#
#   tools/debian-node.sh DIR
#
# Exits 0 when DIR/node runs Node 18; 77, with the reason on standard output,
# when the packages cannot be had or the namespace cannot be made.
set -uo pipefail
dir=${1:?usage: tools/debian-node.sh DIR}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
root=$dir/root

skip() { echo "skipped: $*"; exit 77; }

if [ ! -x "$dir/node" ]; then
  command -v apt-get >/dev/null && command -v apt-cache >/dev/null && command -v dpkg >/dev/null ||
    skip "Debian's Node 18 comes from apt-get download, and this machine has no apt-get or dpkg"
  # The newest 18.x of the package lists, whatever else (a newer Node from
  # another source) is installed.
  version=$(apt-cache madison nodejs 2>/dev/null | awk -F'|' '{gsub(/ /, "", $2)} $2 ~ /^18\./ {print $2; exit}')
  [ -n "$version" ] ||
    skip "no Node 18 (Debian 12's nodejs) in this machine's package lists; run apt-get update on Debian 12"
  packages=("nodejs=$version" "libnode108=$version")
  while read -r dep; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$dep" 2>/dev/null)" = installed ] || packages+=("$dep")
  done < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
             --no-enhances "libnode108=$version" 2>/dev/null | awk '$1 == "Depends:" && $2 !~ /^</ {print $2}')

  rm -rf "$dir/debs" "$root" && mkdir -p "$dir/debs"
  # As root, apt hands the download to its _apt user, who cannot write here.
  sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  if ! (cd "$dir/debs" && apt-get download -q "${sandbox[@]}" "${packages[@]}") >"$dir/download.log" 2>&1; then
    tail -n 3 "$dir/download.log"
    skip "apt-get download of ${packages[*]} failed (no network, or no package lists: apt-get update)"
  fi
  for deb in "$dir"/debs/*.deb; do
    dpkg -x "$deb" "$root" || skip "dpkg -x $deb failed"
  done
  [ -x "$root/usr/bin/node" ] || skip "the nodejs package holds no usr/bin/node"

  cat >"$dir/node" <<'EOF'
#!/bin/sh
# Debian 12's node, unpacked beside this script, with its /usr/share/nodejs.
root=$(cd "$(dirname "$0")" && pwd)/root
if [ "$(id -u)" -eq 0 ]; then ns=-m; else ns=-rm; fi
exec unshare $ns sh -c '
  mount -t overlay overlay -o "lowerdir=$0/usr/share:/usr/share" /usr/share || exit 125
  LD_LIBRARY_PATH="$0/usr/lib/$(ls "$0/usr/lib" | grep -- -linux-gnu | head -n 1)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    exec "$0/usr/bin/node" "$@"' "$root" "$@"
EOF
  chmod +x "$dir/node"
fi

got=$("$dir/node" -e 'process.stdout.write(process.version)' 2>"$dir/start.log")
case $got in
  v18.*) exit 0 ;;
  *) cat "$dir/start.log"
     skip "Debian's Node 18 does not start here: it needs a mount namespace with an overlay of /usr/share (unshare, user namespaces)" ;;
esac
