# Shared by the test-server scripts. Each script is called as
#   NAME.sh start DIR   - configure in DIR, start, wait until it answers, record its pid
#   NAME.sh stop DIR    - stop the process recorded in DIR/pid
# and leaves what clients need (port, address, credentials) as small files in DIR.

peer_fail() {
  echo "test server ${PEER_NAME:-?}: $*" >&2
  exit 1
}

# peer_need PROGRAM PACKAGE: fails with what to install when PROGRAM is missing.
peer_need() {
  command -v "$1" >/dev/null 2>&1 || [[ -x "$1" ]] ||
    peer_fail "'$1' is missing; install the Debian package '$2' (scripts/install-deps.sh does)"
}

# peer_free_port: prints a TCP port on 127.0.0.1 that nothing listens on now.
peer_free_port() {
  /usr/bin/python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

# peer_wait_port PORT [SECONDS]: waits until something accepts on 127.0.0.1:PORT.
peer_wait_port() {
  local port=$1 limit=${2:-20} i
  for ((i = 0; i < limit * 10; i++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# peer_fresh_dir DIR: an empty folder only the owner can enter.
peer_fresh_dir() {
  rm -rf "$1"
  mkdir -p "$1"
  chmod 700 "$1"
}

# peer_stop DIR: stops the recorded process (and its process group) and waits for it.
peer_stop() {
  local dir=$1 pid i
  [[ -f "$dir/pid" ]] || return 0
  pid=$(cat "$dir/pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

# peer_main "$@": dispatches start and stop to peer_start DIR / peer_stop DIR.
peer_main() {
  local verb=${1:-} dir=${2:-}
  [[ -n "$dir" ]] || peer_fail "usage: $0 start|stop DIR"
  case "$verb" in
    start)
      peer_stop "$dir"
      peer_start "$dir"
      ;;
    stop) peer_stop "$dir" ;;
    *) peer_fail "usage: $0 start|stop DIR" ;;
  esac
}
