#!/usr/bin/env bash
# Dropbear on a free loopback port: a second SSH server implementation for the engine's
# logins, shells and commands. It runs as root, logging in the same kind of test account
# as sshd.sh (dropbear reads the keys from the account's own ~/.ssh/authorized_keys and
# checks passwords against the system's); without root the server is unavailable and its
# tests are skipped.
# Leaves in DIR: port, user, password_user, password, client_key (no passphrase),
# client_key.pub, host_key.pub (ed25519) and known_hosts, and authorized_keys: a link to
# the account's keys file, to which tests may append the public lines of keys they make.
set -euo pipefail
PEER_NAME=dropbear
PEER_OFFERS_PASSWORD=1
source "$(dirname "$0")/sshd.sh"

dropbear_start() {
  local dir=$1 port user home
  peer_need /usr/sbin/dropbear dropbear-bin
  peer_need dropbearkey dropbear-bin
  peer_need ssh-keygen openssh-client
  peer_fresh_dir "$dir"
  peer_need_root "$dir" "it logs in a test account"
  user=$(sshd_test_account "$dir")
  dropbearkey -t ed25519 -f "$dir/host_key" >/dev/null 2>&1 || peer_fail "dropbearkey could not make a host key"
  dropbearkey -y -f "$dir/host_key" | grep '^ssh-' >"$dir/host_key.pub"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" -C corvanthel-test-client
  home=$(getent passwd "$user" | cut -d: -f6)
  [[ -d "$home" ]] || peer_fail "the test account $user has no home folder"
  install -d -m 700 -o "$user" "$home/.ssh"
  install -m 600 -o "$user" "$dir/client_key.pub" "$home/.ssh/authorized_keys"
  ln -s "$home/.ssh/authorized_keys" "$dir/authorized_keys"
  peer_serve "$dir" dropbear_launch 1
  port=${PEER_PORTS[0]}
  account_hold "$user" "$(cat "$dir/pid")"
  echo "$port" >"$dir/port"
  echo "$user" >"$dir/user"
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
}

# dropbear_launch DIR PORT: starts dropbear in the background on PORT (see peer_serve).
dropbear_launch() {
  local dir=$1 port=$2
  setsid /usr/sbin/dropbear -F -E -m -p "127.0.0.1:$port" -r "$dir/host_key" -P "$dir/dropbear.pid" \
    >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

peer_start() { dropbear_start "$@"; }

sshd_main "$@"
