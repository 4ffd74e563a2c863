#!/usr/bin/env bash
# An sshd as sshd.sh, whose forwarding rights are cut down: local (direct-tcpip) channels
# only, and to no destination at all, so that every remote forwarding and every
# forwarded connection is refused.
set -euo pipefail
PEER_NAME=sshd-limited
# A Match block, so that these settings win over the defaults written before them.
SSHD_EXTRA_CONFIG=$'Match all\n  AllowTcpForwarding local\n  PermitOpen none'
source "$(dirname "$0")/sshd.sh"
sshd_main "$@"
