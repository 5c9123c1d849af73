#!/usr/bin/env bash
# Builds the Debian package: dist/grouppost_VERSION_ARCH.deb, with its
# -dbgsym package, .buildinfo and .changes beside it.
# Usage: scripts/build-deb.sh [DIST_DIR]     (called by `make deb`)
# Prints the .deb's path as its only line on standard output; the build's
# own output goes to standard error.
#
# dpkg-buildpackage writes its results into the parent of the tree it builds
# and leaves build output inside it, so it runs on a copy in a temporary
# directory: neither the checkout nor the directory holding it is touched.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

repo=$GROUPPOST_TREE
dist=${1:-$repo/dist}

for tool in dpkg-buildpackage dpkg-parsechangelog dpkg-architecture; do
  command -v "$tool" >/dev/null || fail "$tool is missing (package dpkg-dev)"
done

# The package version is the program's: both must say the same.
version=$(dpkg-parsechangelog -l "$repo/debian/changelog" -S Version)
[[ "$version" == "$(project_version "$repo")" ]] ||
  fail "debian/changelog says $version, CMakeLists.txt says $(project_version "$repo")"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)

make_temp_dir
work=$TEMP_DIR
tree=$work/grouppost-$version
mkdir "$tree"

# The files of the working tree as they are, uncommitted changes included,
# without build directories or anything else git ignores.
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$repo" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      # A tracked file deleted in the working tree is not in the package.
      if [[ -e "$repo/$file" ]]; then printf '%s\0' "$file"; fi
    done |
    tar -C "$repo" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$repo" --exclude='./build*' --exclude=./dist --exclude=./.git \
    -cf - . | tar -C "$tree" -xf -
fi

# dpkg's .buildinfo, which the release carries, records the variables that
# can change a build (its Environment): the package is built in one locale
# and without the make flags of the make that called this (a jobserver's
# name changes from run to run), so that the record is the same each time.
for name in $(compgen -v LC_) LANGUAGE MAKEFLAGS MFLAGS; do unset -v "$name"; done
(cd "$tree" && LANG=C.UTF-8 dpkg-buildpackage -us -uc -b) >&2

mkdir -p "$dist"
rm -f -- "$dist"/grouppost_* "$dist"/grouppost-dbgsym_*
shopt -s nullglob
results=("$work"/*.deb "$work"/*.changes "$work"/*.buildinfo)
((${#results[@]} > 0)) || fail "dpkg-buildpackage produced nothing"
cp -- "${results[@]}" "$dist"/
deb=$dist/grouppost_${version}_${arch}.deb
[[ -f "$deb" ]] || fail "no $deb"
echo "$deb"
