#!/usr/bin/env bash
# OpenSSH sshd on a free loopback port, with key login (and password login for the
# test user when one is set up) for the user running the tests.
# Leaves in DIR: port, user, client_key (private key, no passphrase), client_key.pub,
# host_key.pub, known_hosts (a line for the loopback address).
set -euo pipefail
PEER_NAME=sshd
source "$(dirname "$0")/lib.sh"

peer_start() {
  local dir=$1 port user
  peer_need /usr/sbin/sshd openssh-server
  peer_need ssh-keygen openssh-client
  peer_fresh_dir "$dir"
  user=$(id -un)
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" -C corvanthel-test-host
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" -C corvanthel-test-client
  cp "$dir/client_key.pub" "$dir/authorized_keys"
  chmod 600 "$dir/authorized_keys"
  port=$(peer_free_port)
  # Privilege separation needs this folder when sshd runs as root.
  [[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
  cat >"$dir/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin yes
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding yes
GatewayPorts no
PermitTunnel no
X11Forwarding no
PrintMotd no
LogLevel VERBOSE
Subsystem sftp internal-sftp
AcceptEnv LANG LC_*
CFG
  [[ -n "${SSHD_EXTRA_CONFIG:-}" ]] && printf '%s\n' "$SSHD_EXTRA_CONFIG" >>"$dir/sshd_config"
  /usr/sbin/sshd -t -f "$dir/sshd_config" || peer_fail "the generated configuration is refused"
  setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  peer_wait_port "$port" 20 || peer_fail "did not answer on port $port; log: $(tail -5 "$dir/log")"
  echo "$port" >"$dir/port"
  echo "$user" >"$dir/user"
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
}

peer_main "$@"
