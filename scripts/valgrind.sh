#!/usr/bin/env bash
# Builds grouppost and runs the end-to-end tests with every run of the
# program under valgrind's memcheck: a memory error, or a definite or
# indirect leak not in tests/valgrind.supp, fails the test that made the
# run. The slow deadline test is left out: under valgrind it only waits
# longer. The unit tests, which do not run the program, are not run here.
# Usage: scripts/valgrind.sh BUILD_DIR
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 1 ]] || usage "BUILD_DIR"
# The preset gives each e2e test ten times its usual 30 seconds.
build_dir=$(realpath -m -- "$1")
preset_build valgrind "$build_dir"

# Status 97 marks a run in which valgrind found an error; the program's own
# statuses are 0, 1 and 2, so 1 would hide one. The fixture splits this
# line at spaces, so the checkout's path may hold none.
export GROUPPOST_TEST_WRAPPER="valgrind -q --error-exitcode=97 \
--leak-check=full --show-leak-kinds=definite,indirect \
--errors-for-leak-kinds=definite,indirect \
--suppressions=$GROUPPOST_TREE/tests/valgrind.supp"
# Bounds on how long a run takes stretch by this factor.
export GROUPPOST_TEST_TIME_SCALE=10
ctest --test-dir "$build_dir" -L e2e -j2 --output-on-failure
