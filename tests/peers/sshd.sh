#!/usr/bin/env bash
# OpenSSH sshd on a free loopback port, with generated ed25519 and ECDSA host keys.
# Logins: key (client_key), certificate (cert_key with cert_key-cert.pub, signed by the CA
# that TrustedUserCAKeys names) and, on this server only, password, for the user in
# DIR/user: a test account that the script creates when it runs as root, otherwise the
# user running the tests (and then no password login).
# Leaves in DIR: port, user, client_key (private key, no passphrase), client_key.pub,
# cert_key, cert_key.pub, cert_key-cert.pub, cert_id, host_key.pub (ed25519),
# host_key_ecdsa.pub, known_hosts (lines for the loopback address), and, as root,
# password_user and password. Without root, no_password_login says why. Tests may append
# public key lines to DIR/authorized_keys_added (sshd reads it at every login, after the
# keys of client_key).
set -euo pipefail
PEER_NAME=${PEER_NAME:-sshd}
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accounts.sh"

# As root, logins go to a test account of this server folder, with a plain shell (a
# session needs one; nothing in the runner's own shell start-up slows the tests) and a
# home folder of its own, where the files that sshd reads as that account live. Only the
# sshd server (and a server that sets PEER_OFFERS_PASSWORD=1) offers the account's
# password to the tests. Without root, the login user
# is the one running the tests, with no password login. Prints the login user.
sshd_test_account() {
  local dir=$1 name password
  if [[ $(id -u) -ne 0 ]]; then
    echo "password login needs the test server to run as root (it creates a test account)" \
      >"$dir/no_password_login"
    id -un
    return 0
  fi
  name=$(account_name "$PEER_NAME" "$dir")
  password=$(account_make "$name" "$dir" /bin/sh)
  echo "$name" >"$dir/account"
  if [[ "$PEER_NAME" == sshd || "${PEER_OFFERS_PASSWORD:-}" == 1 ]]; then
    echo "$name" >"$dir/password_user"
    echo "$password" >"$dir/password"
    chmod 600 "$dir/password"
  else
    echo "password login is set up on the sshd test server only" >"$dir/no_password_login"
  fi
  echo "$name"
}

# Every SSH session of the tests opens a terminal. sshd, when it does not run as root,
# can give one only if the terminals that this account opens already belong to group tty
# or the account may hand them to it (devpts mounted with gid=5, as Debian does by
# default); otherwise it ends the connection. Prints why not, or nothing.
sshd_terminal_problem() {
  /usr/bin/python3 - <<'PY'
import grp, os
try:
    tty = grp.getgrnam("tty").gr_gid
except KeyError:
    raise SystemExit(0)
leader, follower = os.openpty()
gid = os.fstat(follower).st_gid
if gid != tty and tty not in os.getgroups():
    print(f"a terminal for SSH sessions needs root here: terminals on this machine are made in group {gid},"
          " and only root may hand them to group tty (/dev/pts is mounted without gid=5)")
PY
}

# sshd_launch DIR PORT: starts sshd in the background on PORT (see peer_serve).
sshd_launch() {
  local dir=$1 port=$2
  sed -i "s/^Port .*/Port $port/" "$dir/sshd_config"
  setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

sshd_start() {
  local dir=$1 port user keys added problem
  peer_need /usr/sbin/sshd openssh-server
  peer_need ssh-keygen openssh-client
  peer_fresh_dir "$dir"
  if [[ $(id -u) -ne 0 ]]; then
    problem=$(sshd_terminal_problem)
    [[ -z "$problem" ]] || peer_unavailable "$dir" "$problem"
  fi
  user=$(sshd_test_account "$dir")
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" -C corvanthel-test-host
  ssh-keygen -q -t ecdsa -b 256 -N '' -f "$dir/host_key_ecdsa" -C corvanthel-test-host
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" -C corvanthel-test-client
  ssh-keygen -q -t ed25519 -N '' -f "$dir/ca" -C corvanthel-test-ca
  ssh-keygen -q -t ed25519 -N '' -f "$dir/cert_key" -C corvanthel-test-cert
  echo corvanthel-cert-id >"$dir/cert_id"
  ssh-keygen -q -s "$dir/ca" -I corvanthel-cert-id -n "$user" -V -5m:+1d "$dir/cert_key.pub"
  # sshd reads the keys file as the login account, which may not be able to enter this
  # folder (a build tree under a home folder of mode 0700): the test account keeps it in
  # its own home.
  # The tests' own keys go to a second file beside it, reached from DIR through a link.
  if [[ "$user" != "$(id -un)" ]]; then
    keys=$(getent passwd "$user" | cut -d: -f6)/authorized_keys
    added=$(getent passwd "$user" | cut -d: -f6)/authorized_keys_added
    : >"$added"
    chmod 600 "$added"
    chown "$user:" "$added"
    ln -s "$added" "$dir/authorized_keys_added"
  else
    keys=$dir/authorized_keys
    added=$dir/authorized_keys_added
    : >"$added"
    chmod 600 "$added"
  fi
  install -m 600 "$dir/client_key.pub" "$keys"
  [[ "$user" == "$(id -un)" ]] || chown "$user:" "$keys"
  # Privilege separation needs this folder when sshd runs as root.
  [[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
  cat >"$dir/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port 22
HostKey $dir/host_key
HostKey $dir/host_key_ecdsa
PidFile $dir/sshd.pid
AuthorizedKeysFile $keys $added
TrustedUserCAKeys $dir/ca.pub
StrictModes no
UsePAM no
PermitRootLogin yes
PubkeyAuthentication yes
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
AllowTcpForwarding yes
GatewayPorts no
PermitTunnel no
X11Forwarding no
PrintMotd no
LogLevel VERBOSE
MaxStartups 100
MaxSessions 100
Subsystem sftp internal-sftp
AcceptEnv LANG LC_*
SetEnv CORVANTHEL_TEST_SERVER=$PEER_NAME
CFG
  [[ -n "${SSHD_EXTRA_CONFIG:-}" ]] && printf '%s\n' "$SSHD_EXTRA_CONFIG" >>"$dir/sshd_config"
  /usr/sbin/sshd -t -f "$dir/sshd_config" || peer_fail "the generated configuration is refused"
  peer_serve "$dir" sshd_launch 1
  port=${PEER_PORTS[0]}
  [[ ! -f "$dir/account" ]] || account_hold "$user" "$(cat "$dir/pid")"
  echo "$port" >"$dir/port"
  echo "$user" >"$dir/user"
  {
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")"
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key_ecdsa.pub")"
  } >"$dir/known_hosts"
}

peer_start() { sshd_start "$@"; }

# Stopping also removes the test account the server's folder names.
sshd_main() {
  if [[ "${1:-}" == stop && -f "${2:-}/account" ]]; then
    peer_stop "$2"
    account_remove "$(cat "$2/account")"
    rm -f "$2/account"
    return 0
  fi
  peer_main "$@"
}

[[ "${BASH_SOURCE[0]}" != "$0" ]] || sshd_main "$@"
