#!/usr/bin/env bash
# Runs the end-to-end tests, built for this machine, against a grouppost
# built for aarch64, every run of it under qemu-aarch64-static: user-mode
# emulation, with no binfmt registration and no Arm machine. A static
# binary needs nothing else; a dynamic one needs the arm64 libraries it
# links, installed through multiarch (libc6:arm64 puts its loader in /lib).
# The tests that cannot work under an emulator skip and say why.
# Usage: scripts/test-aarch64.sh BUILD_DIR AARCH64_BINARY
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 2 ]] || usage "BUILD_DIR AARCH64_BINARY"
build_dir=$(realpath -m -- "$1")
binary=$(existing_path "$2")
cd "$GROUPPOST_TREE"

command -v qemu-aarch64-static >/dev/null ||
  fail "qemu-aarch64-static is missing (package qemu-user-static)"
machine=$(elf_machine "$binary")
[[ "$machine" == AArch64 ]] ||
  fail "$binary is built for ${machine:-no machine (not ELF)}, not AArch64"

# The default build's tests serve (make test-aarch64 passes its folder); only
# what the end-to-end suites need is built.
cmake --preset default -B "$build_dir" -DGROUPPOST_STATIC_BINARY="$binary"
cmake --build "$build_dir" --target e2e_tests portable_tests

# Emulated, a TLS handshake takes several times as long: bounds on a run
# stretch threefold. The longest test (the HTTP/2 early answers, ten runs
# each) takes some 4 seconds so, well within each test's usual limit.
# The tests run the binary that the configure step named.
export GROUPPOST_TEST_WRAPPER=qemu-aarch64-static
export GROUPPOST_TEST_TIME_SCALE=3
ctest --test-dir "$build_dir" -L 'e2e|slow' -j2 --output-on-failure
