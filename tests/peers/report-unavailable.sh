#!/usr/bin/env bash
# report-unavailable.sh PEER_ROOT: after a test run, one line for each test server that
# could not run here, with why; the tests that need it were reported as skipped.
root=$1
for f in "$root"/*/unavailable; do
  [[ -f "$f" ]] || continue
  echo "skipped: the tests that need test server '$(basename "$(dirname "$f")")': $(cat "$f")"
done
exit 0
