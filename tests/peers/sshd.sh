#!/usr/bin/env bash
# OpenSSH sshd on a free loopback port, with generated ed25519 and ECDSA host keys.
# Logins: key (client_key), certificate (cert_key with cert_key-cert.pub, signed by the CA
# that TrustedUserCAKeys names) and, on this server only, password, for the user in
# DIR/user: a test account that the script creates when it runs as root, otherwise the
# user running the tests (and then no password login).
# Leaves in DIR: port, user, client_key (private key, no passphrase), client_key.pub,
# cert_key, cert_key.pub, cert_key-cert.pub, cert_id, host_key.pub (ed25519),
# host_key_ecdsa.pub, known_hosts (lines for the loopback address), and, as root,
# password_user and password. Without root, no_password_login says why.
# Tests that log in with keys they make themselves append the public lines to
# DIR/authorized_keys_added (sshd reads it at every login, after authorized_keys).
set -euo pipefail
PEER_NAME=${PEER_NAME:-sshd}
source "$(dirname "$0")/lib.sh"

# One account per server folder, so that test runs side by side never share a password.
sshd_account_name() { echo "cvt$(echo -n "$1" | sha1sum | cut -c1-10)"; }

# As root, logins go to a dedicated test account (with a plain shell, so that nothing in
# the runner's own shell start-up slows the tests); the sshd server (and a server that sets
# PEER_OFFERS_PASSWORD=1) also gives it a password. Prints the login user.
sshd_test_account() {
  local dir=$1 password
  local SSHD_TEST_ACCOUNT
  SSHD_TEST_ACCOUNT=$(sshd_account_name "$dir")
  if [[ $(id -u) -ne 0 ]]; then
    echo "password login needs the test server to run as root (it creates the account $SSHD_TEST_ACCOUNT)" \
      >"$dir/no_password_login"
    id -un
    return 0
  fi
  peer_need useradd passwd
  peer_need chpasswd passwd
  id "$SSHD_TEST_ACCOUNT" >/dev/null 2>&1 ||
    useradd --create-home --shell /bin/sh "$SSHD_TEST_ACCOUNT" >/dev/null 2>&1 ||
    id "$SSHD_TEST_ACCOUNT" >/dev/null 2>&1 ||
    peer_fail "could not create the test account $SSHD_TEST_ACCOUNT"
  echo "$SSHD_TEST_ACCOUNT" >"$dir/account"
  # A locked account (no password) may not log in at all, even with a key: every server
  # sets one; only the sshd server offers it to the tests.
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  echo "$SSHD_TEST_ACCOUNT:$password" | chpasswd || peer_fail "could not set the test account's password"
  if [[ "$PEER_NAME" == sshd || "${PEER_OFFERS_PASSWORD:-}" == 1 ]]; then
    echo "$SSHD_TEST_ACCOUNT" >"$dir/password_user"
    echo "$password" >"$dir/password"
    chmod 600 "$dir/password"
  else
    echo "password login is set up on the sshd test server only" >"$dir/no_password_login"
  fi
  echo "$SSHD_TEST_ACCOUNT"
}

sshd_start() {
  local dir=$1 port user
  peer_need /usr/sbin/sshd openssh-server
  peer_need ssh-keygen openssh-client
  peer_fresh_dir "$dir"
  user=$(sshd_test_account "$dir")
  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" -C corvanthel-test-host
  ssh-keygen -q -t ecdsa -b 256 -N '' -f "$dir/host_key_ecdsa" -C corvanthel-test-host
  ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key" -C corvanthel-test-client
  ssh-keygen -q -t ed25519 -N '' -f "$dir/ca" -C corvanthel-test-ca
  ssh-keygen -q -t ed25519 -N '' -f "$dir/cert_key" -C corvanthel-test-cert
  echo corvanthel-cert-id >"$dir/cert_id"
  ssh-keygen -q -s "$dir/ca" -I corvanthel-cert-id -n "$user" -V -5m:+1d "$dir/cert_key.pub"
  cp "$dir/client_key.pub" "$dir/authorized_keys"
  : >"$dir/authorized_keys_added"
  chmod 600 "$dir/authorized_keys" "$dir/authorized_keys_added"
  if [[ "$user" != "$(id -un)" ]]; then
    # sshd reads the keys file as the test account: it may pass through the folder (whose
    # secrets stay 0600) and read the two public key lists.
    chmod 711 "$dir"
    chmod 644 "$dir/authorized_keys" "$dir/authorized_keys_added"
  fi
  port=$(peer_free_port)
  # Privilege separation needs this folder when sshd runs as root.
  [[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
  cat >"$dir/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
HostKey $dir/host_key_ecdsa
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys $dir/authorized_keys_added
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
  setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  peer_wait_port "$port" 20 || peer_fail "did not answer on port $port; log: $(tail -5 "$dir/log")"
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
    userdel --remove "$(cat "$2/account")" >/dev/null 2>&1 || true
    rm -f "$2/account"
    return 0
  fi
  peer_main "$@"
}

[[ "${BASH_SOURCE[0]}" != "$0" ]] || sshd_main "$@"
