#!/usr/bin/env bash
# Starts the application from a build folder.
set -euo pipefail
build=${1:-build}
app="$build/src/corvanthel/corvanthel"
if [[ ! -x "$app" ]]; then
  echo "Corvanthel: $app is missing; build first (make build)." >&2
  exit 1
fi
exec "$app"
