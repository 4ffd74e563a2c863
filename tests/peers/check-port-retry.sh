#!/usr/bin/env bash
# A test server whose port another process takes first is started again on another one,
# and a port that answers only counts once the server itself listens there.
set -euo pipefail
PEER_NAME=port-check
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
holder=
cleanup() {
  peer_stop "$work/server"
  [[ -z "$holder" ]] || kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }

# Another process holds the first port handed out.
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(120)' >"$work/taken" &
holder=$!
for ((i = 0; i < 100; i++)); do [[ -s "$work/taken" ]] && break; sleep 0.05; done
taken=$(cat "$work/taken")

eval "real_$(declare -f peer_free_ports)"
peer_free_ports() {
  if [[ ! -e "$work/handed" ]]; then
    touch "$work/handed"
    echo "$taken"
  else
    real_peer_free_ports "$@"
  fi
}

launch() {
  mkdir -p "$1"
  setsid /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work" "$2" \
    >"$1/log" 2>&1 </dev/null &
  echo $! >"$1/pid"
}
peer_serve "$work/server" launch 1
[[ -e "$work/handed" ]] || fail "the taken port was never tried"
[[ "${PEER_PORTS[0]}" != "$taken" ]] || fail "the server was said to listen on the port another process holds"
curl -sf "http://127.0.0.1:${PEER_PORTS[0]}/taken" >/dev/null || fail "the server does not answer on ${PEER_PORTS[0]}"
echo ok
