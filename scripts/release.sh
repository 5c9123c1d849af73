#!/usr/bin/env bash
# Writes the release files into DIST_DIR (default dist):
#   grouppost-VERSION-x86_64-linux.tar.gz and grouppost-VERSION-aarch64-linux.tar.gz,
#     each holding grouppost-VERSION/ with the stripped binary, grouppost.1,
#     completion/ (bash, zsh, fish), LICENSE and README.md;
#   the Debian package, copied;
#   SHA256SUMS over those three.
# Usage: scripts/release.sh X86_64_BINARY AARCH64_BINARY DEB [DIST_DIR]
#
# The same commit gives the same bytes: every date is the commit's
# (SOURCE_DATE_EPOCH, unless already set), and neither the user, the umask,
# the locale nor the time of the run reaches the archives. Only a tree
# without uncommitted changes is released, so the commit says what is in it.
# The binaries must be static; RELEASE_ALLOW_DYNAMIC=1 lets ordinary builds
# through, for trying the script.
set -euo pipefail

fail() {
  echo "release: $*" >&2
  exit 1
}

if [[ $# -lt 3 || $# -gt 4 ]]; then
  echo "usage: $0 X86_64_BINARY AARCH64_BINARY DEB [DIST_DIR]" >&2
  exit 2
fi
x86_64_binary=$(realpath -e -- "$1") || fail "no $1"
aarch64_binary=$(realpath -e -- "$2") || fail "no $2"
deb=$(realpath -e -- "$3") || fail "no $3"
repo=$(cd "$(dirname "$0")/.." && pwd -P)
dist=$(realpath -m -- "${4:-$repo/dist}")
cd "$repo"

for tool in git scdoc sha256sum x86_64-linux-gnu-strip aarch64-linux-gnu-strip readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

if [[ -n "$(git status --porcelain)" ]]; then
  git status --short >&2
  fail "the tree has uncommitted changes; commit or stash them first"
fi

version=$(sed -nE 's/^project\(grouppost VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || fail "no version in CMakeLists.txt's project()"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
export SOURCE_DATE_EPOCH  # scdoc dates the page by it
export LC_ALL=C TZ=UTC

work=
cleanup() {
  if [[ -n "$work" ]]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
work=$(mktemp -d "${TMPDIR:-/tmp}/grouppost-release.XXXXXX")

# Machine, as readelf names it, of the ELF file $1.
machine() {
  readelf -h -- "$1" 2>/dev/null | sed -nE 's/^ *Machine: *(.*)$/\1/p'
}

# Fails unless $1 is an executable for machine $2 (readelf's name) that,
# unless allowed, needs no program interpreter.
check_binary() {
  local found
  found=$(machine "$1")
  [[ "$found" == "$2" ]] || fail "$1 is built for ${found:-no machine (not ELF)}, not $2"
  if [[ "${RELEASE_ALLOW_DYNAMIC:-}" != 1 && "$(readelf -l -- "$1")" == *INTERP* ]]; then
    fail "$1 is dynamically linked"
  fi
}
check_binary "$x86_64_binary" "Advanced Micro Devices X86-64"
check_binary "$aarch64_binary" "AArch64"

# The manual page as the build makes it: the version is the only variable.
sed "s/@PROJECT_VERSION@/$version/g" man/grouppost.1.scd.in >"$work/grouppost.1.scd"
if grep -q '@[A-Za-z_]*@' "$work/grouppost.1.scd"; then
  fail "man/grouppost.1.scd.in has a variable other than @PROJECT_VERSION@"
fi
scdoc <"$work/grouppost.1.scd" >"$work/grouppost.1"

mkdir -p -- "$dist"
tarballs=()
for arch in x86_64 aarch64; do
  binary_var=${arch}_binary
  top=grouppost-$version
  stage=$work/$arch/$top
  mkdir -p -- "$stage/completion"
  "$arch-linux-gnu-strip" --strip-all -o "$stage/grouppost" -- "${!binary_var}"
  cp -- "$work/grouppost.1" LICENSE README.md "$stage/"
  cp -- completion/grouppost.bash completion/_grouppost completion/grouppost.fish "$stage/completion/"
  # Modes from here, not from the umask of the checkout or of this run.
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod 0644 {} +
  chmod 0755 "$stage/grouppost"

  tarball=grouppost-$version-$arch-linux.tar.gz
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --format=gnu -C "$work/$arch" -cf - "$top" |
    gzip -9 -n >"$work/$tarball"
  mv -- "$work/$tarball" "$dist/$tarball"
  tarballs+=("$tarball")
done

deb_name=$(basename -- "$deb")
if [[ ! "$deb" -ef "$dist/$deb_name" ]]; then
  cp -- "$deb" "$dist/$deb_name"
fi

(cd "$dist" && sha256sum -- "${tarballs[@]}" "$deb_name") >"$work/SHA256SUMS"
mv -- "$work/SHA256SUMS" "$dist/SHA256SUMS"
echo "release: $dist"
(cd "$dist" && cat SHA256SUMS)
