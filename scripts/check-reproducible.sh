#!/usr/bin/env bash
# Checks that the release rebuilds to the same bytes: reprotest builds it
# once more from a clone of HEAD, with everything varied that the build
# allows, and diffoscope compares that build with DIST_DIR (this tree's own
# `make release`), showing where they differ when they do.
# Usage: scripts/check-reproducible.sh DIST_DIR
#
# Varied: the build's path, environment, PATH, HOME, kernel name (setarch),
# ASLR, the number of processors, the order in which folders list their
# files (disorderfs), the locale, the time zone, the umask and the clock
# (faketime). Not varied: the user and group, since the static binaries are
# built in a Debian root that only root (or a user's subordinate ids, which
# reprotest cannot hand over) may enter; and the host name, which reprotest
# changes without sudo only inside a user namespace of its own, where that
# root cannot be entered either. Both builds use the one build root: it is
# the machine the release is built on, as the one machine is for any
# reprotest run, not an output of the first build; nothing else is shared.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 ]] || usage "DIST_DIR"
first=$(existing_path "$1")
for tool in reprotest diffoscope disorderfs faketime; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh rebuild"
done
[[ -z "$(git -C "$GROUPPOST_TREE" status --porcelain)" ]] ||
  fail "the tree has uncommitted changes, so the two builds need not be of HEAD"
commit=$(git -C "$GROUPPOST_TREE" rev-parse --verify HEAD)

# Inside the tree's ignored build folder: a path of another length than the
# tree's, and removed by `make clean` if a run is killed.
work=$GROUPPOST_TREE/build/reprotest
rm -rf -- "$work"
mkdir -p -- "$work/tmp" "$work/control/source-root"
git clone --quiet --no-local --no-checkout -- "$GROUPPOST_TREE" "$work/source"
git -C "$work/source" checkout --quiet --detach "$commit"
# reprotest's layout of a build it did not make itself.
cp -a -- "$first" "$work/control/source-root/dist"

echo "== reprotest: make release of $commit, compared with $first"
started=$SECONDS
# HOME varies, so the build root is named by the cache folder it is in.
# A make that calls this one passes its job server, which reprotest does not
# hand on: the build is a make of its own.
GROUPPOST_CACHE_DIR=$(dirname -- "$(build_root_dir)") TMPDIR=$work/tmp \
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  reprotest --verbosity 1 --vary=-user_group,-domain_host \
  --store-dir "$work/store" --control-build "$work/control" \
  --source-root "$work/source" 'make -j3 release' 'dist/*' </dev/null >"$work/reprotest.log" 2>&1 &&
  status=0 || status=$?
echo "== reprotest: $((SECONDS - started)) s"
if [[ $status -ne 0 ]]; then
  report=$work/store/experiment-1.diffoscope.out
  if [[ -s "$report" ]]; then
    head -n 200 -- "$report" >&2
    fail "the second build differs (diffoscope's whole report: $report)"
  fi
  tail -n 40 -- "$work/reprotest.log" >&2
  fail "reprotest failed (its whole log: $work/reprotest.log)"
fi
grep -E '^(INFO:reprotest:build "experiment-1": |No differences)' "$work/reprotest.log" || true
echo "check-reproducible: the release of $commit rebuilds to the same bytes:"
(cd "$first" && sha256sum -- *)
rm -rf -- "$work"
