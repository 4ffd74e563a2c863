#!/usr/bin/env bash
# `cmake --install` of a build folder into a private DESTDIR under the prefix /usr, as the
# Debian package is made: exactly the program, its desktop entry, its icon at every size
# of the hicolor theme and its AppStream file, under Debian's paths; each PNG the size its
# folder names; the entry names the installed program and icon.
#   check-install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
id=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null

expected=(usr/bin/corvanthel
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg")
sizes=(16 22 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done

status=0
listed=$(cd "$dest" && find . -type f -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $listed != "$wanted" ]]; then
  echo "the installed files differ from those expected (< expected, > installed):" >&2
  diff <(echo "$wanted") <(echo "$listed") >&2 || true
  status=1
fi

[[ -x $dest/usr/bin/corvanthel ]] || { echo "usr/bin/corvanthel is not executable" >&2; status=1; }
# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in "${sizes[@]}"; do
  png=$dest/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [[ -f $png ]] || continue
  got=$(png_size "$png")
  [[ $got == "${size}x${size}" ]] || { echo "$id.png in ${size}x${size} is $got" >&2; status=1; }
done
entry=$dest/usr/share/applications/$id.desktop
if [[ -f $entry ]]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [[ -x $dest/usr/bin/$exec_name ]] || { echo "the entry starts '$exec_name', not an installed program" >&2; status=1; }
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ -f $dest/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] ||
    { echo "the entry's icon '$icon' is not installed" >&2; status=1; }
fi
exit $status
