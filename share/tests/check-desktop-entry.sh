#!/usr/bin/env bash
# The desktop entry as desktop-file-validate reads it: it prints nothing, not even a hint
# (two main categories, say, list the program twice in some menus). Then what the
# validator does not know: the program it starts, the class its windows carry and its
# icon's name are ours, and it names one main category.
#   check-desktop-entry.sh ENTRY
set -euo pipefail
entry=$1
command -v desktop-file-validate >/dev/null ||
  { echo "'desktop-file-validate' is missing; install the Debian package 'desktop-file-utils'" >&2; exit 1; }
[[ -f $entry ]] || { echo "no desktop entry at $entry" >&2; exit 1; }

status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=1
[[ -z $report ]] || { echo "$report"; status=1; }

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
[[ $categories == "Network;RemoteAccess;" ]] ||
  { echo "Categories are '$categories', expected the one main category Network with RemoteAccess" >&2; status=1; }
exit $status
