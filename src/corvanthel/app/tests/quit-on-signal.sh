#!/usr/bin/env bash
# quit-on-signal.sh APP: the application binary, on the X server this runs under, ended by
# SIGTERM, SIGINT and SIGHUP in turn (a logout, Ctrl+C in its terminal, the terminal
# closed). Each must quit as the menu does: the event loop ends and main() returns 0 -
# a process ended where it stood shows 128 + the signal instead - well within the bound.
set -uo pipefail
app=$1
command -v xdotool >/dev/null || { echo "'xdotool' is missing; install the Debian package 'xdotool'" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for sig in TERM INT HUP; do
  home=$work/$sig
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    QT_FORCE_STDERR_LOGGING=1 "$app" 2>"$home/stderr" &
  pid=$!
  # The signal is sent once the window is up and the event loop runs.
  if ! timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null; then
    echo "SIG$sig: the window never showed"; kill -KILL "$pid" 2>/dev/null; failed=1; continue
  fi
  sleep 0.5
  began=$(date +%s%N)
  kill -s "$sig" "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "SIG$sig: still running 10 s after the signal"; kill -KILL "$pid"; failed=1
  fi
  wait "$pid"
  status=$?
  took=$((($(date +%s%N) - began) / 1000000))
  if [[ $status -ne 0 ]]; then
    echo "SIG$sig: ended with status $status, not by the quit (0)"; cat "$home/stderr"; failed=1
  else
    echo "SIG$sig: quit in ${took} ms"
  fi
done
exit $failed
