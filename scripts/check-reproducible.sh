#!/usr/bin/env bash
# Builds the release once more, from a fresh clone of HEAD in another folder
# with another umask, time zone and locale, and compares what it wrote byte
# for byte with DIST_DIR, the release this tree built of the same commit.
# Fails, and names the first file that differs, when they are not identical.
# Usage: scripts/check-reproducible.sh DIST_DIR
#
# RELEASE_COMMAND (default: make release) runs in the clone's top folder,
# through bash, and writes its files into RELEASE_DIST there (default: dist).
# The clone goes under CHECK_DIR (default: $TMPDIR or /tmp); it is removed
# when the two agree and kept for a closer look when they do not (so the
# temporary folder is this script's own, not make_temp_dir's).
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 ]] || usage "DIST_DIR"
first=$(existing_path "$1")
repo=$GROUPPOST_TREE
[[ -z "$(git -C "$repo" status --porcelain)" ]] ||
  fail "the tree has uncommitted changes, so $first need not be HEAD's release"
commit=$(git -C "$repo" rev-parse --verify HEAD)
release_command=${RELEASE_COMMAND:-make release}
release_dist=${RELEASE_DIST:-dist}
command -v cmp >/dev/null || fail "cmp is missing (package diffutils)"

work=$(mktemp -d "${CHECK_DIR:-${TMPDIR:-/tmp}}/grouppost-reproducible.XXXXXX")
keep=''
cleanup() {
  if [[ -z "$keep" ]]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

# A path of another length than the tree's, so that a path written into an
# output shows as a difference even where only its length counts.
dir=$work/elsewhere/deeper/grouppost-again
started=$SECONDS
echo "== second build in $dir (umask 002, TZ=ZZZ-14, LANG=C)"
mkdir -p -- "$(dirname -- "$dir")"
git clone --quiet --no-local --no-checkout -- "$repo" "$dir"
git -C "$dir" checkout --quiet --detach "$commit"
if ! (cd "$dir" && umask 002 && TZ=ZZZ-14 LANG=C LC_ALL='' bash -c "$release_command") \
  </dev/null >"$work/second.log" 2>&1; then
  keep=1
  tail -n 30 "$work/second.log" >&2
  fail "the second build failed: $release_command (whole log: $work/second.log)"
fi
second=$dir/$release_dist
[[ -d "$second" ]] || fail "the second build wrote no $release_dist/"
echo "== second build: $((SECONDS - started)) s"

list_files() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
mapfile -t files < <(list_files "$first")
[[ ${#files[@]} -gt 0 ]] || fail "$first holds nothing"
if ! diff <(printf '%s\n' "${files[@]}") <(list_files "$second") >"$work/names.diff"; then
  keep=1
  cat "$work/names.diff" >&2
  fail "the two builds wrote different files (the second kept in $work)"
fi

# SHA256SUMS last: it differs whenever a file it covers does, and the first
# name should be the file that holds the difference.
ordered=()
for file in "${files[@]}"; do
  if [[ "$file" != SHA256SUMS ]]; then ordered+=("$file"); fi
done
if [[ ${#ordered[@]} -lt ${#files[@]} ]]; then ordered+=(SHA256SUMS); fi

different=()
for file in "${ordered[@]}"; do
  cmp -s -- "$first/$file" "$second/$file" || different+=("$file")
done
if [[ ${#different[@]} -gt 0 ]]; then
  keep=1
  cmp -- "$first/${different[0]}" "$second/${different[0]}" >&2 || true
  echo "differing: ${different[*]}" >&2
  echo "for the details: diffoscope $first/${different[0]} $second/${different[0]}" >&2
  fail "${different[0]} differs between the two builds (the second kept in $work)"
fi
echo "check-reproducible: ${#files[@]} files identical from two builds of $commit:"
(cd "$first" && sha256sum -- "${files[@]}")
