# Shared by the FTP test servers: a local login account for the tests, made when the
# tests run as root (CI does). Its home folder lives under /tmp so that the server,
# once it has switched to the account, can reach it whatever the build folder's modes.
# Each server folder has its own account, named after PREFIX and the folder, so that
# servers running at once (two kinds, or two build trees) never share a home.
ftp_password=corvanthel-ftp-pw

# ftp_user_setup DIR PREFIX: makes (or reuses) the account, gives it a fresh home
# folder and leaves user, password and home in DIR.
ftp_user_setup() {
  local dir=$1 ftp_user home
  ftp_user="$2-$(printf '%s' "$dir" | md5sum | cut -c1-8)"
  [[ $(id -u) -eq 0 ]] ||
    peer_fail "a local FTP login account can only be made as root; run the tests as root (CI does)"
  peer_need useradd passwd
  peer_need chpasswd passwd
  home=$(mktemp -d /tmp/corvanthel-ftp-home.XXXXXX)
  if ! getent passwd "$ftp_user" >/dev/null; then
    useradd --no-create-home --home-dir "$home" --shell /bin/bash "$ftp_user" ||
      peer_fail "could not create the account $ftp_user"
  else
    usermod --home "$home" "$ftp_user" 2>/dev/null || true
  fi
  echo "$ftp_user:$ftp_password" | chpasswd || peer_fail "could not set the password of $ftp_user"
  chown "$ftp_user:" "$home"
  chmod 755 "$home"
  echo "$ftp_user" >"$dir/user"
  echo "$ftp_password" >"$dir/password"
  echo "$home" >"$dir/home"
}

# ftp_user_cleanup DIR: removes the account and the home folder made by ftp_user_setup.
ftp_user_cleanup() {
  local dir=$1 home
  [[ -f "$dir/home" ]] || return 0
  home=$(cat "$dir/home")
  [[ "$home" == /tmp/corvanthel-ftp-home.* ]] && rm -rf "$home"
  rm -f "$dir/home"
  if [[ -f "$dir/user" && $(id -u) -eq 0 ]]; then
    userdel "$(cat "$dir/user")" 2>/dev/null || true
  fi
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
