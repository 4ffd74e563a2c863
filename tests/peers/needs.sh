#!/usr/bin/env bash
# needs.sh PEER_ROOT PEER,PEER,... COMMAND...: runs a script test, unless a test server it
# needs cannot run here: then it prints why and exits with the code ctest counts as
# skipped.
set -euo pipefail
root=$1
IFS=, read -r -a peers <<<"$2"
shift 2
for peer in "${peers[@]}"; do
  if [[ -n "$peer" && -f "$root/$peer/unavailable" ]]; then
    echo "skipped: test server '$peer' is not available here: $(cat "$root/$peer/unavailable")"
    exit 77
  fi
done
exec "$@"
