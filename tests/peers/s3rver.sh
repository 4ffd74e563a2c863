#!/usr/bin/env bash
# s3rver on a free loopback port with a fresh data folder and the buckets the tests use.
# scripts/install-deps.sh installs it into /opt/corvanthel-peers/s3rver, pinned with its
# dependencies by tests/peers/s3rver/package-lock.json; nothing is downloaded here.
# Leaves in DIR: port, access_key, secret_key, buckets (one name a line).
set -euo pipefail
PEER_NAME=s3rver
source "$(dirname "$0")/lib.sh"

prefix=/opt/corvanthel-peers/s3rver
lock=$(dirname "$0")/s3rver/package-lock.json
BUCKETS=(corvanthel-list corvanthel-data corvanthel-keys corvanthel-folders corvanthel-bench)

# s3rver_launch DIR PORT: starts the server in the background (see peer_serve).
s3rver_launch() {
  local dir=$1 port=$2 args=() b
  for b in "${BUCKETS[@]}"; do args+=(--configure-bucket "$b"); done
  # Its continuation tokens use DES, which OpenSSL 3 keeps in the legacy provider.
  setsid node --openssl-legacy-provider "$prefix/node_modules/.bin/s3rver" -d "$dir/data" -a 127.0.0.1 \
    -p "$port" --silent --service-endpoint localhost "${args[@]}" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
}

peer_start() {
  local dir=$1
  peer_need node nodejs
  [[ -x "$prefix/node_modules/.bin/s3rver" ]] ||
    peer_fail "s3rver is not installed in $prefix; run scripts/install-deps.sh as root"
  cmp -s "$lock" "$prefix/package-lock.json" ||
    peer_fail "the s3rver in $prefix is not the one $lock pins; run scripts/install-deps.sh as root"
  peer_fresh_dir "$dir"
  mkdir -p "$dir/data"
  peer_serve "$dir" s3rver_launch 1 30
  echo "${PEER_PORTS[0]}" >"$dir/port"
  # s3rver accepts only its own built-in key pair.
  echo S3RVER >"$dir/access_key"
  echo S3RVER >"$dir/secret_key"
  printf '%s\n' "${BUCKETS[@]}" >"$dir/buckets"
}

peer_main "$@"
