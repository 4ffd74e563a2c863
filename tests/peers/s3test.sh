#!/usr/bin/env bash
# Our own S3 test server (s3test_server.py): checks every Signature Version 4, serves the
# multipart operations s3rver lacks, records requests and fails on request.
# Leaves in DIR: port, access_key, secret_key, region.
set -euo pipefail
PEER_NAME=s3test
source "$(dirname "$0")/lib.sh"

# s3test_launch DIR PORT: starts the server in the background (see peer_serve).
s3test_launch() {
  setsid /usr/bin/python3 "$(dirname "$0")/s3test_server.py" "$2" >"$1/log" 2>&1 </dev/null &
  echo $! >"$1/pid"
}

peer_start() {
  local dir=$1
  peer_need /usr/bin/python3 python3
  peer_fresh_dir "$dir"
  peer_serve "$dir" s3test_launch 1
  echo "${PEER_PORTS[0]}" >"$dir/port"
  # The key pairs the server itself knows (tests use the others it knows as well).
  echo TESTKEY >"$dir/access_key"
  echo TESTSECRET >"$dir/secret_key"
  echo us-test-1 >"$dir/region"
}

peer_main "$@"
