#!/usr/bin/env bash
# The test servers that talk over Unix sockets work from a build tree 200 characters
# deep, far past the length a socket's path may have, in a parent folder that no other
# account may enter; stopping one leaves nothing of it in /tmp. A server whose daemon
# does not come up fails at once, with the daemon's own words.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
parent=$(mktemp -d)
chmod 700 "$parent"
tree=$parent
while ((${#tree} < 200)); do tree+=/deep-build-tree-folder; done
tree=${tree:0:200}
cleanup() {
  bash "$here/keyring.sh" stop "$tree/peers/keyring" >/dev/null 2>&1 || true
  bash "$here/keyring.sh" stop "$tree/peers/broken" >/dev/null 2>&1 || true
  rm -rf "$parent"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

dir=$tree/peers/keyring
bash "$here/keyring.sh" start "$dir" >/dev/null || fail "the keyring did not start from $tree"
short=$(cat "$dir/short")
control=$short/keyring/control
[[ -S "$control" && ${#control} -lt 108 ]] || fail "no control socket at a short path ($control)"
[[ "$(stat -c %a "$short")" == 700 ]] || fail "$short may be entered by other accounts"
out=$(CORVANTHEL_PEERS=$tree/peers timeout 60 bash "$here/check-keyring.sh" 2>&1) ||
  fail "the keyring does not keep secrets: $out; log: $(tail -5 "$dir/daemon.log")"
bash "$here/keyring.sh" stop "$dir"
[[ ! -e "$short" ]] || fail "stopping the keyring left $short"

# A keyring daemon that gives up at once.
fake=$parent/bin
mkdir -p "$fake"
printf '#!/bin/sh\necho "fake keyring daemon gives up" >&2\nexit 1\n' >"$fake/gnome-keyring-daemon"
chmod 755 "$fake/gnome-keyring-daemon"
broken=$tree/peers/broken
if out=$(PATH=$fake:$PATH bash "$here/keyring.sh" start "$broken" 2>&1); then
  fail "a keyring whose daemon gave up was said to run"
fi
[[ "$out" == *"fake keyring daemon gives up"* ]] || fail "the failure does not show the daemon's log: $out"
short=$(cat "$broken/short")
bash "$here/keyring.sh" stop "$broken"
[[ ! -e "$short" ]] || fail "stopping the failed keyring left $short"
echo ok
