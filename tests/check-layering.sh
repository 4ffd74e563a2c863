#!/usr/bin/env bash
# The tree's one layout rule, checked:
# - every folder under src/ is named in lower case with words joined by "-";
# - the libraries form layers in the order below, and the application's folders form
#   layers of their own above all of them: a folder includes only folders below it, so
#   the composition root in corvanthel/app/ is the only one that sees every other;
# - every folder's headers declare only its own namespace, corvanthel::<folder> with "-"
#   as "_" (tests/layering/check_namespaces.py), forward declarations aside.
# A folder's tests, benchmarks and demo programs are programs of their own that may drive
# the whole application; its library sources may not reach above it. Fails with every
# folder, include and header that breaks the rule.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../src"

# library layers, bottom first; the application (corvanthel/) sits above them all
libraries=(base vault-core vault-format vault-store bcrypt ssh-engine ftp-engine s3-engine
  file-transfer terminal-view platform)
# the application's folders (a folder may include folders of a lower level)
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
declare -A library_level=([corvanthel]=${#libraries[@]})
for i in "${!libraries[@]}"; do library_level[${libraries[$i]}]=$i; done

status=0
fail() { echo "$1"; status=1; }

# The includes of a folder's own sources (its tests, benchmarks and demos left out), as
# "file:line:#include "folder/" for each include of a folder under src/.
includes_of() {
  grep -rnoE '#include "[a-z0-9-]+/([a-z0-9-]+/)?' "$1" --include=*.h --include=*.cpp \
    --exclude-dir=tests --exclude-dir=bench --exclude-dir=demo || true
}

while IFS= read -r dir; do
  [[ "$(basename "$dir")" =~ ^[a-z0-9]+(-[a-z0-9]+)*$ ]] ||
    fail "src/$dir: a folder's name is lower case, words joined by -"
done < <(find . -mindepth 1 -type d -printf '%P\n')

for dir in */; do
  dir=${dir%/}
  if [[ -z "${library_level[$dir]:-}" ]]; then
    fail "src/$dir has no layer: add it to $(basename "$0")"
    continue
  fi
  [[ "$dir" == corvanthel ]] && continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's|#include "([a-z0-9-]+)/.*|\1|' <<<"$text")
    [[ "$target" == "$dir" ]] && continue
    if [[ -z "${library_level[$target]:-}" || ${library_level[$target]} -ge ${library_level[$dir]} ]]; then
      fail "src/$file:$line: $dir (layer ${library_level[$dir]}) includes $target (layer ${library_level[$target]:-none})"
    fi
  done < <(includes_of "$dir")
done

cd corvanthel
for dir in */; do
  dir=${dir%/}
  if [[ -z "${level[$dir]:-}" ]]; then
    fail "src/corvanthel/$dir has no layer: add it to $(basename "$0")"
    continue
  fi
  while IFS=: read -r file line text; do
    [[ "$text" == '#include "corvanthel/'* ]] || continue
    target=$(sed -E 's|#include "corvanthel/([a-z-]+)/.*|\1|' <<<"$text")
    [[ "$target" == "$dir" ]] && continue
    if [[ -z "${level[$target]:-}" || ${level[$target]} -ge ${level[$dir]} ]]; then
      fail "src/corvanthel/$file:$line: $dir (layer ${level[$dir]}) includes $target (layer ${level[$target]:-none})"
    fi
  done < <(includes_of "$dir")
done
cd ..

python3 "$here/layering/check_namespaces.py" . || status=1
if [[ $status -eq 0 ]]; then
  echo "every folder is named alike, includes only the folders below it and declares its own namespace"
fi
exit $status
