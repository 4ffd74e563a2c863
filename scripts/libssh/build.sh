#!/usr/bin/env bash
# Builds the libssh the SSH engine links when it can: Debian's source package of the
# libssh the machine's archive offers as current (the newest libssh-4 version installed or
# installable), checked against its line in source.pins, with read-size.patch applied,
# installed into one folder (/opt/corvanthel-libssh unless given). Never an older
# revision: when the archive does not serve that source, or source.pins has no line for
# it, nothing is built, any other build in the folder is removed and the stock libssh is
# used.
#   build.sh --current [PREFIX] - exits 0 when PREFIX is what this machine should have:
#                                 the patched build of the current libssh, or the note
#                                 that its source was not served (any account may ask)
#   build.sh [PREFIX]           - builds and installs it (as root)
# Only the library is built: no tests, examples or documentation of libssh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

check_only=0
if [[ "${1:-}" == "--current" ]]; then
  check_only=1
  shift
fi
prefix=${1:-/opt/corvanthel-libssh}
stamp=$prefix/corvanthel-build

# The newest libssh-4 the machine has or would install: a build of any older source would
# bring back what Debian's later revisions fixed.
wanted=""
for v in $(apt-cache policy libssh-4 2>/dev/null | awk '$1 == "Installed:" || $1 == "Candidate:" { print $2 }'); do
  [[ $v == "(none)" ]] && continue
  if [[ -z $wanted ]] || dpkg --compare-versions "$v" gt "$wanted"; then wanted=$v; fi
done
if [[ -z $wanted ]]; then
  echo "libssh: the archive offers no libssh-4 package" >&2
  exit 1
fi
read -r dsc_sha orig_sha < <(awk -v v="$wanted" '$1 == v { print $2, $3 }' "$here/source.pins") || true

# What the installed build must match: the version, the pins, the patch and this recipe.
# CMake (cmake/PatchedLibssh.cmake) asks --current before it links the build.
key=$(cat "$here/source.pins" "$here/read-size.patch" "$here/build.sh" | sha256sum | cut -d' ' -f1)
if grep -qx "key=$key" "$stamp" 2>/dev/null && grep -qx "version=$wanted" "$stamp" 2>/dev/null; then
  if grep -qx "built=patched" "$stamp" && [[ -f "$prefix/lib/libssh.so.4" ]]; then exit 0; fi
  if grep -qx "built=none" "$stamp" && [[ ! -e "$prefix/lib" ]]; then exit 0; fi
fi
# Without a pin for the current version nothing can be built: current once nothing is left.
if [[ -z ${dsc_sha:-} && ! -e $prefix ]]; then
  [[ $check_only -eq 1 ]] || echo "libssh: no pin for libssh $wanted in source.pins; the stock libssh is used (its reads stay at 4 KiB)"
  exit 0
fi
[[ $check_only -eq 0 ]] || exit 1
if [[ $(id -u) -ne 0 ]]; then
  echo "libssh: building into $prefix needs root" >&2
  exit 1
fi

# What the folder holds is not the build of the current libssh: it goes before anything
# is tried, so that no program links an older libssh, whatever happens below.
rm -rf "$prefix" "$prefix.new"

# The stock libssh stays in use; the note keeps install-deps.sh from trying again until
# the version, the pins or the recipe change.
use_stock() {
  echo "libssh: $1; the stock libssh $wanted is used (its reads stay at 4 KiB)"
  mkdir -p "$prefix"
  printf 'key=%s\nversion=%s\nbuilt=none\n' "$key" "$wanted" >"$stamp"
  chmod -R a+rX "$prefix"
  exit 0
}
if [[ -z ${dsc_sha:-} ]]; then
  echo "libssh: no pin for libssh $wanted in source.pins; the stock libssh is used (its reads stay at 4 KiB)"
  exit 0
fi

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# The source packages come from the archive the machine already installs from: a deb-src
# entry beside each of its deb entries for this release, written only when the machine
# has no source entries of its own.
add_source_entries() {
  local dir=/etc/apt/sources.list.d
  local sources=() lists=()
  for f in "$dir"/*.sources; do
    [[ -f $f && $f != "$dir/corvanthel-deb-src.sources" ]] && sources+=("$f")
  done
  for f in /etc/apt/sources.list "$dir"/*.list; do
    [[ -f $f && $f != "$dir/corvanthel-deb-src.list" ]] && lists+=("$f")
  done
  if [[ ${#sources[@]} -gt 0 ]]; then
    awk -v RS= -v release="$codename" '
      {
        n = split($0, line, "\n"); types = 0; suites = 0; off = 0
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^Types:/ && (" " substr(line[i], 7) " ") ~ /[ \t]deb[ \t]/) types = i
          if (line[i] ~ /^Suites:/ && (substr(line[i], 8) " ") ~ ("[ \t]" release "[- \t]")) suites = 1
          if (line[i] ~ /^Enabled:[ \t]*no/) off = 1
        }
        if (!types || !suites || off) next
        line[types] = "Types: deb-src"
        for (i = 1; i <= n; i++) print line[i]
        print ""
      }' "${sources[@]}" >"$dir/corvanthel-deb-src.sources"
  fi
  if [[ ${#lists[@]} -gt 0 ]]; then
    awk -v release="$codename" '
      $1 == "deb" {
        for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /=/ && $i !~ /\]$/) break
        if ($(i + 1) == release || index($(i + 1), release "-") == 1) { $1 = "deb-src"; print }
      }' "${lists[@]}" >"$dir/corvanthel-deb-src.list"
  fi
  apt-get update -qq
}

if ! apt-cache showsrc libssh 2>/dev/null | grep '^Version: ' >/dev/null; then
  echo "libssh: adding deb-src entries for the machine's own archive"
  add_source_entries
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# apt fetches as its own account where it can write the folder.
id _apt >/dev/null 2>&1 && chown _apt "$work"

if ! (cd "$work" && apt-get source --download-only -qq "libssh=$wanted" >/dev/null 2>&1); then
  use_stock "the archive does not serve the source of libssh $wanted"
fi
chosen=$wanted

dsc=$work/libssh_$chosen.dsc
orig=$(ls "$work"/libssh_*.orig.tar.*z 2>/dev/null | head -n 1)
if ! echo "$dsc_sha  $dsc" | sha256sum --quiet -c - || ! echo "$orig_sha  $orig" | sha256sum --quiet -c -; then
  echo "libssh: the source package of $chosen does not match its checksums in source.pins" >&2
  exit 1
fi
echo "libssh: building $chosen with read-size.patch into $prefix"
# dpkg-source checks every file against the .dsc; the archive's signature on it was
# checked by apt through the signed index.
dpkg-source --no-copy -x "$dsc" "$work/src" >"$work/unpack.log" 2>&1 || { cat "$work/unpack.log" >&2; exit 1; }
patch --batch --forward --quiet -p1 -d "$work/src" <"$here/read-size.patch"

# Debian's own compiler and linker flags (hardening included), as its package builds.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1
cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$cflags" "${launcher[@]}" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags -Wl,-z,defs" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF -DCLIENT_TESTING=OFF -DSERVER_TESTING=OFF \
  -DWITH_GSSAPI=OFF -DWITH_NACL=OFF -DBUILD_STATIC_LIB=OFF >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "${JOBS:-$(nproc)}" >"$work/build.log" || { tail -40 "$work/build.log" >&2; exit 1; }

# Installed beside and then moved into place, so that a build that stops half-way leaves
# no half-installed library.
stage=$prefix.new
rm -rf "$stage"
DESTDIR=$stage cmake --install "$work/build" >/dev/null
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
rm -rf "$stage"
printf 'key=%s\nversion=%s\nbuilt=patched\nsource=libssh %s\npatch=read-size.patch\n' "$key" "$chosen" "$chosen" >"$stamp"
chmod -R a+rX "$prefix"
