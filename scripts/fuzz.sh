#!/usr/bin/env bash
# Runs each libFuzzer target of BUILD_DIR (built by `make fuzz`: Clang,
# AddressSanitizer, UBSan) for SECONDS on a scratch copy of its seeds in
# fuzz/corpus/, so the tree stays as it is. Fails on the first target that
# crashes, hangs or breaks a property (after all have run); the input that did it is kept in
# BUILD_DIR/fuzz-artifacts/. Prints each target's total executions.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -eq 2 ]] || usage "BUILD_DIR SECONDS"
build_dir=$1 seconds=$2
root=$GROUPPOST_TREE
# One target per fuzz/fuzz_<what>.cpp, as fuzz/CMakeLists.txt makes them.
targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  what=${source##*/fuzz_}
  targets+=("${what%.cpp}")
done

# The targets allocate often: a smaller quarantine and no fill of fresh
# blocks keep ASan from paging through memory, which roughly doubles the
# executions per second. Set ASAN_OPTIONS to override.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=8}

make_temp_dir
scratch=$TEMP_DIR
artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"

# Side by side, each on its own core where there are enough: the time is
# SECONDS whatever the number of targets.
declare -A runs
for what in "${targets[@]}"; do
  corpus=$scratch/corpus-$what
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$what/"* "$corpus/"
  # -timeout: one input taking this long is a hang. Leaks are reported too.
  "$build_dir/fuzz/fuzz_$what" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/fuzz_$what-" \
    "$corpus" >"$scratch/$what.log" 2>&1 &
  runs[$what]=$!
done
failed=0
for what in "${targets[@]}"; do
  log=$scratch/$what.log
  if wait "${runs[$what]}"; then
    executions=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
    echo "fuzz_$what: ${executions:-?} executions in ${seconds}s"
  else
    tail -n 40 "$log" >&2
    echo "fuzz_$what failed; the input is in $artifacts/" >&2
    failed=1
  fi
done
exit "$failed"
