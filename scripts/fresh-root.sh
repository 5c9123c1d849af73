#!/usr/bin/env bash
# Runs make targets in a fresh clone of HEAD inside a Debian root made from
# nothing, as a new user's machine would be: debootstrap's minbase with git,
# make and ca-certificates, from this machine's own mirror, apt's sources in
# the layout given, then `make TARGET` for each target, as root. A machine
# used for days hides missing install steps; this shows them.
# Usage (as root): scripts/fresh-root.sh SUITE deb822|classic TARGET...
# Downloaded packages are kept by suite in the cache folder
# (GROUPPOST_CACHE_DIR, else XDG_CACHE_HOME/grouppost, else
# ~/.cache/grouppost), so a second run fetches nothing; the root itself is
# made anew every time and removed at the end. On Debian 12 it also checks
# that only curl's own packages came from bookworm-backports.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 3 && ("$2" == deb822 || "$2" == classic) ]] ||
  fail "usage: $0 SUITE deb822|classic TARGET..."
suite=$1 layout=$2
shift 2
[[ $(id -u) -eq 0 ]] || fail "debootstrap and chroot need root"
command -v debootstrap >/dev/null || fail "no debootstrap: run scripts/install-deps.sh roots"

cache=${GROUPPOST_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/grouppost}/roots/$suite
mkdir -p "$cache/debootstrap" "$cache/archives/partial"

host_suite=$(debian_codename)
mirror=$(apt_mirror "$host_suite")
security=$(apt_mirror "$host_suite-security")
[[ -n "$mirror" ]] || fail "apt lists no mirror for $host_suite"
security=${security:-${mirror%/debian/}/debian-security/}

root=$(mktemp -d /var/tmp/grouppost-root.XXXXXX)
unmount_all() {
  local mount_point
  # The deepest first; a lazy unmount for one still busy.
  findmnt -rn -o TARGET | grep -F "$root/" | sort -r | while read -r mount_point; do
    umount "$mount_point" 2>/dev/null || umount -l "$mount_point"
  done
}
cleanup() {
  unmount_all
  if findmnt -rn -o TARGET | grep -qF "$root/"; then
    echo "fresh-root: $root is still mounted; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

started=$SECONDS
echo "fresh-root: making a Debian $suite root ($layout sources) from $mirror"
debootstrap --variant=minbase --include=git,make,ca-certificates \
  --cache-dir="$cache/debootstrap" "$suite" "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -n 30 "$root.log" >&2; rm -f "$root.log"; fail "debootstrap of $suite failed"; }
rm -f "$root.log"
echo "fresh-root: root made in $((SECONDS - started)) s"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [[ "$layout" == deb822 ]]; then
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: $keyring
EOF
else
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $security $suite-security main
deb $mirror $suite-updates main
EOF
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"

git clone -q --no-local "$GROUPPOST_TREE" "$root/src/grouppost"

run_in_root() {
  chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 CI="${CI:-}" sh -c 'cd /src/grouppost && "$@"' sh "$@"
}

for target in "$@"; do
  target_started=$SECONDS
  echo "== $suite ($layout): make $target"
  if ! run_in_root make "$target" </dev/null 2>&1 | tee "$root/make-$target.log"; then
    fail "make $target failed in the $suite root"
  fi
  fetched=$(sed -nE 's/^Fetched ([0-9.]+ [kMG]?B) in.*/\1/p' "$root/make-$target.log" | paste -sd+ -)
  echo "== $suite ($layout): make $target: $((SECONDS - target_started)) s, fetched ${fetched:-nothing}"
done

if [[ "$suite" == bookworm ]]; then
  # Only curl's own packages and the libraries that only its backport needs.
  # shellcheck disable=SC2016 # dpkg-query's own placeholders
  from_backports=$(chroot "$root" dpkg-query -W -f='${Package} ${Version}\n' | grep '~bpo' || true)
  echo "fresh-root: from bookworm-backports: $(echo "$from_backports" | awk '{print $1}' | xargs)"
  others=$(echo "$from_backports" | awk '{print $1}' |
    grep -vE '^(curl|libcurl4|libcurl4-openssl-dev|libngtcp2.*|libnghttp3.*)$' || true)
  [[ -z "$others" ]] || fail "these packages came from bookworm-backports too: $(echo "$others" | xargs)"
fi
echo "fresh-root: $suite ($layout) passed in $((SECONDS - started)) s"
