#!/usr/bin/env bash
# The application's folders form layers: each includes only folders below it, so the
# composition root in app/ is the only one that sees every other. A folder's tests are
# programs of their own that may drive the whole application; its library sources may not
# reach above it. Fails with every include that does.
set -euo pipefail
cd "$(dirname "$0")/../Corvanthel"

# folder level (a folder may include folders of a lower level)
declare -A level=(
  [widgets]=0
  [shell]=1 [keys]=1
  [host-routing]=2 [settings]=2 [sidebar]=2 [file-pane]=2 [editor]=2 [key-manager]=2
  [terminal]=3 [forwarding]=3 [file-routing]=3 [file-ops]=3
  [file-tab]=4
  [tabs]=5
  [host-editor]=6
  [main-window]=7
  [app]=8 [bench]=8
)

status=0
for dir in */; do
  dir=${dir%/}
  if [[ -z "${level[$dir]:-}" ]]; then
    echo "Corvanthel/$dir has no layer: add it to $(basename "$0")"
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    target=$(sed -E 's|.*#include "Corvanthel/([a-z-]+)/.*|\1|' <<<"$text")
    [[ "$target" == "$dir" ]] && continue
    if [[ -z "${level[$target]:-}" || ${level[$target]} -ge ${level[$dir]} ]]; then
      echo "$file:$line: $dir (layer ${level[$dir]}) includes $target (layer ${level[$target]:-none})"
      status=1
    fi
  done < <(grep -rnE '#include "Corvanthel/[a-z-]+/' "$dir" --include=*.h --include=*.cpp --exclude-dir=tests || true)
done
[[ $status -eq 0 ]] && echo "every folder includes only the folders below it"
exit $status
