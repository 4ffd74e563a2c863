#!/usr/bin/env bash
# The sshd test server lets the running user in with the key it left, and only with it.
set -euo pipefail
dir=$CORVANTHEL_PEERS/sshd
opts=(-o BatchMode=yes -o UserKnownHostsFile="$dir/known_hosts" -o StrictHostKeyChecking=yes
      -o IdentitiesOnly=yes -F /dev/null -p "$(cat "$dir/port")")
out=$(ssh "${opts[@]}" -i "$dir/client_key" "$(cat "$dir/user")@127.0.0.1" echo logged-in)
[[ "$out" == logged-in ]] || { echo "unexpected output: $out"; exit 1; }
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
ssh-keygen -q -t ed25519 -N '' -f "$other/k"
if ssh "${opts[@]}" -i "$other/k" "$(cat "$dir/user")@127.0.0.1" true 2>/dev/null; then
  echo "a key that is not authorised logged in"
  exit 1
fi
echo ok
