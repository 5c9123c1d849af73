#!/usr/bin/env bash
# Writes the release files into DIST_DIR (default dist):
#   grouppost-VERSION-x86_64-linux.tar.gz and grouppost-VERSION-aarch64-linux.tar.gz,
#     each holding grouppost-VERSION/ with the stripped binary, grouppost.1,
#     completion/ (bash, zsh, fish), LICENSE and README.md;
#   the Debian package and dpkg's .buildinfo of its build, copied;
#   grouppost-VERSION-oci.tar, the OCI image archive for linux/amd64 and
#     linux/arm64: the Containerfile built by buildah (scripts/build-image.sh);
#   grouppost-VERSION.build-record, the build record of the static binaries,
#     and grouppost-VERSION.spdx.json, their SBOM (scripts/make-record.sh);
#   SHA256SUMS over every other file of DIST_DIR (the files of an earlier
#     release and of `make deb` are removed from it first).
# Usage: scripts/release.sh X86_64_BINARY AARCH64_BINARY DEB [DIST_DIR]
# Each binary is the static one in its CMake build folder, which installs it
# and whose link map and CMakeCache.txt the build record reads; DEB has its
# .buildinfo beside it, as scripts/build-deb.sh leaves it.
#
# The Makefile runs this in the build root (scripts/build-root.sh), where
# the binaries were linked: every file but the package is made by the
# root's tools, and the record lists the root's packages. The package is
# built on the host, for the Debian releases it installs on, and dpkg's own
# .buildinfo records that build.
# The same commit gives the same bytes: every date is the commit's
# (SOURCE_DATE_EPOCH, unless already set), and neither the user, the umask,
# the locale nor the time of the run reaches the files. Only a tree without
# uncommitted changes is released, so the commit says what is in it.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 3 && $# -le 4 ]] || usage "X86_64_BINARY AARCH64_BINARY DEB [DIST_DIR]"
x86_64_binary=$(existing_path "$1")
aarch64_binary=$(existing_path "$2")
deb=$(existing_path "$3")
deb_record=${deb%.deb}.buildinfo
[[ -f "$deb_record" ]] || fail "no $deb_record, dpkg's record of the package's build"
dist=$(realpath -m -- "${4:-$GROUPPOST_TREE/dist}")
cd "$GROUPPOST_TREE"

for tool in git cmake scdoc sha256sum readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

if [[ -n "$(git status --porcelain)" ]]; then
  git status --short >&2
  fail "the tree has uncommitted changes; commit or stash them first"
fi

version=$(project_version "$GROUPPOST_TREE")
[[ -n "$version" ]] || fail "no version in CMakeLists.txt's project()"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
export SOURCE_DATE_EPOCH  # scdoc dates the page by it
export LC_ALL=C TZ=UTC

make_temp_dir
work=$TEMP_DIR

# Fails unless $1 is an executable for machine $2 (readelf's name) that
# needs no program interpreter.
check_binary() {
  local found
  found=$(elf_machine "$1")
  [[ "$found" == "$2" ]] || fail "$1 is built for ${found:-no machine (not ELF)}, not $2"
  if [[ "$(readelf -l -- "$1")" == *INTERP* ]]; then
    fail "$1 is dynamically linked"
  fi
}
check_binary "$x86_64_binary" "Advanced Micro Devices X86-64"
check_binary "$aarch64_binary" "AArch64"

# The manual page and the completions as the build makes and installs them:
# a build of the documentation alone, dated by SOURCE_DATE_EPOCH.
cmake --preset default -B "$work/docs" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/docs" --target grouppost_man >/dev/null
docs=$work/docs-installed
cmake --install "$work/docs" --component documentation --prefix "$docs" >/dev/null

# What an earlier release or `make deb` left in DIST_DIR goes: the sums
# cover every file there. The package and its record are taken aside
# first, as they may be among them. dpkg dates its record by the clock
# (Build-Date), which no two builds share, and names the build's folder
# when it lies under /build (Build-Path): the released copy leaves out
# those two fields. Its date is the changelog's, SOURCE_DATE_EPOCH in its
# Environment.
deb_name=$(basename -- "$deb")
cp -- "$deb" "$work/$deb_name"
sed -e '/^Build-Date: /d' -e '/^Build-Path: /d' -- "$deb_record" >"$work/${deb_name%.deb}.buildinfo"
mkdir -p -- "$dist"
find "$dist" -maxdepth 1 -type f \( -name 'grouppost[-_]*' -o -name SHA256SUMS \) -delete
mv -- "$work/$deb_name" "$work/${deb_name%.deb}.buildinfo" "$dist/"

for arch in x86_64 aarch64; do
  binary_var=${arch}_binary
  top=grouppost-$version
  stage=$work/$arch/$top
  mkdir -p -- "$stage/completion"
  # As its build installs it, stripped by the strip that build names (the
  # cross one for aarch64).
  cmake --install "$(dirname -- "${!binary_var}")" --component program \
    --prefix "$work/$arch-program" --strip >/dev/null
  mv -- "$work/$arch-program/bin/grouppost" "$stage/grouppost"
  cp -- "$docs/share/man/man1/grouppost.1" LICENSE README.md "$stage/"
  cp -- "$docs/share/bash-completion/completions/grouppost" "$stage/completion/grouppost.bash"
  cp -- "$docs/share/zsh/site-functions/_grouppost" "$docs/share/fish/vendor_completions.d/grouppost.fish" \
    "$stage/completion/"
  # Modes from here, not from the umask of the checkout or of this run.
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod 0644 {} +
  chmod 0755 "$stage/grouppost"

  tarball=grouppost-$version-$arch-linux.tar.gz
  reproducible_tar -C "$work/$arch" -cf - "$top" | gzip -9 -n >"$work/$tarball"
  mv -- "$work/$tarball" "$dist/$tarball"
done

image=grouppost-$version-oci.tar
scripts/build-image.sh "$x86_64_binary" "$aarch64_binary" "$work/$image"
mv -- "$work/$image" "$dist/$image"
record=grouppost-$version.build-record sbom=grouppost-$version.spdx.json
scripts/make-record.sh "$work/$record" "$work/$sbom" "$dist" \
  "$(dirname -- "$x86_64_binary")" "$(dirname -- "$aarch64_binary")"
mv -- "$work/$record" "$work/$sbom" "$dist/"

# Every file of dist/ but the sums themselves, whatever an earlier run or
# another target left there.
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' |
  LC_ALL=C sort | xargs -d '\n' sha256sum --) >"$work/SHA256SUMS"
mv -- "$work/SHA256SUMS" "$dist/SHA256SUMS"
echo "release: $dist"
(cd "$dist" && cat SHA256SUMS)
