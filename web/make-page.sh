#!/usr/bin/env bash
# Makes the page: installs its npm libraries into web/node_modules when
# they are missing or older than web/package-lock.json (npm ci, with npm's
# cache in the build tree), then bundles it with web/build.mjs.
#
#   web/make-page.sh NODE WASM REDUCE_WASM HTML [NPM]
#
# NPM, when given, is the npm to use (none is looked for on PATH then).
#
# Where the libraries cannot be had (no npm, or the registry cannot be
# reached) the page is left out: HTML is removed, the reason goes to standard
# output and into HTML's folder as page-skipped.txt, which the page's tests
# show when they skip, and the script succeeds, so that every other suite
# still builds and runs. Under CI (CI set in the environment) that is an
# error instead: CI never passes without the page.
set -uo pipefail
node=$1 wasm=$2 reduce=$3 html=$4 npm=${5:-}
web=$(cd "$(dirname "$0")" && pwd)
out_dir=$(dirname "$html")
skipped=$out_dir/page-skipped.txt

under_ci() { case ${CI:-} in '' | false | 0) return 1 ;; *) return 0 ;; esac; }

leave_out() {
  local reason="the page is not built: $1. $2"
  rm -f "$html"
  if under_ci; then
    echo "make-page: error: $reason" >&2
    exit 1
  fi
  printf '%s\n' "$reason" >"$skipped"
  echo "make-page: $reason"
  exit 0
}

stamp=$web/node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ "$web/package-lock.json" -nt "$stamp" ] || [ "$web/package.json" -nt "$stamp" ]; then
  [ -n "$npm" ] || npm=$(command -v npm) || npm=
  [ -n "$npm" ] && [ -x "$npm" ] || leave_out "npm is not installed" "Install it (Debian: npm) and build again."
  registry=$("$npm" config get registry 2>/dev/null) || registry="the npm registry"
  echo "make-page: installing the page's libraries (npm ci) from $registry"
  # A few short tries, so that a machine without a network knows at once.
  if ! log=$("$npm" ci --prefix "$web" --cache "$out_dir/npm-cache" --no-audit --no-fund --loglevel=error \
               --fetch-retries=1 --fetch-retry-mintimeout=1000 --fetch-retry-maxtimeout=5000 \
               --fetch-timeout=60000 2>&1); then
    why=$(printf '%s\n' "$log" | grep -m 1 'reason: ' || printf '%s\n' "$log" | grep -m 1 -E '(npm error|npm ERR!) code' ||
            printf '%s\n' "$log" | tail -n 1)
    why=${why#npm error } why=${why#npm ERR! }
    leave_out "npm ci could not install its libraries from the npm registry ($registry): $why" \
      "Once the registry can be reached, build again, or install them by hand: npm ci --prefix web."
  fi
fi
rm -f "$skipped"
exec "$node" "$web/build.mjs" --wasm "$wasm" --reduce "$reduce" --out "$html"
