#!/usr/bin/env bash
# The desktop entry as desktop-file-validate reads it: no error and no warning (a hint
# passes). Then what the validator does not know: the program it starts, the class its
# windows carry and its icon's name are ours.
#   check-desktop-entry.sh ENTRY
set -euo pipefail
entry=$1
command -v desktop-file-validate >/dev/null ||
  { echo "'desktop-file-validate' is missing; install the Debian package 'desktop-file-utils'" >&2; exit 1; }
[[ -f $entry ]] || { echo "no desktop entry at $entry" >&2; exit 1; }

status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=1
[[ -z $report ]] || echo "$report"
if grep -qE ': (error|warning): ' <<<"$report"; then status=1; fi

id=$(basename "$entry" .desktop)
expect() {
  local key=$1 want=$2 got
  got=$(sed -n "s/^$key=//p" "$entry")
  [[ $got == "$want" ]] || { echo "$key is '$got', expected '$want'" >&2; status=1; }
}
expect Exec corvanthel
expect Icon "$id"
# X11 names a Qt window's class after the application name.
expect StartupWMClass Corvanthel
expect Type Application
categories=$(sed -n 's/^Categories=//p' "$entry")
for want in Network System; do
  [[ ";$categories" == *";$want;"* ]] || { echo "Categories lack $want: $categories" >&2; status=1; }
done
exit $status
