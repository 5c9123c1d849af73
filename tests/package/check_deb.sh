#!/usr/bin/env bash
# Builds the Debian package and checks it as CI must: lintian reports no
# error or warning, the package installs, the installed binary posts a
# message to a loopback receiver, and purging it leaves no file behind.
# Usage: tests/package/check_deb.sh BUILD_DIR   (BUILD_DIR holds the receiver,
# tests/grouppost_receiver; DIST_DIR, by default dist, gets the package).
# It installs and purges a system package, so it runs as root on a throwaway
# machine only, as CI does.
set -euo pipefail
SCRIPT_NAME=check-deb
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

repo=$GROUPPOST_TREE
[[ $# -eq 1 ]] || usage "BUILD_DIR"
receiver=$(cd "$1" && pwd)/tests/grouppost_receiver
dist=${DIST_DIR:-$repo/dist}

[[ $(id -u) -eq 0 ]] || fail "must run as root: it installs and purges grouppost"
[[ -x "$receiver" ]] || fail "$receiver is not built"
command -v lintian >/dev/null || fail "lintian is missing"
# An installed grouppost belongs to someone; this check does not replace it.
if package_installed grouppost; then fail "grouppost is already installed here"; fi

work=''
receiver_pid=''
we_installed=''
cleanup() {
  if [[ -n "${receiver_pid:-}" ]]; then kill "$receiver_pid" 2>/dev/null || true; fi
  if [[ -n "${we_installed:-}" ]] && package_installed grouppost; then
    dpkg --purge grouppost >/dev/null || true
  fi
  if [[ -n "${work:-}" ]]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
work=$(mktemp -d "${TMPDIR:-/tmp}/grouppost-check-deb.XXXXXX")

# GROUPPOST_DEB names a package built before, to check it again quickly.
deb=${GROUPPOST_DEB:-}
if [[ -z "$deb" ]]; then
  deb=$("$repo/scripts/build-deb.sh" "$dist" 2>"$work/build.log") ||
    { tail -n 50 "$work/build.log" >&2; fail "the package did not build"; }
  echo "check-deb: built $deb"
fi
[[ -f "$deb" ]] || fail "no package $deb"
changes=${deb%.deb}.changes

# The .changes names the .deb files and the .buildinfo: lintian checks all.
lintian --info --fail-on error,warning "$changes" || fail "lintian (above)"
echo "check-deb: lintian is clean"

# What is on the system before: files the package would ship, and anything
# named after it where packages put files. Purging must return to this.
package_paths=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$\|^\.$')
snapshot() {
  local path
  while read -r path; do
    if [[ -e "$path" ]]; then echo "$path"; fi
  done <<<"$package_paths"
  find /usr /etc /var/lib/dpkg/info -path /usr/local -prune -o -name '*grouppost*' -print 2>/dev/null
}
snapshot | sort -u >"$work/before"

we_installed=1
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
package_installed grouppost || fail "grouppost is not installed after dpkg -i"
[[ "$(command -v grouppost)" == /usr/bin/grouppost ]] ||
  fail "grouppost on PATH is $(command -v grouppost), not /usr/bin/grouppost"
man -w grouppost >/dev/null || fail "man does not find grouppost(1)"

# One message to the receiver, which answers 200 and prints what it got.
"$receiver" "$work/port" 20 >"$work/received" 2>"$work/receiver.err" &
receiver_pid=$!
for ((tries = 0; tries < 100; tries++)); do
  [[ -s "$work/port" ]] && break
  kill -0 "$receiver_pid" 2>/dev/null || break
  sleep 0.1
done
[[ -s "$work/port" ]] || { cat "$work/receiver.err" >&2; fail "the receiver did not start"; }
port=$(<"$work/port")

status=0
output=$(/usr/bin/grouppost --api_endpoint "http://127.0.0.1:$port/messages" \
  --token check-deb-token --group_id 7 --text "from the package" 2>&1) || status=$?
[[ $status -eq 0 ]] || fail "grouppost exited $status: $output"
[[ -z "$output" ]] || fail "grouppost printed: $output"
wait "$receiver_pid" || { cat "$work/receiver.err" >&2; fail "the receiver got no request"; }
receiver_pid=
version=$(dpkg-query -W -f='${Version}' grouppost)
for want in 'method: POST' 'path: /messages' "User-Agent: grouppost/$version" \
  'Authorization: bearer=***' 'body: {"group_id":"7","text":"from the package","type":"text"}'; do
  grep -qF -- "$want" "$work/received" || { cat "$work/received" >&2; fail "the request lacks: $want"; }
done
echo "check-deb: the installed grouppost delivered a message"

apt-get purge -y -q grouppost >/dev/null 2>&1 || fail "apt-get purge failed"
we_installed=
if package_installed grouppost; then fail "grouppost is still installed after the purge"; fi
snapshot | sort -u >"$work/after"
if ! diff -u "$work/before" "$work/after" >&2; then
  fail "the purge left the files above behind"
fi
echo "check-deb: purged; nothing is left"
