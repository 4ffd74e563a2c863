#!/usr/bin/env bash
# Fails when the application or any other program of a build folder (the tests, the
# benchmarks) defines a function that the C library exports. Such a definition comes
# before the C library's in the dynamic linker's lookup, so every library of the process
# would call it instead of the real one.
#   check-no-libc-functions.sh BUILD_DIR APP_BINARY
set -euo pipefail
. "$(dirname "$0")/programs.sh"
build=$1
app=$2
mapfile -t programs < <(build_programs "$build")
require_app "$app" "${programs[@]}"
# The C library the application is loaded with.
libc=$(ldd "$app" | awk '$1 == "libc.so.6" { print $3 }')
if [[ ! -f "$libc" ]]; then
  echo "cannot find the C library (libc.so.6) that $app loads" >&2
  exit 1
fi

# Global functions (T), weak ones (W) and indirect ones (i, as memcpy is), without the
# symbol version the dynamic table appends.
functions() { awk '$2 ~ /^[TWi]$/ { sub(/@.*/, "", $3); print $3 }' | sort -u; }

libc_functions=$(nm -D --defined-only "$libc" | functions)

checked=0
failed=0
for f in "${programs[@]}"; do
  # The dynamic table is what other libraries bind to; the full table also shows a
  # definition that only the program's own code would call.
  own=$(comm -12 <({ nm -D --defined-only "$f" 2>/dev/null; nm -g --defined-only "$f" 2>/dev/null; } | functions) \
    <(echo "$libc_functions") | tr '\n' ' ')
  checked=$((checked + 1))
  if [[ -n "$own" ]]; then
    echo "${f#"$build"/} defines C library functions: $own"
    failed=1
  fi
done
echo "checked $checked programs of $build against $libc"
exit $failed
