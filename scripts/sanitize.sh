#!/usr/bin/env bash
# Builds grouppost, its test support and every test with Clang under
# AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer,
# then runs the whole suite, end-to-end tests and the slow deadline test
# included: the slow test runs beside the others (-j2), so it costs little
# time, and it is the one run of the program that meets its own 30-second
# limit. The first error a sanitizer finds ends the process it is in.
# Usage: scripts/sanitize.sh BUILD_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 ]] || usage "BUILD_DIR"
build_dir=$(realpath -m -- "$1")
preset_build sanitize "$build_dir"

# The end-to-end fixture hands these on to every run of the program.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build_dir" -j2 --output-on-failure
