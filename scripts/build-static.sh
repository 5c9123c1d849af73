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
cmake --preset "$preset" -B "$build_dir" -DGROUPPOST_STATIC=ON "$@"
cmake --build "$build_dir" --target grouppost
