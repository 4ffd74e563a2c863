#!/usr/bin/env bash
# A second sshd, the far end of jump-chain tests: the same setup as sshd.sh (its own
# keys, port and files in DIR).
set -euo pipefail
PEER_NAME=sshd-target
source "$(dirname "$0")/sshd.sh"
peer_main "$@"
