# Shared by the test servers that log in local accounts (sshd, the FTP servers): the
# accounts are made as root, one per server folder, named cvt-KIND-HASH and given a fresh
# random password. Each is written down in a registry (the folder and the pid of the
# process that holds it) before it exists, so that the accounts a killed or interrupted
# run left behind are removed when the next server starts.
account_registry=/var/lib/corvanthel-peers/accounts

# account_name KIND DIR: the account of that server folder (at most 32 characters).
account_name() { echo "cvt-$1-$(printf '%s' "$2" | sha1sum | cut -c1-10)"; }

# account_register NAME DIR HOLDER: writes the entry whole, by a rename, so that a sweep
# of another server never reads it half written and takes its account for a left one.
# The file beside it does not match the sweep's cvt-* pattern.
account_register() {
  local entry=$account_registry/$1 next=$account_registry/.next-$1-$$
  printf '%s\n%s\n' "$2" "$3" >"$next"
  mv -f "$next" "$entry"
}

# account_sweep: removes registered accounts whose folder or holding process is gone.
account_sweep() {
  local entry name dir holder
  [[ -d "$account_registry" ]] || return 0
  for entry in "$account_registry"/cvt-*; do
    [[ -f "$entry" ]] || continue
    name=$(basename "$entry")
    { read -r dir && read -r holder; } <"$entry" || { dir=; holder=; }
    if [[ -n "$dir" && -d "$dir" && -n "$holder" ]] && kill -0 "$holder" 2>/dev/null; then
      continue
    fi
    account_remove "$name"
  done
}

# account_make NAME DIR SHELL: makes the account (or takes over the one an earlier run of
# the same folder left) with a fresh home folder /home/NAME that only it can enter, and a
# fresh random password, which it prints.
account_make() {
  local name=$1 dir=$2 shell=$3 home=/home/$1 password
  peer_need useradd passwd
  peer_need chpasswd passwd
  mkdir -p "$account_registry"
  chmod 700 "$account_registry"
  account_sweep
  account_register "$name" "$dir" "$$"
  if getent passwd "$name" >/dev/null; then
    usermod --home "$home" --shell "$shell" "$name" >/dev/null 2>&1 ||
      peer_fail "could not take over the account $name"
  else
    useradd --no-create-home --home-dir "$home" --shell "$shell" "$name" >/dev/null 2>&1 ||
      getent passwd "$name" >/dev/null ||
      peer_fail "could not create the account $name"
  fi
  rm -rf "$home"
  mkdir -p "$home"
  chown "$name:" "$home"
  chmod 700 "$home"
  password=$(peer_secret)
  echo "$name:$password" | chpasswd || peer_fail "could not set the password of $name"
  echo "$password"
}

# account_hold NAME PID: the account now lives as long as the server process PID.
account_hold() {
  local entry=$account_registry/$1 dir
  [[ -f "$entry" ]] || return 0
  dir=$(head -n 1 "$entry")
  account_register "$1" "$dir" "$2"
}

# account_remove NAME: removes the account, its home folder and its registry entry. An
# account that a process still runs as stays registered, for the next sweep.
account_remove() {
  local name=$1 line home
  [[ "$name" == cvt-* ]] || return 0
  # Looked up once: a sweep of another server may remove the same account meanwhile,
  # and a second lookup that finds nothing would end the script here.
  if line=$(getent passwd "$name"); then
    home=$(cut -d: -f6 <<<"$line")
    userdel "$name" >/dev/null 2>&1 || return 0
    [[ "$home" != "/home/$name" ]] || rm -rf "$home"
  fi
  rm -f "$account_registry/$name"
}
