#!/usr/bin/env bash
# busybox's telnetd on a free loopback port, running the system's login program, so that
# clients see a real "login:" prompt, echo and a shell. It needs root (login and the test
# account); otherwise the server is unavailable and its tests are skipped.
# Leaves in DIR: port, password_user, password.
set -euo pipefail
PEER_NAME=telnetd
PEER_OFFERS_PASSWORD=1
source "$(dirname "$0")/sshd.sh"

telnetd_start() {
  local dir=$1 port user
  peer_need busybox busybox-static
  busybox telnetd --help >/dev/null 2>&1 || peer_fail "this busybox has no telnetd; install busybox-static"
  peer_fresh_dir "$dir"
  peer_need_root "$dir" "it runs /bin/login for a test account"
  peer_need /bin/login login
  user=$(sshd_test_account "$dir")
  : >"$dir/issue"
  peer_serve "$dir" telnetd_launch 1
  port=${PEER_PORTS[0]}
  account_hold "$user" "$(cat "$dir/pid")"
  echo "$port" >"$dir/port"
}

# telnetd_launch DIR PORT: starts telnetd in the background on PORT (see peer_serve).
telnetd_launch() {
  local dir=$1 port=$2
  setsid busybox telnetd -F -b "127.0.0.1:$port" -f "$dir/issue" -l /bin/login >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

peer_start() { telnetd_start "$@"; }

sshd_main "$@"
