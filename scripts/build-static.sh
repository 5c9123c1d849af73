#!/usr/bin/env bash
# Builds the static binary for ARCH as BUILD_DIR/grouppost: libcurl from
# Debian's source (scripts/build-static-curl.sh, cached), then the program
# with the static or static-aarch64 preset. The Makefile runs it in the build
# root (scripts/build-root.sh), so that it links that root's libraries.
# Usage: scripts/build-static.sh x86_64|aarch64 BUILD_DIR [CMAKE_ARG...]
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 2 ]] || usage "x86_64|aarch64 BUILD_DIR [CMAKE_ARG...]"
case "$1" in
  x86_64) preset=static curl_args=() ;;
  aarch64) preset=static-aarch64 curl_args=(--arch aarch64) ;;
  *) fail "no static build for $1 (x86_64 or aarch64)" ;;
esac
build_dir=$2
shift 2
prefix=$("$GROUPPOST_TREE/scripts/build-static-curl.sh" "${curl_args[@]}")
cmake --preset "$preset" -B "$build_dir" "$@" -DGROUPPOST_STATIC_CURL_DIR="$prefix"
cmake --build "$build_dir" --target grouppost
