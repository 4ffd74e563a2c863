#!/usr/bin/env bash
# no-core-dumps.sh APP: the application binary, started with a core limit as high as the
# machine allows, makes itself undumpable and lowers that limit to 0 as it starts, as
# /proc shows of the running process: its core limit in /proc/PID/limits, and the owner of
# its /proc/PID files, which the kernel gives to root once a process is not dumpable.
# Run as root, the binary is started as the user nobody, so that an owner of root says
# something; run as any other user, it runs as that user.
set -uo pipefail
app=$1
pid=
work=$(mktemp -d)
trap '[[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
home=$work/home
mkdir -p "$home"
launch=()
if [[ $(id -u) -eq 0 ]]; then
  command -v setpriv >/dev/null || { echo "'setpriv' is missing; install the Debian package 'util-linux'" >&2; exit 1; }
  chown nobody:nogroup "$home"
  launch=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if ! "${launch[@]}" test -x "$app"; then
    echo "skipped: the user nobody cannot run $app (a folder on its way is closed to others)"
    exit 77
  fi
fi
# A process that would write a core file without the guard.
ulimit -S -c "$(ulimit -H -c)"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
  XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen \
  "${launch[@]}" "$app" >"$work/stderr" 2>&1 &
pid=$!
user=$(id -u nobody)
[[ $(id -u) -eq 0 ]] || user=$(id -u)

core_limit() { awk '/^Max core file size/ { print $5 " " $6 }' "/proc/$pid/limits" 2>/dev/null; }
guarded() {
  [[ $(core_limit) == "0 0" ]] && [[ $(stat -c %u "/proc/$pid/status" 2>/dev/null) == 0 ]] &&
    grep -q "^Uid:[[:space:]]*$user[[:space:]]" "/proc/$pid/status" 2>/dev/null
}
for _ in $(seq 100); do
  guarded && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the application ended before it could be looked at:"; cat "$work/stderr"; exit 1
fi
if ! guarded; then
  echo "core limit (soft, hard): $(core_limit); /proc/$pid/status owned by uid $(stat -c %u "/proc/$pid/status")"
  echo "the running application keeps a core limit or stays dumpable"
  exit 1
fi
echo "core limit 0, not dumpable"
kill -TERM "$pid"
wait "$pid"
exit 0
