#!/usr/bin/env bash
# `make static` as a new user would run it: a throwaway user with
# subordinate ids and nothing in its cache makes its own build root and
# builds the static binary from a clone of HEAD that it owns. The user,
# its home and its root go at the end, whatever happened.
# Usage (as root): tests/scripts/check_user_static.sh [TREE]
# TREE (default: this one) is cloned at its HEAD. Only the host's package
# sets must be installed already (make ci installs them).
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[[ $(id -u) -eq 0 ]] || fail "it makes and removes a user: run it as root"
tree=$(existing_path "${1:-$GROUPPOST_TREE}")
user=gp-static-$$
home=/var/tmp/$user

cleanup() {
  # make has ended, and every process of the user with it.
  userdel "$user" 2>/dev/null || true
  # The root's files belong to the user's subordinate ids: a plain rm as
  # root removes them all.
  rm -rf --one-file-system "$home"
}
trap cleanup EXIT

useradd --home-dir "$home" --create-home --shell /bin/bash "$user"
# Debian's useradd gives a new user subordinate ids when login.defs asks
# for them; where it did not, the first free range is added, as
# build-root.sh tells a user to.
if ! has_subordinate_ids "$user"; then
  ids=$(free_subordinate_range)
  usermod --add-subuids "$ids" --add-subgids "$ids" "$user"
fi
git clone -q --no-local "$tree" "$home/grouppost"
chown -R "$user:" "$home/grouppost"

started=$SECONDS
echo "user-static: make static as $user, from an empty cache"
# A login's environment, without the caller's: no CI cache folder, no
# make flags; CI and the build's parallel level as CI sets them.
setpriv --reuid "$user" --regid "$user" --init-groups \
  env -i HOME="$home" USER="$user" LOGNAME="$user" LANG=C.UTF-8 \
  PATH=/usr/local/bin:/usr/bin:/bin CI="${CI:-}" \
  ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
  make -C "$home/grouppost" --no-print-directory static </dev/null ||
  fail "make static failed for $user"

binary=$home/grouppost/build-static/build/grouppost
[[ -x "$binary" ]] || fail "make static left no $binary"
[[ $(stat -c %U "$binary") == "$user" ]] || fail "the binary belongs to $(stat -c %U "$binary"), not $user"
# A static PIE has no program interpreter and needs no shared library.
! readelf -l "$binary" | grep -q 'INTERP' || fail "the user's binary has a program interpreter"
"$binary" --help >/dev/null || fail "the user's binary does not run"
[[ -d "$home/.cache/grouppost/build-root-trixie-userns" ]] ||
  fail "the build root is not the user's own"
echo "user-static: $user built a static binary in $((SECONDS - started)) s"
