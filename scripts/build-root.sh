#!/usr/bin/env bash
# Runs a command of the tree inside the project's build root: a Debian 13
# root, made from this machine's mirror once and kept in the cache folder,
# so that the static binaries link Debian 13's libraries (OpenSSL 3.5 LTS,
# nghttp2, c-ares, glibc) whatever release the machine runs, and the root's
# package database records exactly what was linked.
# Usage: scripts/build-root.sh "SET..." COMMAND...
# SETs are scripts/install-deps.sh's, installed in the root first (nothing
# when all are there). The tree appears inside at its own path, and COMMAND
# runs there as root. Each use first takes Debian's updates into the root,
# unless it took them within the hour, or GROUPPOST_FROZEN_ROOT=1: a frozen
# root, for a rebuild with the packages a build record names, is never
# updated, and the record says so. Without root, all this happens in a
# user namespace with the user's subordinate ids (debian-root.sh).
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/debian-root.sh
. "$GROUPPOST_TREE/scripts/debian-root.sh"

[[ $# -ge 2 ]] || usage '"SET..." COMMAND...'
read -ra sets <<<"$1"
shift
suite=trixie
user=$(id -un)
if [[ $(id -u) -ne 0 ]] && ! has_subordinate_ids "$user"; then
  ids=$(free_subordinate_range)
  fail "without root, the build root needs subordinate ids, and $user has none; as root, run:" \
    "usermod --add-subuids $ids --add-subgids $ids $user" \
    "(or add the line $user:${ids%-*}:65536 to /etc/subuid and to /etc/subgid)"
fi
[[ $(id -u) -eq 0 ]] || ! grep -qx 'NoNewPrivs:[[:space:]]*1' /proc/self/status ||
  fail "no_new_privs is set here (as under bubblewrap), so newuidmap cannot map $user's subordinate ids"
type -P mmdebstrap >/dev/null || fail "no mmdebstrap: run scripts/install-deps.sh roots"
root=$(build_root_dir)
cache=$(dirname "$root")
mkdir -p "$cache"
# Making, updating and installing into the root take it alone; commands in
# it, each in a mount namespace of its own (root_run), share it.
exec 8>"$cache/.build-root.lock"
flock 8

if [[ ! -f "$root/.complete" ]]; then
  # Holding the lock, a root without its mark is a killed run's.
  if [[ -d "$root" ]]; then as_root rm -rf --one-file-system "$root"; fi
  echo "build-root: making the Debian $suite build root in $root" >&2
  root_make "$suite" "$root" deb822
  touch "$root/.complete"
fi
ROOT_BINDS=("$GROUPPOST_TREE")
export ROOT_WORKDIR=$GROUPPOST_TREE
# Debian's fixes reach the root: each use first updates it from the suites
# it was made from (its own sources: $suite, -updates, -security), unless
# that was done within the hour. The build record names the archive's state
# by the dates of the Release files this leaves in the root.
updated=$root/.updated
if [[ "${GROUPPOST_FROZEN_ROOT:-}" == 1 ]]; then
  echo "build-root: the Debian $suite build root is frozen (GROUPPOST_FROZEN_ROOT=1): not updated" >&2
elif [[ -z "$(find "$updated" -mmin -60 2>/dev/null)" ]]; then
  echo "build-root: updating the Debian $suite build root" >&2
  root_run "$root" apt-get update -q >&2
  root_run "$root" env DEBIAN_FRONTEND=noninteractive \
    apt-get upgrade -y -q --with-new-pkgs </dev/null >&2
  touch "$updated"
fi
root_run "$root" scripts/install-deps.sh "${sets[@]}" >&2
flock -s 8
root_run "$root" "$@"
