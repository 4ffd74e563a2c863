#!/usr/bin/env bash
# The sshd of the SFTP benchmarks: as sshd.sh, with the cipher pinned so that every
# client measured against it encrypts alike.
set -euo pipefail
PEER_NAME=sshd-bench
SSHD_EXTRA_CONFIG="Ciphers aes128-gcm@openssh.com"
source "$(dirname "$0")/sshd.sh"
peer_main "$@"
