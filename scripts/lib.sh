# shellcheck shell=bash
# Shell helpers that the project's scripts share; each sources this file:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# SCRIPT_NAME (default: the script's file name without .sh) prefixes what
# fail prints.

# The top of the tree this file belongs to.
GROUPPOST_TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Prints its words as one line on standard error, prefixed with the script's
# name, and ends the script with status 1.
fail() {
  local name=${SCRIPT_NAME:-$(basename "$0" .sh)}
  echo "$name: $*" >&2
  exit 1
}

# Prints "usage: SCRIPT WORDS" on standard error and ends the script with
# status 2, as a script ends when it is called wrongly.
usage() {
  echo "usage: $0 $*" >&2
  exit 2
}

# The absolute path of $1, which must exist.
existing_path() {
  realpath -e -- "$1" 2>/dev/null || fail "no $1"
}

# Makes a temporary folder, removed when the script exits, and sets
# TEMP_DIR to it. One per script: the exit trap is its alone.
make_temp_dir() {
  TEMP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/grouppost.XXXXXX")
  # shellcheck disable=SC2064 # the folder's name is fixed now
  trap "rm -rf '$TEMP_DIR'" EXIT
}

# The version in project() of the top-level CMakeLists.txt of tree $1
# (default: this one).
project_version() {
  sed -nE 's/^project\(grouppost VERSION ([^ )]+).*/\1/p' "${1:-$GROUPPOST_TREE}/CMakeLists.txt"
}

# The oldest libcurl the program builds with: the one number that
# cmake/libraries.cmake checks and the install script asks apt for.
curl_minimum() {
  sed -nE 's/^ *set\(curl_minimum ([0-9.]+)\)$/\1/p' "$GROUPPOST_TREE/cmake/libraries.cmake"
}

# The machine of ELF file $1, as readelf names it ("AArch64"); empty when
# it is no ELF file.
elf_machine() {
  readelf -h -- "$1" 2>/dev/null | sed -nE 's/^ *Machine: *(.*)$/\1/p'
}

# The machine's own Debian architecture (amd64, arm64). Another one's
# packages may be installed beside its own (multiarch), at other versions:
# the queries below name an architecture for that reason.
native_arch() {
  dpkg --print-architecture
}

# Whether package $1 (NAME or NAME:ARCH) is installed.
package_installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed'
}

# The installed version of package $1 (NAME:ARCH); empty when it is not.
package_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}

# The Debian 13 root the static binaries are built in (build-root.sh): a
# user's, whose files belong to its subordinate ids, apart from root's.
build_root_dir() {
  local mode=''
  [[ $(id -u) -eq 0 ]] || mode=-userns
  echo "${GROUPPOST_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/grouppost}/build-root-trixie$mode"
}

# Whether user $1 has subordinate uids and gids, which a user's build root
# needs.
has_subordinate_ids() {
  grep -qs "^$1:" /etc/subuid && grep -qs "^$1:" /etc/subgid
}

# The first 65536 subordinate ids past every range already given out, as
# FIRST-LAST (usermod --add-subuids takes it).
free_subordinate_range() {
  cat /etc/sub[ug]id 2>/dev/null | awk -F: 'BEGIN {n = 100000} $2 + $3 > n {n = $2 + $3}
    END {print n "-" n + 65535}' || true
}

# The codename of the running Debian release (bookworm, trixie).
debian_codename() {
  # shellcheck source=/dev/null # the machine's own file, not part of the tree
  (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# apt's index targets of binary packages, one line each in FORMAT (such as
# '$(REPO_URI) $(RELEASE)'), narrowed by further "Field: value" queries:
# what the machine's sources offer, whatever their layout (deb822 .sources,
# sources.list, .list files).
apt_package_targets() {
  local format=$1
  shift
  apt-get indextargets --no-release-info --format "$format" 'Identifier: Packages' "$@" 2>/dev/null | sort -u
}

# The mirror that the machine's sources name for suite $1; empty for none.
apt_mirror() {
  # shellcheck disable=SC2016 # apt's own placeholder
  apt_package_targets '$(REPO_URI)' "Release: $1" | sed -n 1p
}

# Where the project's source is published, as the image labels and the SBOM
# name it.
project_source_url() {
  echo "https://grouppost.example.org/grouppost.git"
}

# The build root DIR as a prefix of absolute paths: "" for /, else DIR
# without a trailing slash. Fails unless DIR holds a dpkg database.
build_root_prefix() {
  local dir
  dir=$(realpath -e -- "$1") || fail "no build root $1"
  [[ -f "$dir/var/lib/dpkg/status" ]] || fail "no dpkg database in $dir"
  echo "${dir%/}"
}

# The upstream part of Debian version $1: without epoch and revision.
upstream_version() {
  local version=${1#*:}
  echo "${version%-*}"
}

# The lines of the multi-line field $2 of deb822 file $1 (a build record,
# a .buildinfo), without their leading space.
record_lines() {
  awk -v name="$2:" '$1 == name {inside = 1; next}
    inside && /^ / {sub(/^ /, ""); print; next} {inside = 0}' "$1"
}

# Debian's name of the release architecture $1 (x86_64, aarch64); empty for
# another.
debian_arch() {
  case "$1" in
    x86_64) echo amd64 ;;
    aarch64) echo arm64 ;;
  esac
}

# check WHAT ACTUAL EXPECTED: one comparison of a test script, which goes on
# after a failed one to report them all; a failure is printed and counted in
# failures, by which the script ends.
check() {
  if [[ "$2" != "$3" ]]; then
    echo "FAIL: $1: got '$2', expected '$3'" >&2
    failures=$((failures + 1))
  fi
}

# tar as the release writes archives: the same bytes from the same files,
# names sorted, every date SOURCE_DATE_EPOCH, owned by root. The arguments
# are tar's.
reproducible_tar() {
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --format=gnu "$@"
}
