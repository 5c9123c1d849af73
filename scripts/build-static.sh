#!/usr/bin/env bash
# Builds the static binary for ARCH as BUILD_DIR/grouppost with the static or
# static-aarch64 preset, from the archives of Debian's -dev packages
# installed here: libcurl4-openssl-dev's libcurl.a and the libraries it was
# built with (cmake/static.cmake). The Makefile runs it in the build root
# (scripts/build-root.sh), so that it links that root's packages, and the
# link records which ones (BUILD_DIR/grouppost.linked).
# Usage: scripts/build-static.sh x86_64|aarch64 BUILD_DIR [CMAKE_ARG...]
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 2 ]] || usage "x86_64|aarch64 BUILD_DIR [CMAKE_ARG...]"
case "$1" in
  x86_64) preset=static ;;
  aarch64) preset=static-aarch64 ;;
  *) fail "no static build for $1 (x86_64 or aarch64)" ;;
esac
build_dir=$2
shift 2
cmake --preset "$preset" -B "$build_dir" "$@"
# The build relinks when an input is newer than the binary, but dpkg gives
# the files it installs their package's dates, so an update can bring an
# archive older than the binary. Any file linked that has changed since
# the last link, or whose package is now at another version, forces the
# link, so that grouppost.linked names what is installed.
# changed_since_link: whether one has.
changed_since_link() {
  local package arch version
  awk '{print $2 "  " $1}' "$1" | md5sum --quiet -c - >/dev/null 2>&1 || return 0
  while read -r _ _ package arch version _; do
    [[ "$package" == - ]] && continue
    [[ "$(package_version "$package:$arch")" == "$version" ]] || return 0
  done <"$1"
  return 1
}
linked=$build_dir/grouppost.linked
if [[ -f "$linked" ]] && changed_since_link "$linked"; then
  echo "build-static: a library linked into $build_dir/grouppost has changed; linking it again" >&2
  rm -f -- "$build_dir/grouppost"
fi
cmake --build "$build_dir" --target grouppost
