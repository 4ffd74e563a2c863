#!/usr/bin/env bash
# Runs every benchmark program of a build folder; each prints one line per figure,
# "NAME: ours X, reference Y, ratio R" against a measured reference, or
# "NAME: ours X, limit Y, ratio R" against a fixed limit. A program that fails (a side
# that measured nothing, a server that did not start) is reported and fails the run.
set -uo pipefail
build=${1:-build-bench}
export CORVANTHEL_SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
status=0
found=0
while IFS= read -r bench; do
  found=1
  "$bench" || { echo "$(basename "$bench"): failed" >&2; status=1; }
done < <(find "$build" -type f -name 'bench_*' -perm -u+x | sort)
[[ $found -eq 1 ]] || echo "no benchmarks are built yet"
exit $status
