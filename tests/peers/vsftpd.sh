#!/usr/bin/env bash
# vsftpd on free loopback ports, in three instances that share one home folder:
#   port          plain FTP and explicit TLS (AUTH TLS), TLS session reuse required on
#                 data connections, local login and anonymous login (read-only)
#   implicit_port implicit TLS from the first byte
#   slow_port     plain FTP that gives up on a data connection after one second of
#                 stall (to see a negative completion reply)
# Leaves in DIR: port, implicit_port, slow_port, user, password, home, anon_root
# (holding readme.txt), cert.pem.
set -euo pipefail
PEER_NAME=vsftpd
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accounts.sh"
source "$(dirname "$0")/ftpuser.sh"
# Debian's vsftpd service without pam_shells, so that the test account needs no login
# shell; scripts/install-deps.sh writes it.
pam_service=corvanthel-test-vsftpd

vsftpd_config() {
  local dir=$1 port=$2 extra=$3
  cat <<CFG
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
run_as_launching_user=NO
local_enable=YES
write_enable=YES
local_umask=022
chmod_enable=YES
anonymous_enable=YES
anon_root=$dir/anon
no_anon_password=NO
anon_upload_enable=NO
anon_mkdir_write_enable=NO
dirmessage_enable=NO
use_localtime=NO
xferlog_enable=NO
pasv_enable=YES
pasv_address=127.0.0.1
port_enable=NO
connect_from_port_20=NO
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
pam_service_name=$pam_service
userlist_enable=NO
tcp_wrappers=NO
max_clients=0
max_per_ip=0
vsftpd_log_file=$dir/log-$port
log_ftp_protocol=YES
dual_log_enable=NO
$extra
CFG
}

tls_options() {
  local dir=$1
  cat <<CFG
ssl_enable=YES
rsa_cert_file=$dir/cert.pem
rsa_private_key_file=$dir/key.pem
allow_anon_ssl=YES
force_local_logins_ssl=NO
force_local_data_ssl=NO
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
ssl_tlsv1=NO
ssl_sslv2=NO
ssl_sslv3=NO
ssl_ciphers=HIGH
CFG
}

# vsftpd_launch DIR PORT IMPLICIT_PORT SLOW_PORT: the three instances as one process
# group, which ends as soon as one of them does (see peer_serve).
vsftpd_launch() {
  local dir=$1
  vsftpd_config "$dir" "$2" "$(tls_options "$dir")
require_ssl_reuse=YES" >"$dir/explicit.conf"
  vsftpd_config "$dir" "$3" "$(tls_options "$dir")
implicit_ssl=YES
require_ssl_reuse=NO" >"$dir/implicit.conf"
  vsftpd_config "$dir" "$4" "ssl_enable=NO
data_connection_timeout=1" >"$dir/slow.conf"
  setsid bash -c '
    /usr/sbin/vsftpd "$1" & /usr/sbin/vsftpd "$2" & /usr/sbin/vsftpd "$3" &
    wait -n
    kill 0' vsftpd-group "$dir/explicit.conf" "$dir/implicit.conf" "$dir/slow.conf" \
    >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

peer_start() {
  local dir=$1
  peer_need_root "$dir" "it logs in a local test account, which only root may create"
  peer_need /usr/sbin/vsftpd vsftpd
  [[ -f /etc/pam.d/$pam_service ]] ||
    peer_fail "/etc/pam.d/$pam_service is missing; run scripts/install-deps.sh as root"
  peer_fresh_dir "$dir"
  chmod 755 "$dir"
  ftp_user_setup "$dir" vsftpd
  ftp_make_certificate "$dir"
  mkdir -p "$dir/anon"
  echo "hello from the anonymous area" >"$dir/anon/readme.txt"
  chmod 755 "$dir/anon"
  peer_serve "$dir" vsftpd_launch 3
  ftp_user_hold "$dir"
  echo "${PEER_PORTS[0]}" >"$dir/port"
  echo "${PEER_PORTS[1]}" >"$dir/implicit_port"
  echo "${PEER_PORTS[2]}" >"$dir/slow_port"
  echo "$dir/anon" >"$dir/anon_root"
}

peer_stop_all() {
  peer_stop "$1"
  ftp_user_cleanup "$1"
}

case "${1:-}" in
  stop) [[ -n "${2:-}" ]] || peer_fail "usage: $0 start|stop DIR"; peer_stop_all "$2" ;;
  *) peer_main "$@" ;;
esac
