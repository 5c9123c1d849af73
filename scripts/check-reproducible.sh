#!/usr/bin/env bash
# Builds the release twice, from two fresh clones of one commit that lie in
# different directories, one after the other with a different umask, time
# zone and locale, and compares what the two wrote byte for byte. Fails, and
# names the first file that differs, when they are not identical.
# Usage: scripts/check-reproducible.sh [COMMIT]      (default: HEAD)
#
# RELEASE_COMMAND (default: make release) runs in each clone's top folder,
# through bash, and writes its files into RELEASE_DIST there (default: dist).
# The clones go under CHECK_DIR (default: $TMPDIR or /tmp); they are removed
# when the two agree and kept for a closer look when they do not (so the
# temporary folder is this script's own, not make_temp_dir's).
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -le 1 ]] || usage "[COMMIT]"
repo=$GROUPPOST_TREE
commit=$(git -C "$repo" rev-parse --verify --quiet "${1:-HEAD}^{commit}") ||
  fail "no commit ${1:-HEAD}"
release_command=${RELEASE_COMMAND:-make release}
release_dist=${RELEASE_DIST:-dist}
command -v cmp >/dev/null || fail "cmp is missing (package diffutils)"

work=$(mktemp -d "${CHECK_DIR:-${TMPDIR:-/tmp}}/grouppost-reproducible.XXXXXX")
keep=''
cleanup() {
  if [[ -z "$keep" ]]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

# build NAME FOLDER UMASK TZ LANG: clones the commit into $work/FOLDER and
# runs the release command there, its output in $work/NAME.log.
build() {
  local name=$1 dir=$work/$2 started=$SECONDS
  echo "== $name build in $dir (umask $3, TZ=$4, LANG=$5)"
  mkdir -p -- "$(dirname -- "$dir")"
  git clone --quiet --no-local --no-checkout -- "$repo" "$dir"
  git -C "$dir" checkout --quiet --detach "$commit"
  if ! (cd "$dir" && umask "$3" && TZ=$4 LANG=$5 LC_ALL='' bash -c "$release_command") \
    </dev/null >"$work/$name.log" 2>&1; then
    keep=1
    tail -n 30 "$work/$name.log" >&2
    fail "the $name build failed: $release_command (whole log: $work/$name.log)"
  fi
  [[ -d "$dir/$release_dist" ]] || fail "the $name build wrote no $release_dist/"
  echo "== $name build: $((SECONDS - started)) s"
}

# Two paths of different lengths, so that a path written into an output
# shows as a difference even where only its length counts.
build first a/grouppost 022 UTC C.UTF-8
build second elsewhere/deeper/grouppost-again 002 ZZZ-14 C
first=$work/a/grouppost/$release_dist
second=$work/elsewhere/deeper/grouppost-again/$release_dist

list_files() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
mapfile -t files < <(list_files "$first")
[[ ${#files[@]} -gt 0 ]] || fail "the builds wrote nothing into $release_dist/"
if ! diff <(printf '%s\n' "${files[@]}") <(list_files "$second") >"$work/names.diff"; then
  keep=1
  cat "$work/names.diff" >&2
  fail "the two builds wrote different files into $release_dist/ (kept in $work)"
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
  fail "${different[0]} differs between the two builds (both kept in $work)"
fi
echo "check-reproducible: ${#files[@]} files identical from two builds of $commit:"
(cd "$first" && sha256sum -- "${files[@]}")
# Each build's own SHA256SUMS, as a release would publish it.
for dist in "$first" "$second"; do
  if [[ -f "$dist/SHA256SUMS" ]]; then
    echo "== $dist/SHA256SUMS"
    cat -- "$dist/SHA256SUMS"
  fi
done
