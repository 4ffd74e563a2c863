#!/usr/bin/env bash
# Makes the Debian package of Corvanthel (`make deb`) in the build folder given, a tree of
# its own: Debian's compiler flags (hardening included), the prefix /usr, Debian's libssh
# (a package cannot depend on the patched build in /opt), no tests. CPack packages what
# `cmake --install` installs, dpkg-shlibdeps computes the dependencies from what the program
# links, and lintian checks the package: an error fails. The package is left at the top of
# the tree, to install with `sudo apt install ./corvanthel_VERSION_ARCH.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
for need in dpkg-buildflags:dpkg-dev dpkg-shlibdeps:dpkg-dev strip:binutils lintian:lintian; do
  command -v "${need%%:*}" >/dev/null ||
    { echo "'${need%%:*}' is missing; install the Debian package '${need##*:}'" >&2; exit 1; }
done

# The flags Debian builds its packages with, without the debugging information that the
# package strips anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /'; }
cppflags=$(flags CPPFLAGS)
export CFLAGS="$(flags CFLAGS) $cppflags" CXXFLAGS="$(flags CXXFLAGS) $cppflags"
export LDFLAGS=$(flags LDFLAGS)

cmake -G Ninja -Wno-dev -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANTHEL_TESTS=OFF -DCORVANTHEL_PACKAGE=ON -DCORVANTHEL_PATCHED_LIBSSH=OFF
cmake --build "$build" -j "${JOBS:-$(nproc)}"
rm -f "$build"/corvanthel_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/corvanthel_*.deb)
[[ -f ${debs[0]} ]] || { echo "CPack made no package in $build" >&2; exit 1; }
deb=${debs[0]}
echo "build-deb: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"
echo "build-deb: Depends: $(dpkg-deb -f "$deb" Depends)"
lintian --fail-on error --tag-display-limit 0 "$deb"
rm -f corvanthel_*.deb
cp "$deb" .
echo "build-deb: $(basename "$deb"), checked by lintian"
