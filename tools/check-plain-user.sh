#!/usr/bin/env bash
# Runs the README's two Quick-start commands as a user who is not root, in a
# bare environment: PATH alone, no locale, no TERM, and a HOME that does not
# exist. They run on a copy of the checked-in tree that the user owns.
#
#   tools/check-plain-user.sh [USER]     (as root; USER is nobody by default)
#
# Tests that need root (mounting a small file system) skip themselves there.
set -euo pipefail
cd "$(dirname "$0")/.."
user="${1:-nobody}"

if [ "$(id -u)" -ne 0 ] || ! command -v runuser >/dev/null || ! id "$user" >/dev/null 2>&1; then
  echo "check-plain-user: skipped: it needs root, runuser (util-linux) and a user $user"
  exit 0
fi

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$tree"
chown -R "$user" "$tree"

# ZELSTRIP_REGISTRY_ENV: what the machine needs to reach the npm registry
# (NAME=VALUE words: its certificates, a proxy), passed on as CI does.
read -r -a registry_env <<<"${ZELSTRIP_REGISTRY_ENV:-}"
as_user() {
  (cd "$tree" && runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME=/nonexistent "${registry_env[@]}" bash -c "$1")
}
as_user 'cmake -S . -B build -G Ninja && cmake --build build && ./build/zelstrip examples/RUN1 10'
as_user 'tools/run-tests.sh'
echo "check-plain-user: both Quick-start commands passed as $user"
