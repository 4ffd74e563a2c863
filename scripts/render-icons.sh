#!/usr/bin/env bash
# Renders the application's icon (share/icons/hicolor/scalable) at every size of the hicolor
# theme, for the tree to keep beside it: run it after changing the picture. Needs
# rsvg-convert (the Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../share/icons/hicolor"
command -v rsvg-convert >/dev/null ||
  { echo "'rsvg-convert' is missing; install the Debian package 'librsvg2-bin'" >&2; exit 1; }
for svg in scalable/apps/*.svg; do
  name=$(basename "$svg" .svg)
  for size in 16 22 24 32 48 64 128 256 512; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/apps/$name.png"
  done
done
