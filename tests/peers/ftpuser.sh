# Shared by the FTP test servers: a local login account for the tests (accounts.sh), which
# only root can make. The account has a home folder of its own, which the server reaches once it has switched to the account whatever the
# build folder's modes. Each server folder has its own account, so that servers running
# at once (two kinds, or two build trees) never share a home.

# ftp_user_setup DIR KIND [SHELL]: makes the account, with a fresh home folder, a fresh
# random password and no login shell (FTP needs none) unless the server insists on SHELL,
# and leaves user, password and home in DIR.
ftp_user_setup() {
  local dir=$1 name password
  name=$(account_name "$2" "$dir")
  password=$(account_make "$name" "$dir" "${3:-/usr/sbin/nologin}")
  echo "$name" >"$dir/user"
  echo "$password" >"$dir/password"
  chmod 600 "$dir/password"
  getent passwd "$name" | cut -d: -f6 >"$dir/home"
}

# ftp_user_hold DIR: the account lives as long as the server recorded in DIR/pid.
ftp_user_hold() { account_hold "$(cat "$1/user")" "$(cat "$1/pid")"; }

# ftp_user_cleanup DIR: removes the account and the home folder made by ftp_user_setup.
ftp_user_cleanup() {
  local dir=$1
  [[ -f "$dir/user" && $(id -u) -eq 0 ]] || return 0
  account_remove "$(cat "$dir/user")"
  rm -f "$dir/user" "$dir/home"
}

# ftp_make_certificate DIR: a self-signed certificate for localhost in DIR/cert.pem
# with its key in DIR/key.pem.
ftp_make_certificate() {
  local dir=$1
  peer_need openssl openssl
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1 ||
    peer_fail "openssl could not make the test certificate"
  chmod 600 "$dir/key.pem"
}
