#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb) with Qt's X11 platform, keeping its
# screenshots in the folder given first.
set -euo pipefail
out=$1
shift
for need in xvfb-run:xvfb import:imagemagick; do
  command -v "${need%%:*}" >/dev/null ||
    { echo "'${need%%:*}' is missing; install the Debian package '${need##*:}'" >&2; exit 1; }
done
mkdir -p "$out"
export CORVANTHEL_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb
# Under the sanitizer build: what the X11 platform plugin's libraries keep is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan-xcb.supp"
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
