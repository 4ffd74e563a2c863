#!/usr/bin/env bash
# Starts the application from a build folder.
set -euo pipefail
build=${1:-build}
app="$build/Corvanthel/corvanthel"
if [[ ! -x "$app" ]]; then
  echo "Corvanthel: everything is built, but there is no application window to start yet."
  exit 0
fi
exec "$app"
