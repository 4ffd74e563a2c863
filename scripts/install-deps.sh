#!/usr/bin/env bash
# Installs what Corvanthel needs, in four sets:
#   scripts/install-deps.sh        - building and running it (`make run`): Debian packages
#                                    and the patched libssh (scripts/libssh), nothing else
#   scripts/install-deps.sh test   - that, and the test servers and tools (`make test`)
#   scripts/install-deps.sh bench  - that, and the reference programs of `make bench`
#   scripts/install-deps.sh deb    - that, and what makes and checks the Debian package
#                                    (`make deb`)
# Test servers that do not come as installable Debian packages go into
# /opt/corvanthel-peers. A server package this script installs has its system service
# disabled and stopped: the tests start servers of their own, and the machine should not
# offer SSH or FTP because its owner ran the tests.
# Only what is missing is installed, which needs root (or sudo); when nothing is missing
# any account may run it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache
  # building the patched libssh from Debian's source package, and Debian's libssh
  # that is linked when that source is not served
  dpkg-dev patch xz-utils libssh-dev
  # libraries
  libsodium-dev libsqlcipher-dev libssl-dev
  libsecret-1-dev libglib2.0-dev libcurl4-openssl-dev libexpat1-dev zlib1g-dev
  nlohmann-json3-dev libfmt-dev libicu-dev libvterm-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev ca-certificates
  # the symbols of the sidebar rows: a freedesktop icon theme and Qt's SVG icon engine
  adwaita-icon-theme libqt6svg6
)
test_packages=(
  libgtest-dev clang libclang-rt-14-dev sqlcipher
  python3 python3-nacl jq argon2
  dbus dbus-bin dbus-daemon gnome-keyring libsecret-tools
  openssh-server openssh-client vsftpd busybox-static dropbear-bin socat curl openssl
  # a second writer of OpenSSH key files, for the key-import fixtures
  putty-tools
  # looking at the application as a user does
  xvfb xauth imagemagick tmux
  # the checks of the desktop entry and the AppStream file
  desktop-file-utils appstream
  # the terminal view: full-screen programs and input for its checks, and the reference
  # terminal and test program scripts/vttest-compare.sh puts beside it
  vim htop xdotool fonts-dejavu-core xterm vttest
)
# The system services of server packages among them, disabled once installed (dropbear-bin
# and busybox-static carry none; pure-ftpd and s3rver are not installed as services).
declare -A services_of=([openssh-server]="ssh" [vsftpd]="vsftpd")
# Only the benchmarks use these: the reference terminals, and the reference program of
# the application benchmarks with the X library they read its windows through, and the
# reference S3 uploader of the transfer benchmarks.
bench_packages=(keepassxc libxcb1-dev qterminal alacritty xterm rclone)
# The Debian package: dpkg-buildflags and dpkg-shlibdeps come with dpkg-dev (above), the
# stripping with binutils; lintian checks the package made.
deb_packages=(lintian binutils)

mode=${1:-}
case "$mode" in
  "") ;;
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
  deb) packages+=("${deb_packages[@]}") ;;
  *) echo "usage: $0 [test|bench|deb]" >&2; exit 2 ;;
esac
with_tests=0
[[ $mode != test && $mode != bench ]] || with_tests=1

# Programs that may come from elsewhere than this package list: the package is installed
# only when the program is missing (a machine's own Node.js conflicts with Debian's npm).
declare -A by_program=([node]=nodejs [npm]=npm)

# FTP servers conflict with each other as Debian packages (all provide ftp-server), so
# the second one the tests need is unpacked from Debian's archive into a folder of its
# own instead of being installed.
unpacked=(pure-ftpd)
unpack_root=/opt/corvanthel-peers

# The S3 test server comes from the npm registry, pinned with every dependency (and the
# checksum of each) by the lock file kept in the tree, so that each machine runs the same
# server and no test downloads anything.
s3rver_source=tests/peers/s3rver
s3rver_prefix=$unpack_root/s3rver

# The FTP test server's login service: Debian's vsftpd service without pam_shells, so
# that its test accounts need no login shell.
pam_service=/etc/pam.d/corvanthel-test-vsftpd
pam_text='# Written by scripts/install-deps.sh of Corvanthel for its FTP test server: the vsftpd
# service without pam_shells, so that the test accounts need no login shell.
auth	required	pam_listfile.so item=user sense=deny file=/etc/ftpusers onerr=succeed
@include common-account
@include common-session
@include common-auth'

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
to_unpack=()
if [[ $with_tests -eq 1 ]]; then
  for prog in "${!by_program[@]}"; do
    command -v "$prog" >/dev/null 2>&1 || missing+=("${by_program[$prog]}")
  done
  for p in "${unpacked[@]}"; do
    [[ -d "$unpack_root/$p/usr" ]] || to_unpack+=("$p")
  done
fi

s3rver_current() {
  [[ -x "$s3rver_prefix/node_modules/.bin/s3rver" ]] &&
    cmp -s "$s3rver_source/package-lock.json" "$s3rver_prefix/package-lock.json"
}
need_s3rver=0
need_pam=0
if [[ $with_tests -eq 1 ]]; then
  s3rver_current || need_s3rver=1
  [[ "$(cat "$pam_service" 2>/dev/null)" == "$pam_text" ]] || need_pam=1
fi
# The patched libssh (scripts/libssh; its README section says why), built from the source
# of Debian's current libssh when the archive serves it; redone when that version, the
# pins or the patch change, and an older build removed.
libssh_prefix=/opt/corvanthel-libssh
need_libssh=0
bash scripts/libssh/build.sh --current "$libssh_prefix" || need_libssh=1

if [[ ${#missing[@]} -eq 0 && ${#to_unpack[@]} -eq 0 && $need_s3rver -eq 0 && $need_pam -eq 0 &&
      $need_libssh -eq 0 ]]; then
  exit 0
fi
wanted=("${missing[@]}" "${to_unpack[@]}")
[[ $need_s3rver -eq 0 ]] || wanted+=("s3rver (into $s3rver_prefix)")
[[ $need_pam -eq 0 ]] || wanted+=("$pam_service")
[[ $need_libssh -eq 0 ]] || wanted+=("libssh (into $libssh_prefix)")

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
  as_root=(sudo)
else
  echo "install-deps: missing: ${wanted[*]}" >&2
  echo "install-deps: installing them needs root or sudo, and neither is available." >&2
  echo "install-deps: run as root: bash scripts/install-deps.sh${1:+ $1}" >&2
  exit 1
fi

echo "install-deps: installing ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
# Package scripts must not start system-wide servers: the tests start their own.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [[ ! -e $policy ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod 755 "$policy"
  made_policy=1
fi
cleanup() { [[ $made_policy -eq 1 ]] && "${as_root[@]}" rm -f "$policy"; return 0; }
trap cleanup EXIT

if [[ ${#missing[@]} -gt 0 || ${#to_unpack[@]} -gt 0 ]]; then
  "${as_root[@]}" apt-get update -qq
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The system services of the server packages just installed: off at boot and stopped
# now (the package scripts were kept from starting them, but another policy may not).
for p in "${missing[@]}"; do
  for service in ${services_of[$p]:-}; do
    if [[ -d /run/systemd/system ]]; then
      "${as_root[@]}" systemctl disable --now --quiet "$service.service"
      [[ $service != ssh ]] || "${as_root[@]}" systemctl disable --now --quiet ssh.socket
    elif [[ -x /etc/init.d/$service ]]; then
      "${as_root[@]}" /etc/init.d/"$service" stop >/dev/null 2>&1 || true
      "${as_root[@]}" update-rc.d "$service" disable >/dev/null
    else
      continue
    fi
    echo "install-deps: disabled the system service $service of $p (the tests start their own)"
  done
done
for p in "${to_unpack[@]}"; do
  work=$(mktemp -d)
  chmod 755 "$work"
  (cd "$work" && apt-get download -qq "$p")
  "${as_root[@]}" mkdir -p "$unpack_root/$p"
  "${as_root[@]}" dpkg-deb -x "$work"/"$p"_*.deb "$unpack_root/$p"
  rm -rf "$work"
done
if [[ $need_s3rver -eq 1 ]]; then
  # Install scripts do not run: nothing downloaded runs while installing, and the
  # server needs none.
  "${as_root[@]}" rm -rf "$s3rver_prefix"
  "${as_root[@]}" mkdir -p "$s3rver_prefix"
  "${as_root[@]}" cp "$s3rver_source/package.json" "$s3rver_source/package-lock.json" "$s3rver_prefix/"
  (cd "$s3rver_prefix" && "${as_root[@]}" npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    { echo "install-deps: could not install s3rver from the npm registry" >&2; exit 1; }
  "${as_root[@]}" chmod -R a+rX "$s3rver_prefix"
fi
if [[ $need_pam -eq 1 ]]; then
  printf '%s\n' "$pam_text" | "${as_root[@]}" tee "$pam_service" >/dev/null
fi
if [[ $need_libssh -eq 1 ]]; then
  "${as_root[@]}" env JOBS="${JOBS:-$(nproc)}" bash scripts/libssh/build.sh "$libssh_prefix"
fi
