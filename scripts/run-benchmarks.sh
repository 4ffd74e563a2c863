#!/usr/bin/env bash
# Runs every benchmark program of a build folder; each prints one line per figure,
# "NAME: ours X, reference Y, ratio R" against a measured reference, or
# "NAME: ours X, limit Y, ratio R" against a fixed limit. A program that fails (a side
# that measured nothing, a server that did not start) is reported and fails the run.
set -uo pipefail
build=${1:-build-bench}
export CORVANTHEL_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)

# What the machine is doing as the run starts: figures taken on a busy machine, or under
# a power-saving governor, say more about the machine than about the programs.
machine_state() {
  local load governors
  load=$(cut -d' ' -f1 /proc/loadavg)
  governors=$(cat /sys/devices/system/cpu/cpu*/cpufreq/scaling_governor 2>/dev/null | sort -u | paste -sd, -)
  echo "machine: load ${load} (1 min), $(nproc) cores, CPU frequency governor ${governors:-not reported}"
  if awk -v l="$load" 'BEGIN { exit !(l > 1) }'; then
    echo "warning: the load is above 1; the figures below are not to be trusted" >&2
  fi
}
machine_state

status=0
found=0
while IFS= read -r bench; do
  found=1
  "$bench" || { echo "$(basename "$bench"): failed" >&2; status=1; }
done < <(find "$build" -type f -name 'bench_*' -perm -u+x | sort)
[[ $found -eq 1 ]] || echo "no benchmarks are built yet"
exit $status
