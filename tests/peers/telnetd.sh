#!/usr/bin/env bash
# busybox's telnetd on a free loopback port, running the system's login program, so that
# clients see a real "login:" prompt, echo and a shell. It needs root (login and the test
# account); otherwise DIR/no_login says why and nothing is started.
# Leaves in DIR: port, password_user, password (or no_login).
set -euo pipefail
PEER_NAME=telnetd
PEER_OFFERS_PASSWORD=1
source "$(dirname "$0")/sshd.sh"

telnetd_start() {
  local dir=$1 port
  peer_need busybox busybox-static
  busybox telnetd --help >/dev/null 2>&1 || peer_fail "this busybox has no telnetd; install busybox-static"
  peer_fresh_dir "$dir"
  if [[ $(id -u) -ne 0 ]]; then
    echo "Telnet logins need the test server to run as root (it runs /bin/login for a test account)" >"$dir/no_login"
    return 0
  fi
  peer_need /bin/login login
  sshd_test_account "$dir" >/dev/null
  : >"$dir/issue"
  port=$(peer_free_port)
  setsid busybox telnetd -F -b 127.0.0.1 -p "$port" -f "$dir/issue" -l /bin/login >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  peer_wait_port "$port" 20 || peer_fail "did not answer on port $port; log: $(tail -5 "$dir/log")"
  echo "$port" >"$dir/port"
}

peer_start() { telnetd_start "$@"; }

sshd_main "$@"
