#!/usr/bin/env bash
# pure-ftpd (which lists folders with MLSD) on a free loopback port, plain FTP only,
# with local login for the test account and anonymous login (read-only, in the home
# of the system account "ftp"). pure-ftpd comes unpacked from Debian's package into
# /opt/corvanthel-peers (scripts/install-deps.sh does that).
# Leaves in DIR: port, user, password, home.
set -euo pipefail
PEER_NAME=pure-ftpd
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accounts.sh"
source "$(dirname "$0")/ftpuser.sh"
binary=/opt/corvanthel-peers/pure-ftpd/usr/sbin/pure-ftpd

# pureftpd_launch DIR PORT: starts the server in the background (see peer_serve).
pureftpd_launch() {
  local dir=$1 port=$2
  setsid "$binary" --bind "127.0.0.1,$port" --ipv4only --login unix --minuid 100 \
    --anonymouscantupload --dontresolve --maxclientsperip 50 --maxclientsnumber 50 \
    --umask 133:022 --tls 0 --pidfile "$dir/pure-ftpd.pid" \
    >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

peer_start() {
  local dir=$1
  peer_need_root "$dir" "it logs in a local test account, which only root may create"
  [[ -x "$binary" ]] ||
    peer_fail "$binary is missing; run scripts/install-deps.sh as root (it unpacks Debian's pure-ftpd package there)"
  getent passwd ftp >/dev/null ||
    peer_fail "the system account 'ftp' is missing (the Debian package vsftpd makes it)"
  peer_fresh_dir "$dir"
  # pure-ftpd refuses local accounts whose shell /etc/shells does not list.
  ftp_user_setup "$dir" pureftpd /bin/sh
  peer_serve "$dir" pureftpd_launch 1
  ftp_user_hold "$dir"
  echo "${PEER_PORTS[0]}" >"$dir/port"
}

case "${1:-}" in
  stop) [[ -n "${2:-}" ]] || peer_fail "usage: $0 start|stop DIR"; peer_stop "$2"; ftp_user_cleanup "$2" ;;
  *) peer_main "$@" ;;
esac
