#!/usr/bin/env bash
# Runs make targets in a fresh clone of HEAD inside a Debian root made from
# nothing, as a new user's machine would be: mmdebstrap's minbase with git,
# make and ca-certificates, from this machine's own mirror, apt's sources in
# the layout given, then `make TARGET` for each target, as root. A machine
# used for days hides missing install steps; this shows them.
# Usage (as root): scripts/fresh-root.sh SUITE deb822|classic TARGET...
# A TARGET may carry make's options and variables, as one word:
# "-j3 lint fuzz FUZZ_SECONDS=2".
# Downloaded packages are kept by suite in the cache folder (root_cache_dir),
# so a second run fetches nothing; the roots are made anew every time and
# removed at the end. On Debian 12 it also checks that only curl's own
# packages came from bookworm-backports.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/debian-root.sh
. "$GROUPPOST_TREE/scripts/debian-root.sh"

[[ $# -ge 3 && ("$2" == deb822 || "$2" == classic) ]] ||
  usage "SUITE deb822|classic TARGET..."
suite=$1 layout=$2
shift 2
[[ $(id -u) -eq 0 ]] || fail "the roots are made and entered as root"
type -P mmdebstrap >/dev/null || fail "no mmdebstrap: run scripts/install-deps.sh roots"

root=$(mktemp -d /var/tmp/grouppost-root.XXXXXX)
# It becomes /, which every user must be able to pass (mktemp made it 0700).
chmod 755 "$root"
trap 'rm -rf --one-file-system "$root"' EXIT

started=$SECONDS
echo "fresh-root: making a Debian $suite root ($layout sources)"
root_make "$suite" "$root" "$layout"
echo "fresh-root: root made in $((SECONDS - started)) s"
ROOT_BINDS=("$(root_cache_dir "$suite")/archives:/var/cache/apt/archives")
git clone -q --no-local "$GROUPPOST_TREE" "$root/src/grouppost"

step=0
for target in "$@"; do
  read -ra make_args <<<"$target"
  step=$((step + 1))
  log=$root/make-$step.log
  target_started=$SECONDS
  echo "== $suite ($layout): make $target"
  if ! ROOT_WORKDIR=/src/grouppost root_run "$root" make "${make_args[@]}" </dev/null 2>&1 |
    tee "$log"; then
    fail "make $target failed in the $suite root"
  fi
  fetched=$(sed -nE 's/^Fetched ([0-9.]+ [kMG]?B) in.*/\1/p' "$log" | paste -sd+ -)
  echo "== $suite ($layout): make $target: $((SECONDS - target_started)) s, fetched ${fetched:-nothing}"
done

if [[ "$suite" == bookworm ]]; then
  # Only curl's own packages and the libraries that only its backport needs.
  # shellcheck disable=SC2016 # dpkg-query's own placeholders
  from_backports=$(root_run "$root" dpkg-query -W -f='${Package}\n${Version}\n' |
    paste - - | awk '$2 ~ /~bpo/ {print $1}')
  echo "fresh-root: from bookworm-backports: $(echo "$from_backports" | xargs)"
  others=$(echo "$from_backports" |
    grep -vE '^(curl|libcurl4|libcurl4-openssl-dev|libngtcp2.*|libnghttp3.*)?$' || true)
  [[ -z "$others" ]] || fail "these packages came from bookworm-backports too: $(echo "$others" | xargs)"
fi
echo "fresh-root: $suite ($layout) passed in $((SECONDS - started)) s"
