#!/usr/bin/env bash
# A private D-Bus session bus (dbus-run-session) with gnome-keyring's Secret Service
# on it, its login keyring unlocked, kept in DIR so the user's own keyring is untouched.
# Leaves in DIR: bus (the DBUS_SESSION_BUS_ADDRESS to use).
set -euo pipefail
PEER_NAME=keyring
source "$(dirname "$0")/lib.sh"

peer_start() {
  local dir=$1 i
  peer_need dbus-run-session dbus-daemon
  peer_need gnome-keyring-daemon gnome-keyring
  peer_fresh_dir "$dir"
  mkdir -p "$dir/home" "$dir/data" "$dir/runtime"
  chmod 700 "$dir/runtime"
  # The inner shell announces its bus, unlocks (and so creates) the login keyring,
  # then waits; stopping the process group ends the bus and the daemon together.
  # The login keyring's password is fresh for each run; nothing needs it after the unlock.
  KEYRING_PASSWORD=$(peer_secret) HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" \
    setsid dbus-run-session -- bash -c '
      echo "$DBUS_SESSION_BUS_ADDRESS" > "$0/bus.tmp"
      password=$KEYRING_PASSWORD
      unset KEYRING_PASSWORD
      printf "%s" "$password" | gnome-keyring-daemon --unlock --components=secrets >"$0/daemon.env" 2>"$0/daemon.log"
      gnome-keyring-daemon --start --components=secrets >>"$0/daemon.env" 2>>"$0/daemon.log"
      mv "$0/bus.tmp" "$0/bus"
      exec sleep infinity
    ' "$dir" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for ((i = 0; i < 200; i++)); do
    [[ -s "$dir/bus" ]] && break
    sleep 0.1
  done
  [[ -s "$dir/bus" ]] || peer_fail "the session bus did not come up; log: $(cat "$dir/log" "$dir/daemon.log" 2>/dev/null | tail -5)"
  for ((i = 0; i < 100; i++)); do
    if DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus") dbus-send --session --print-reply \
        --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  peer_fail "the Secret Service does not answer; log: $(tail -5 "$dir/daemon.log")"
}

peer_main "$@"
