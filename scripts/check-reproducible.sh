#!/usr/bin/env bash
# The release built twice: `build FOLDER` builds it once more, from a fresh
# clone of HEAD in FOLDER with another umask, time zone and locale, side by
# side with this tree's own release; `compare DIST_DIR FOLDER` then compares
# what the two wrote byte for byte. Fails, and names the first file that
# differs, when they are not identical.
# Usage: scripts/check-reproducible.sh build FOLDER
#        scripts/check-reproducible.sh compare DIST_DIR FOLDER
#
# RELEASE_COMMAND (default: make release) runs in the clone's top folder,
# through bash, and writes its files into RELEASE_DIST there (default: dist).
# FOLDER is made anew by build; compare removes it when the two agree and
# keeps it for a closer look when they do not.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

repo=$GROUPPOST_TREE
release_dist=${RELEASE_DIST:-dist}
# A path of another length than the tree's, so that a path written into an
# output shows as a difference even where only its length counts.
clone_in() {
  echo "$1/elsewhere/deeper/grouppost-again"
}

build_again() {
  local work=$1 dir commit release_command=${RELEASE_COMMAND:-make release}
  [[ -z "$(git -C "$repo" status --porcelain)" ]] ||
    fail "the tree has uncommitted changes, so the two builds need not be of HEAD"
  commit=$(git -C "$repo" rev-parse --verify HEAD)
  dir=$(clone_in "$work")
  rm -rf -- "$work"
  mkdir -p -- "$(dirname -- "$dir")"
  echo "== second build of $commit in $dir (umask 002, TZ=ZZZ-14, LANG=C)"
  local started=$SECONDS
  git clone --quiet --no-local --no-checkout -- "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$commit"
  if ! (cd "$dir" && umask 002 && TZ=ZZZ-14 LANG=C LC_ALL='' bash -c "$release_command") \
    </dev/null >"$work/second.log" 2>&1; then
    tail -n 30 "$work/second.log" >&2
    fail "the second build failed: $release_command (whole log: $work/second.log)"
  fi
  [[ -d "$dir/$release_dist" ]] || fail "the second build wrote no $release_dist/"
  echo "== second build: $((SECONDS - started)) s"
}

list_files() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}

compare() {
  local first second work=$2 commit files ordered different file
  first=$(existing_path "$1")
  second=$(clone_in "$work")/$release_dist
  command -v cmp >/dev/null || fail "cmp is missing (package diffutils)"
  [[ -d "$second" ]] || fail "no second build in $work: run build first"
  commit=$(git -C "$(clone_in "$work")" rev-parse HEAD)
  [[ "$commit" == "$(git -C "$repo" rev-parse HEAD)" ]] ||
    fail "the second build is of $commit, not of this tree's HEAD"
  mapfile -t files < <(list_files "$first")
  [[ ${#files[@]} -gt 0 ]] || fail "$first holds nothing"
  if ! diff <(printf '%s\n' "${files[@]}") <(list_files "$second") >"$work/names.diff"; then
    cat "$work/names.diff" >&2
    fail "the two builds wrote different files (the second kept in $work)"
  fi

  # SHA256SUMS last: it differs whenever a file it covers does, and the
  # first name should be the file that holds the difference.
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
    cmp -- "$first/${different[0]}" "$second/${different[0]}" >&2 || true
    echo "differing: ${different[*]}" >&2
    echo "for the details: diffoscope $first/${different[0]} $second/${different[0]}" >&2
    fail "${different[0]} differs between the two builds (the second kept in $work)"
  fi
  echo "check-reproducible: ${#files[@]} files identical from two builds of $commit:"
  (cd "$first" && sha256sum -- "${files[@]}")
  rm -rf -- "$work"
}

case "${1:-}" in
  build) [[ $# -eq 2 ]] || usage "build FOLDER"; build_again "$(realpath -m -- "$2")" ;;
  compare) [[ $# -eq 3 ]] || usage "compare DIST_DIR FOLDER"; compare "$2" "$(realpath -m -- "$3")" ;;
  *) usage "build FOLDER | compare DIST_DIR FOLDER" ;;
esac
