#!/usr/bin/env bash
# Our own S3 test server (s3test_server.py): checks every Signature Version 4, serves the
# multipart operations s3rver lacks, records requests and fails on request.
# Leaves in DIR: port, access_key, secret_key, region.
set -euo pipefail
PEER_NAME=s3test
source "$(dirname "$0")/lib.sh"

peer_start() {
  local dir=$1 port
  peer_need /usr/bin/python3 python3
  peer_fresh_dir "$dir"
  port=$(peer_free_port)
  setsid /usr/bin/python3 "$(dirname "$0")/s3test_server.py" "$port" >"$dir/log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  peer_wait_port "$port" 20 || peer_fail "did not answer on port $port; log: $(tail -5 "$dir/log")"
  echo "$port" >"$dir/port"
  echo TESTKEY >"$dir/access_key"
  echo TESTSECRET >"$dir/secret_key"
  echo us-test-1 >"$dir/region"
}

peer_main "$@"
