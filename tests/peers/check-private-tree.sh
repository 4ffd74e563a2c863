#!/usr/bin/env bash
# The sshd test server works from a build tree that no other account may enter (a clone
# in root's home folder, or in a home folder of mode 0700): its test account logs in by
# key. A test account that an interrupted run left behind is removed when the next
# server starts, and stopping the server removes its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: the test accounts of the sshd server need root; run the tests as root to include this"
  exit 77
fi
parent=$(mktemp -d)
chmod 700 "$parent"
cleanup() {
  bash "$here/sshd.sh" stop "$parent/tree/peers/sshd" >/dev/null 2>&1 || true
  bash "$here/sshd.sh" stop "$parent/left/sshd" >/dev/null 2>&1 || true
  rm -rf "$parent"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

# A run that is killed: its server and folder vanish, its account stays.
left=$parent/left/sshd
bash "$here/sshd.sh" start "$left" >/dev/null
left_account=$(cat "$left/account")
kill -KILL -- "-$(cat "$left/pid")"
rm -rf "$parent/left"
getent passwd "$left_account" >/dev/null || fail "the account of the killed run is already gone"

dir=$parent/tree/peers/sshd
bash "$here/sshd.sh" start "$dir" >/dev/null
account=$(cat "$dir/account")
! getent passwd "$left_account" >/dev/null || fail "the account $left_account of the killed run is still there"
[[ "$(stat -c %a "$parent")" == 700 ]] || fail "the tree's parent folder is not 0700 any more"
[[ "$(cat "$dir/user")" == "$account" && "$account" != root ]] || fail "the login is not the test account"

opts=(-o BatchMode=yes -o UserKnownHostsFile="$dir/known_hosts" -o StrictHostKeyChecking=yes
      -o IdentitiesOnly=yes -F /dev/null -p "$(cat "$dir/port")")
out=$(ssh "${opts[@]}" -i "$dir/client_key" "$account@127.0.0.1" 'id -un' 2>"$parent/ssh.err") ||
  fail "key login failed: $(cat "$parent/ssh.err"); server log: $(tail -5 "$dir/log")"
[[ "$out" == "$account" ]] || fail "logged in as '$out', not $account"

bash "$here/sshd.sh" stop "$dir"
! getent passwd "$account" >/dev/null || fail "stopping the server left the account $account"
echo ok
