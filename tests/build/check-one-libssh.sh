#!/usr/bin/env bash
# Fails when a program of a build folder would load a libssh other than the one CMake
# chose (the patched build or Debian's own), or two of them (another libssh, or its gcrypt
# flavour, pulled in by another library beside ours): the application must load the chosen
# one, and every program that loads a libssh must load only that one.
#   check-one-libssh.sh BUILD_DIR APP_BINARY LIBSSH_FILE
set -euo pipefail
. "$(dirname "$0")/programs.sh"
build=$1
app=$2
chosen=$(readlink -f "$3")
[[ -f $chosen ]] || { echo "the chosen libssh $3 does not exist" >&2; exit 1; }

mapfile -t programs < <(build_programs "$build")
require_app "$app" "${programs[@]}"

# The files a program loads as libssh, each by its real path (the stock one is reached
# both through /lib and /usr/lib, and through the libssh.so link of its -dev package).
loaded_libssh() {
  ldd "$1" | awk '$1 ~ /^libssh(-gcrypt)?\.so/ { print $3 }' | while read -r f; do
    readlink -f "$f" 2>/dev/null || echo "$f"
  done
}

failed=0
linking=0
for f in "${programs[@]}"; do
  loaded=$(loaded_libssh "$f")
  [[ -n "$loaded" ]] || continue
  linking=$((linking + 1))
  if [[ "$loaded" != "$chosen" ]]; then
    echo "${f#"$build"/} loads: $(tr '\n' ' ' <<<"$loaded")(only $chosen is wanted)"
    failed=1
  fi
done
if [[ "$(loaded_libssh "$app")" != "$chosen" ]]; then
  echo "the application does not load $chosen" >&2
  failed=1
fi
echo "$linking programs of $build load a libssh"
[[ $failed -eq 1 ]] || echo "each loads only $chosen"
exit $failed
