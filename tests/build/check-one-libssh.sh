#!/usr/bin/env bash
# Fails when a program of a build folder would load a libssh other than the patched one
# in PREFIX, or two of them (the system's libssh, or its gcrypt flavour, pulled in by
# another library beside ours): the application must link ours, and every program that
# loads a libssh must load only ours.
#   check-one-libssh.sh BUILD_DIR APP_BINARY PREFIX
set -euo pipefail
. "$(dirname "$0")/programs.sh"
build=$1
app=$2
prefix=$3

mapfile -t programs < <(build_programs "$build")
require_app "$app" "${programs[@]}"

failed=0
linking=0
for f in "${programs[@]}"; do
  loaded=$(ldd "$f" | awk '$1 ~ /^libssh(-gcrypt)?\.so/ { print $3 }')
  [[ -n "$loaded" ]] || continue
  linking=$((linking + 1))
  if [[ "$loaded" != "$prefix/lib/"* || $(wc -l <<<"$loaded") -ne 1 ]]; then
    echo "${f#"$build"/} loads: $(tr '\n' ' ' <<<"$loaded")(only $prefix/lib/libssh.so.4 is wanted)"
    failed=1
  fi
done
app_libs=$(ldd "$app")
if ! grep -q "=> $prefix/lib/libssh.so.4 " <<<"$app_libs"; then
  echo "the application does not load $prefix/lib/libssh.so.4" >&2
  failed=1
fi
echo "$linking programs of $build load a libssh"
exit $failed
