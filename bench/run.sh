#!/usr/bin/env bash
# Times grouppost beside the curl command line doing the same POST, side by
# side in one hyperfine run, so the figure is a ratio on the same machine:
#   1. over TLS with HTTP/2 to nghttpd on loopback (a throwaway test CA);
#   2. to a loopback port where nothing listens (start-up and failure path).
# Usage: bench/run.sh [BUILD_DIR]   (needs hyperfine, curl and nghttpd)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
binary="$build_dir/grouppost"
for tool in hyperfine curl nghttpd; do
  command -v "$tool" >/dev/null || { echo "bench needs $tool" >&2; exit 1; }
done
[[ -x "$binary" ]] || { echo "build first: make build" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
sh tests/e2e/make_test_ca.sh "$work/ca" >/dev/null
mkdir "$work/htdocs" && echo ok >"$work/htdocs/messages"

port=$(( 20000 + RANDOM % 20000 ))
# Bounded: the server ends by itself after five minutes at the most.
timeout 300 nghttpd -a 127.0.0.1 -d "$work/htdocs" "$port" \
  "$work/ca/server.key" "$work/ca/server.pem" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  curl -s -o /dev/null --cacert "$work/ca/ca.pem" "https://127.0.0.1:$port/messages" && break
  sleep 0.1
done

body='{"group_id":"42","text":"bench","type":"text"}'
export SSL_CERT_FILE="$work/ca/ca.pem"
hyperfine --warmup 5 --runs 100 -N \
  -n grouppost "$binary --api_endpoint https://127.0.0.1:$port/messages --token t --group_id 42 --text bench" \
  -n curl "curl -s -o /dev/null --fail --cacert $work/ca/ca.pem -H 'Authorization: bearer=t' -H 'Content-Type: application/json' --data $body https://127.0.0.1:$port/messages"

closed_port=$(( port + 1 ))
hyperfine --warmup 5 --runs 200 -N -i \
  -n grouppost "$binary --api_endpoint http://127.0.0.1:$closed_port/ --token t --group_id 42 --text bench" \
  -n curl "curl -s -o /dev/null -H 'Authorization: bearer=t' -H 'Content-Type: application/json' --data $body http://127.0.0.1:$closed_port/"
