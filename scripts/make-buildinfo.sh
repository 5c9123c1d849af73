#!/usr/bin/env bash
# Writes the build record of a release: every input of the static binaries
# and of the Debian package, so that anyone can make the same build root and
# rebuild the same bytes.
# Usage: scripts/make-buildinfo.sh [--root DIR] OUTPUT STATIC_BUILD_DIR...
#   DIR is the build root, whose dpkg database (DIR/var/lib/dpkg) and files
#   are read (default: /, the machine). Each STATIC_BUILD_DIR is the CMake
#   build folder of one static binary (build-static/build and
#   build-static-aarch64/build): its cache names the compiler and the linker,
#   and grouppost.linked (cmake/linked_packages.cmake, written at the link
#   from the link map) every archive and object linked in, with the package
#   and version that installed it then.
#
# The record is one deb822 paragraph, the same bytes for the same inputs:
#   Commit, Source-Date-Epoch   the tree and its dates
#   Build-Root                  PRETTY_NAME of the root's os-release
#   Archive-State               ORIGIN CODENAME DATE: the Date of each Release
#                               file of the root's apt lists, the state of
#                               Debian's archive its packages came from
#   Compilers                   ARCH PACKAGE ARCHITECTURE VERSION, for the C++
#                               compiler and the linker
#   Compiler-Comments           what the compilers wrote into the binary
#   Linked                      ARCH SOURCE SOURCE_VERSION PACKAGE ARCHITECTURE
#                               VERSION: each package whose files were linked
#   Linked-Files                ARCH FILE PACKAGE ARCHITECTURE VERSION MD5:
#                               each archive and object linked, the package
#                               that installed it ("-" for none) at the
#                               version it had when the binary was linked
#   CA-Bundle-Sha256            the bundle the image holds
#   Installed-Packages          NAME ARCHITECTURE VERSION of every package
# shellcheck disable=SC2016 # dpkg-query's ${Field} formats, not the shell's
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

take_root_option 2 "[--root DIR] OUTPUT STATIC_BUILD_DIR..." "$@"
set -- "${ARGS[@]}"
root=$ROOT
output=$(realpath -m -- "$1")
shift

# PATH as the root sees it, every symbolic link followed inside the root
# (an absolute target is taken from the root too, as a chroot would).
resolve_in_root() {
  local path=$1 hops=0 target
  path=$(realpath -s -m -- "$path")
  while [[ -L "$root$path" ]] && ((hops++ < 40)); do
    target=$(readlink -- "$root$path")
    if [[ "$target" != /* ]]; then target=$(dirname -- "$path")/$target; fi
    path=$(realpath -s -m -- "$target")
  done
  # The folders on the way may be links too (/lib to usr/lib).
  local dir
  dir=$(dirname -- "$path")
  if [[ "$dir" != / && -L "$root$dir" ]]; then
    path=$(resolve_in_root "$dir")/$(basename -- "$path")
  fi
  echo "$path"
}

# "PACKAGE ARCHITECTURE" of the package that installed PATH (as the root
# sees it); empty when none did.
owner() {
  local path found
  path=$(realpath -s -m -- "$1")
  # The file a link leads to first: /usr/bin/g++ belongs to g++, the
  # compiler it names to g++-12.
  for candidate in "$(resolve_in_root "$path")" "$path"; do
    found=$(root_dpkg_query -S -- "$candidate" 2>/dev/null |
      sed -n '1s/: .*//p') || true
    # A path diverted or shared by several packages lists them all: the
    # first is the one whose file it is.
    found=${found%%,*}
    if [[ -n "$found" ]]; then
      root_dpkg_query -W \
        -f='${Package} ${Architecture}\n' -- "$found" | sed -n 1p
      return
    fi
  done
}

# "PACKAGE ARCHITECTURE VERSION" of PATH's package; empty when none
# installed it.
describe() {
  local pkg arch
  read -r pkg arch <<<"$(owner "$1")" || true
  [[ -n "$pkg" ]] || return 0
  root_dpkg_query -W -f='${Package} ${Architecture} ${Version}\n' -- "$pkg:$arch"
}

# The value of NAME in CMakeCache.txt of build folder $1.
cache_value() {
  sed -nE "s/^$2:[A-Z]+=(.*)$/\\1/p" "$1/CMakeCache.txt" | sed -n 1p
}

cd "$GROUPPOST_TREE"
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
export LC_ALL=C

compilers=() comments=() linked=() linked_files=()
for build in "$@"; do
  build=$(realpath -e -- "$build") || fail "no build folder $build"
  [[ -f "$build/CMakeCache.txt" ]] || fail "$build has no CMakeCache.txt"
  from=$build/grouppost.linked
  binary=$build/grouppost
  [[ -f "$from" && -f "$binary" ]] ||
    fail "$build holds no static grouppost (and grouppost.linked, written when it is linked)"
  [[ ! "$binary" -nt "$from" ]] || fail "$from is older than $binary: link it again"
  case "$(elf_machine "$binary")" in
    "Advanced Micro Devices X86-64") arch=x86_64 ;;
    AArch64) arch=aarch64 ;;
    *) fail "$binary is for no machine this record knows" ;;
  esac

  # What CMake found, given in the cache or by a toolchain file.
  cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | sed -n 1p)
  linker=$(cache_value "$build" CMAKE_LINKER)
  for tool in "$cxx" "$linker"; do
    line=$(describe "$tool")
    [[ -n "$line" ]] || fail "no package installed $tool"
    compilers+=("$arch $line")
  done
  while IFS= read -r comment; do
    comments+=("$arch $comment")
  done < <(readelf -p .comment -- "$binary" | sed -nE 's/^ *\[ *[0-9a-f]+\] +//p' | sort -u)

  # Every archive a member was taken from, and every object loaded, outside
  # the build folder, as the link saw them; one that no package installed
  # stays in the record, for the release check to refuse.
  while read -r file md5 package package_arch version source source_version; do
    [[ -n "$source_version" ]] || fail "$from has a line of too few fields: $file"
    linked_files+=("$arch $file $package $package_arch $version $md5")
    [[ "$package" == - ]] || linked+=("$arch $source $source_version $package $package_arch $version")
  done <"$from"
done

# The Date of each Release file the root's apt read, by its Origin and
# Codename (the file names hold the mirror's), as UTC.
archive_state=()
for release in "$root"/var/lib/apt/lists/*Release; do
  [[ -f "$release" ]] || continue
  origin=$(sed -n 's/^Origin: //p' "$release" | sed -n 1p)
  suite=$(sed -n 's/^Codename: //p' "$release" | sed -n 1p)
  date=$(sed -n 's/^Date: //p' "$release" | sed -n 1p)
  [[ -n "$date" ]] || fail "$release has no Date"
  archive_state+=("${origin:-unknown} ${suite:-unknown} $(date -u -d "$date" +%Y-%m-%dT%H:%M:%SZ)")
done
[[ ${#archive_state[@]} -gt 0 ]] || fail "no Release file in ${root:-}/var/lib/apt/lists: the root's apt has no lists"

ca_bundle=$root/etc/ssl/certs/ca-certificates.crt
[[ -f "$ca_bundle" ]] || fail "no CA bundle in ${root:-/} (package ca-certificates)"
build_root=$(sed -nE 's/^PRETTY_NAME="?([^"]*)"?$/\1/p' "$root/etc/os-release" 2>/dev/null || true)

# field NAME LINE...: a field whose value is one line per argument, sorted
# and without repeats.
field() {
  local name=$1
  shift
  echo "$name:"
  printf '%s\n' "$@" | sort -u | sed 's/^/ /'
}

{
  echo "Format: grouppost-buildinfo 1"
  echo "Source: grouppost"
  echo "Version: $(project_version "$GROUPPOST_TREE")"
  echo "Commit: $commit"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Build-Root: ${build_root:-unknown}"
  echo "Build-Architecture: $(root_dpkg_query -W -f='${Architecture}' dpkg)"
  field Archive-State "${archive_state[@]}"
  field Compilers "${compilers[@]}"
  field Compiler-Comments "${comments[@]}"
  field Linked "${linked[@]}"
  field Linked-Files "${linked_files[@]}"
  echo "CA-Bundle-Sha256: $(sha256sum <"$ca_bundle" | cut -d' ' -f1)"
  echo "Installed-Packages:"
  root_dpkg_query -W \
    -f='${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n' |
    awk '$1 == "ii" {print " " $2, $3, $4}' | sort -u
} >"$output.part"
mv -- "$output.part" "$output"
echo "make-buildinfo: $output"
