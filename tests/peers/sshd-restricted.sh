#!/usr/bin/env bash
# An sshd as sshd.sh whose accounts are cut down the way bastions and tunnel-only logins
# are: its own login account gets a shell but no terminal (PermitTTY no), and two more
# accounts log in with the same client_key:
#   jump_user   - no terminal, and every session runs /bin/false (ForceCommand)
#   tunnel_user - its login shell is /usr/sbin/nologin
# Both may forward. Leaves in DIR what sshd.sh leaves, plus jump_user and tunnel_user.
# Needs root (the accounts are made for the run).
set -euo pipefail
PEER_NAME=sshd-restricted
source "$(dirname "$0")/sshd.sh"

restricted_accounts() { echo "$(account_name sshr-jump "$1") $(account_name sshr-tunnel "$1")"; }

restricted_start() {
  local dir=$1 jump tunnel name home
  peer_need /usr/sbin/nologin login
  [[ $(id -u) -eq 0 ]] || peer_unavailable "$dir" "the restricted accounts need the test server to run as root"
  read -r jump tunnel < <(restricted_accounts "$dir")
  # Match blocks, so that these settings win over the defaults written before them.
  SSHD_EXTRA_CONFIG=$(printf '%s\n' \
    "Match User $jump" "  PermitTTY no" "  ForceCommand /bin/false" "  AuthorizedKeysFile /home/$jump/authorized_keys" \
    "Match User $tunnel" "  AuthorizedKeysFile /home/$tunnel/authorized_keys" \
    "Match User $(account_name "$PEER_NAME" "$dir")" "  PermitTTY no")
  sshd_start "$dir"
  for name in "$jump" "$tunnel"; do
    home=/home/$name
    account_make "$name" "$dir" "$([[ $name == "$jump" ]] && echo /bin/sh || echo /usr/sbin/nologin)" >/dev/null
    install -m 600 -o "$name" "$dir/client_key.pub" "$home/authorized_keys"
    account_hold "$name" "$(cat "$dir/pid")"
  done
  echo "$jump" >"$dir/jump_user"
  echo "$tunnel" >"$dir/tunnel_user"
}

peer_start() { restricted_start "$@"; }

restricted_main() {
  local name
  if [[ "${1:-}" == stop && -n "${2:-}" ]]; then
    sshd_main "$@"
    # Only what this folder's start made: a start that was skipped (not root) made no
    # accounts, and those of another run are not ours to remove.
    if [[ -f "$2/jump_user" || -f "$2/tunnel_user" ]]; then
      for name in $(restricted_accounts "$2"); do account_remove "$name"; done
    fi
    rm -f "$2/jump_user" "$2/tunnel_user"
    return 0
  fi
  sshd_main "$@"
}

restricted_main "$@"
