#!/usr/bin/env bash
# The AppStream file as appstreamcli validates it without the network: no error and no
# warning. It must describe the desktop entry of the same id, under the licences we state.
#   check-metainfo.sh METAINFO
set -euo pipefail
file=$1
command -v appstreamcli >/dev/null ||
  { echo "'appstreamcli' is missing; install the Debian package 'appstream'" >&2; exit 1; }
[[ -f $file ]] || { echo "no AppStream file at $file" >&2; exit 1; }

status=0
appstreamcli validate --no-net --no-color "$file" || status=1
id=$(basename "$file" .metainfo.xml)
contains() {
  grep -qF "$1" "$file" || { echo "$file lacks $1" >&2; status=1; }
}
contains "<id>$id</id>"
contains "<launchable type=\"desktop-id\">$id.desktop</launchable>"
contains "<metadata_license>CC0-1.0</metadata_license>"
contains "<project_license>LicenseRef-proprietary</project_license>"
contains "<description>"
exit $status
