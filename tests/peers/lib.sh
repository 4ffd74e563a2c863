# Shared by the test-server scripts. Each script is called as
#   NAME.sh start DIR   - configure in DIR, start, wait until it answers, record its pid
#   NAME.sh stop DIR    - stop the process recorded in DIR/pid
# and leaves what clients need (port, address, credentials) as small files in DIR.
# A server that cannot run here leaves DIR/unavailable instead (see peer_unavailable).

peer_fail() {
  echo "test server ${PEER_NAME:-?}: $*" >&2
  exit 1
}

# peer_need PROGRAM PACKAGE: fails with what to install when PROGRAM is missing.
peer_need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [[ -x "$1" ]] && return 0
  [[ -e "$1" ]] && peer_fail "'$1' is installed but account $(id -un) may not run it"
  peer_fail "'$1' is missing; install the Debian package '$2' (scripts/install-deps.sh does)"
}

# peer_unavailable DIR REASON: this server cannot run here. Leaves the reason in
# DIR/unavailable, where the tests that need the server find it and report themselves
# skipped, and exits with the code that ctest counts as skipped. CI runs as root and
# must run every test, so there it fails instead.
PEER_SKIP_CODE=77
peer_unavailable() {
  [[ "${CI:-}" != true && "${CI:-}" != 1 ]] || peer_fail "$2 (CI must run every test)"
  mkdir -p "$1"
  echo "$2" >"$1/unavailable"
  echo "test server ${PEER_NAME:-?} is not available here: $2"
  exit $PEER_SKIP_CODE
}

# peer_need_root DIR WHY: run as any other account, the server is unavailable: it needs
# root, for the reason WHY.
peer_need_root() {
  [[ $(id -u) -eq 0 ]] && return 0
  peer_unavailable "$1" "needs root: $2; run the tests as root to include it"
}

# peer_secret: a fresh random password of letters and digits.
peer_secret() {
  head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-24
}

# peer_free_ports COUNT: prints COUNT distinct TCP ports on 127.0.0.1 that nothing
# listens on now. Another process may take one before the server binds it, so servers
# are started through peer_serve, which then tries others.
peer_free_ports() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

# peer_serve DIR LAUNCH COUNT [SECONDS]: starts a server on COUNT fresh ports.
# `LAUNCH DIR PORT...` starts it in the background as a process group of its own
# (setsid) and writes the group's pid to DIR/pid; the group must end when the server
# cannot bind. Returns once the group itself listens on every port, with the ports in
# PEER_PORTS. A server that lost a port to another process is stopped and started again
# on other ports.
peer_serve() {
  local dir=$1 launch=$2 count=$3 seconds=${4:-20} attempt status
  for ((attempt = 1; attempt <= 10; attempt++)); do
    read -r -a PEER_PORTS <<<"$(peer_free_ports "$count")"
    "$launch" "$dir" "${PEER_PORTS[@]}"
    status=0
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/listening.py" "$(cat "$dir/pid")" "$seconds" \
      "${PEER_PORTS[@]}" || status=$?
    case $status in
      0) return 0 ;;
      2) peer_stop "$dir" ;;
      *) peer_fail "did not listen on ${PEER_PORTS[*]} within $seconds s; log: $(tail -5 "$dir/log" 2>/dev/null)" ;;
    esac
  done
  peer_fail "lost every port it tried to another process; log: $(tail -5 "$dir/log" 2>/dev/null)"
}

# peer_fresh_dir DIR: an empty folder only the owner can enter.
peer_fresh_dir() {
  rm -rf "$1"
  mkdir -p "$1"
  chmod 700 "$1"
}

# peer_short_dir DIR: prints a fresh folder for the sockets and runtime files of the
# server in DIR, only the owner can enter, under /tmp whatever DIR's path: the path of a
# Unix socket may not pass 107 bytes, and a build tree in a deep clone passes that.
# DIR/short records it; peer_stop removes it.
peer_short_dir() {
  local short
  short=$(mktemp -d /tmp/cvt.XXXXXX) || peer_fail "could not make a folder in /tmp"
  chmod 700 "$short"
  echo "$short" >"$1/short"
  echo "$short"
}

# peer_drop_short_dir DIR: removes the folder peer_short_dir made for DIR, if any.
peer_drop_short_dir() {
  local short
  [[ -f "$1/short" ]] || return 0
  short=$(cat "$1/short")
  # Only ever a folder that peer_short_dir made.
  [[ "$short" =~ ^/tmp/cvt\.[A-Za-z0-9]{6}$ ]] && rm -rf "$short"
  rm -f "$1/short"
}

# peer_stop DIR: stops the recorded process (and its process group), waits for it and
# removes its short folder.
peer_stop() {
  local dir=$1 pid i
  [[ -f "$dir/pid" ]] || { peer_drop_short_dir "$dir"; return 0; }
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
  peer_drop_short_dir "$dir"
}

# peer_main "$@": dispatches start and stop to peer_start DIR / peer_stop DIR.
peer_main() {
  local verb=${1:-} dir=${2:-}
  [[ -n "$dir" ]] || peer_fail "usage: $0 start|stop DIR"
  case "$verb" in
    start)
      peer_stop "$dir"
      rm -f "$dir/unavailable"
      peer_start "$dir"
      ;;
    stop) peer_stop "$dir" ;;
    *) peer_fail "usage: $0 start|stop DIR" ;;
  esac
}
