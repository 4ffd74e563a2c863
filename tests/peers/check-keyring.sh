#!/usr/bin/env bash
# The keyring test server stores, finds and clears a secret on its own bus.
set -euo pipefail
export DBUS_SESSION_BUS_ADDRESS=$(cat "$CORVANTHEL_PEERS/keyring/bus")
attr=(harness-check "$$")
printf 's3cret' | secret-tool store --label='harness check' "${attr[@]}"
[[ "$(secret-tool lookup "${attr[@]}")" == s3cret ]] || { echo "lookup failed"; exit 1; }
secret-tool clear "${attr[@]}"
if secret-tool lookup "${attr[@]}" >/dev/null 2>&1; then
  echo "the cleared secret is still there"
  exit 1
fi
echo ok
