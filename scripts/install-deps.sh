#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Corvanthel need.
# Only what is missing is installed; nothing is fetched from outside Debian's archive.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev ccache
  # libraries
  libsodium-dev libsqlcipher-dev sqlcipher libssh-dev libssl-dev
  libsecret-1-dev libglib2.0-dev libcurl4-openssl-dev libexpat1-dev zlib1g-dev
  nlohmann-json3-dev libfmt-dev libicu-dev libvterm-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # tests and benchmarks
  libgtest-dev
  python3 python3-nacl jq argon2
  dbus dbus-bin dbus-daemon gnome-keyring libsecret-tools
  openssh-server openssh-client vsftpd busybox-static dropbear-bin socat curl openssl ca-certificates
  # a second writer of OpenSSH key files, for the key-import fixtures
  putty-tools
  # looking at the application as a user does
  xvfb xauth imagemagick tmux
  # the terminal view: reference terminal, full-screen programs and input for its checks
  xterm vim htop xdotool fonts-dejavu-core
  # the reference program of the application-start benchmark
  keepassxc libxcb1-dev
  # the reference terminals of the terminal throughput benchmark
  qterminal alacritty
)

# Programs that may come from elsewhere than this package list: the package is installed
# only when the program is missing (a machine's own Node.js conflicts with Debian's npm).
declare -A by_program=([node]=nodejs [npm]=npm)

# FTP servers conflict with each other as Debian packages (all provide ftp-server), so
# the second one the tests need is unpacked from Debian's archive into a folder of its
# own instead of being installed.
unpacked=(pure-ftpd)
unpack_root=/opt/corvanthel-peers

installed() {
  [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
for prog in "${!by_program[@]}"; do
  command -v "$prog" >/dev/null 2>&1 || missing+=("${by_program[$prog]}")
done
to_unpack=()
for p in "${unpacked[@]}"; do
  [[ -d "$unpack_root/$p/usr" ]] || to_unpack+=("$p")
done

if [[ ${#missing[@]} -eq 0 && ${#to_unpack[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
  as_root=(sudo)
else
  echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
  echo "install-deps: installing them needs root or sudo, and neither is available." >&2
  echo "install-deps: run as root: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]} ${to_unpack[*]}"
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

"${as_root[@]}" apt-get update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for p in "${to_unpack[@]}"; do
  work=$(mktemp -d)
  chmod 755 "$work"
  (cd "$work" && apt-get download -qq "$p")
  "${as_root[@]}" mkdir -p "$unpack_root/$p"
  "${as_root[@]}" dpkg-deb -x "$work"/"$p"_*.deb "$unpack_root/$p"
  rm -rf "$work"
done
