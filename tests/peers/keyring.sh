#!/usr/bin/env bash
# A private D-Bus session bus (dbus-run-session) with gnome-keyring's Secret Service
# on it, its login keyring unlocked, kept in DIR so the user's own keyring is untouched.
# Leaves in DIR: bus (the DBUS_SESSION_BUS_ADDRESS to use).
set -euo pipefail
PEER_NAME=keyring
source "$(dirname "$0")/lib.sh"

# keyring_ask DIR METHOD ARGS...: one call to the Secret Service, given a second to
# answer. A bus left to itself waits minutes for a daemon it starts on demand.
keyring_ask() {
  local dir=$1
  shift
  DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus") dbus-send --session --print-reply --reply-timeout=1000 \
    --dest=org.freedesktop.secrets "$@" 2>&1
}

keyring_log() { cat "$1/log" "$1/daemon.log" 2>/dev/null | tail -5; }

peer_start() {
  local dir=$1 runtime deadline
  peer_need dbus-run-session dbus-daemon
  peer_need gnome-keyring-daemon gnome-keyring
  peer_fresh_dir "$dir"
  mkdir -p "$dir/home" "$dir/data"
  # The daemons find each other through a socket in the runtime folder.
  runtime=$(peer_short_dir "$dir")
  # The inner shell announces its bus, unlocks (and so creates) the login keyring,
  # then waits; stopping the process group ends the bus and the daemon together.
  # The login keyring's password is fresh for each run; nothing needs it after the unlock.
  KEYRING_PASSWORD=$(peer_secret) HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$runtime" \
    setsid dbus-run-session -- bash -c '
      echo "$DBUS_SESSION_BUS_ADDRESS" > "$0/bus.tmp"
      password=$KEYRING_PASSWORD
      unset KEYRING_PASSWORD
      printf "%s" "$password" | timeout 20 gnome-keyring-daemon --unlock --components=secrets >"$0/daemon.env" 2>"$0/daemon.log"
      timeout 20 gnome-keyring-daemon --start --components=secrets >>"$0/daemon.env" 2>>"$0/daemon.log"
      mv "$0/bus.tmp" "$0/bus"
      exec sleep infinity
    ' "$dir" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  deadline=$((SECONDS + 45))
  while [[ ! -s "$dir/bus" && $SECONDS -lt $deadline ]] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; do
    sleep 0.1
  done
  [[ -s "$dir/bus" ]] || peer_fail "the session bus and its keyring daemon did not come up; log: $(keyring_log "$dir")"
  [[ -S "$runtime/keyring/control" ]] ||
    peer_fail "the keyring daemon has no control socket in $runtime; log: $(keyring_log "$dir")"
  until keyring_ask "$dir" /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping >/dev/null; do
    [[ $SECONDS -lt $deadline ]] || peer_fail "the Secret Service does not answer; log: $(keyring_log "$dir")"
    sleep 0.1
  done
  # A locked keyring would ask for its password on a screen that is not there.
  keyring_ask "$dir" /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked | grep -q 'boolean false' ||
    peer_fail "the login keyring is not unlocked; log: $(keyring_log "$dir")"
}

peer_main "$@"
