#!/bin/sh
# Posts one message to a local receiver and shows what arrived.
# Usage: scripts/demo.sh BUILD_DIR
set -u

if [ "$#" -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
program="$build/grouppost"
receiver="$build/tests/grouppost_receiver"
for binary in "$program" "$receiver"; do
  if [ ! -x "$binary" ]; then
    echo "demo: $binary is not built" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/grouppost-demo.XXXXXX")
receiver_pid=
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  if [ -n "$receiver_pid" ]; then kill "$receiver_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The receiver gives up by itself after 20 s.
"$receiver" "$work/port" 20 >"$work/received" 2>"$work/receiver.err" &
receiver_pid=$!

tries=0
while [ ! -s "$work/port" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$receiver_pid" 2>/dev/null; then
    echo "demo: the receiver did not start" >&2
    cat "$work/receiver.err" >&2
    exit 1
  fi
  sleep 0.1
done
port=$(cat "$work/port")

echo "\$ grouppost --api_endpoint http://127.0.0.1:$port/messages --token demo-token --group_id 42 --text \"Hello from grouppost\""
"$program" --api_endpoint "http://127.0.0.1:$port/messages" \
  --token demo-token --group_id 42 --text "Hello from grouppost"
status=$?

# The receiver exits once it has printed the request; when nothing reached
# it, it is not waited for beyond a few seconds.
tries=0
while kill -0 "$receiver_pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
kill "$receiver_pid" 2>/dev/null
wait "$receiver_pid"
receiver_status=$?
receiver_pid=

echo
echo "The receiver got:"
cat "$work/received"
if [ "$receiver_status" -ne 0 ]; then cat "$work/receiver.err" >&2; fi
echo
echo "grouppost exit status: $status"
exit "$status"
