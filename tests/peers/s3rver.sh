#!/usr/bin/env bash
# s3rver 3.7 (npm) on a free loopback port with a fresh data folder and the buckets the
# tests use. The package is installed once into a cache folder outside the source tree
# (CORVANTHEL_NPM_CACHE, else ~/.cache/corvanthel/npm).
# Leaves in DIR: port, access_key, secret_key, buckets (one name a line).
set -euo pipefail
PEER_NAME=s3rver
source "$(dirname "$0")/lib.sh"

S3RVER_VERSION=3.7
BUCKETS=(corvanthel-list corvanthel-data corvanthel-keys corvanthel-folders corvanthel-bench)

install_s3rver() {
  local prefix=$1
  if [[ -x "$prefix/node_modules/.bin/s3rver" ]] &&
     grep -q "\"version\": \"$S3RVER_VERSION\." "$prefix/node_modules/s3rver/package.json" 2>/dev/null; then
    return 0
  fi
  mkdir -p "$prefix"
  (cd "$prefix" && npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "s3rver@$S3RVER_VERSION" >&2) ||
    peer_fail "could not install s3rver@$S3RVER_VERSION from the npm registry"
}

peer_start() {
  local dir=$1 port prefix args=()
  peer_need node nodejs
  peer_need npm npm
  prefix=${CORVANTHEL_NPM_CACHE:-${HOME:-/tmp}/.cache/corvanthel/npm}/s3rver-$S3RVER_VERSION
  install_s3rver "$prefix"
  peer_fresh_dir "$dir"
  mkdir -p "$dir/data"
  port=$(peer_free_port)
  for b in "${BUCKETS[@]}"; do args+=(--configure-bucket "$b"); done
  # Its continuation tokens use DES, which OpenSSL 3 keeps in the legacy provider.
  setsid node --openssl-legacy-provider "$prefix/node_modules/.bin/s3rver" -d "$dir/data" -a 127.0.0.1 -p "$port" --silent \
    --service-endpoint localhost "${args[@]}" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  peer_wait_port "$port" 30 || peer_fail "did not answer on port $port; log: $(tail -5 "$dir/log")"
  echo "$port" >"$dir/port"
  echo S3RVER >"$dir/access_key"
  echo S3RVER >"$dir/secret_key"
  printf '%s\n' "${BUCKETS[@]}" >"$dir/buckets"
}

peer_main "$@"
