#!/usr/bin/env bash
# Checks the layout of every C++ file in src/, tests/ and fuzz/ against
# .clang-format, the sources in src/ against .clang-tidy, and every sh and
# bash script with shellcheck. Runs all three and fails if any finds something.
# Usage: scripts/lint.sh [BUILD_DIR]
# BUILD_DIR is a tree configured by CMake (default: build); clang-tidy reads
# the compile commands from its compile_commands.json.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -le 1 ]] || usage "[BUILD_DIR]"
build=$(realpath -m -- "${1:-$GROUPPOST_TREE/build}")
cd "$GROUPPOST_TREE"
root=$(pwd -P)
jobs=${LINT_JOBS:-2}

# Debian's own versions: 14 on Debian 12, 19 on Debian 13. The code is laid
# out so that both give the same verdict.
clang_format=clang-format
clang_tidy=clang-tidy
for tool in "$clang_format" "$clang_tidy" shellcheck; do
  command -v "$tool" >/dev/null || fail "$tool is missing (Debian package $tool)"
done
[[ -f "$build/compile_commands.json" ]] ||
  fail "no $build/compile_commands.json; configure first: cmake --preset default"
grep -qF "\"$root/src/main.cpp\"" "$build/compile_commands.json" ||
  fail "$build was configured from another source tree than $root"

# Tracked files and new ones not yet added, but nothing .gitignore names.
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard)

cxx_files=()
tidy_files=()
shell_files=()
bash_completions=()
for file in "${files[@]}"; do
  [[ -f "$file" ]] || continue
  case "$file" in
    src/*.cpp) cxx_files+=("$file") tidy_files+=("$file") ;;
    src/*.h | tests/*.cpp | tests/*.h | fuzz/*.cpp | fuzz/*.h | bench/*.c) cxx_files+=("$file") ;;
    # No shebang: bash-completion sources it into bash.
    completion/*.bash) bash_completions+=("$file") ;;
    *.sh) shell_files+=("$file") ;;
    *)
      if head -n 1 -- "$file" | grep -qE '^#!(/usr)?/bin/(env )?(ba|da|k)?sh( |$)'; then
        shell_files+=("$file")
      fi
      ;;
  esac
done

failed=()

echo "== clang-format: ${#cxx_files[@]} files"
if ! "$clang_format" --dry-run -Werror -- "${cxx_files[@]}"; then
  failed+=(clang-format)
fi

# Our headers are checked where a source in src/ includes them; libcurl's
# and the standard library's are not ours to change.
# shellcheck disable=SC2001 # a class of characters, each kept behind a backslash
header_filter="^$(sed 's/[].[^$*+?(){}|\\]/\\&/g' <<<"$root")/src/"
tidy_one() {
  local output status=0
  output=$("$clang_tidy" -p "$build" --quiet --header-filter="$header_filter" "$1" 2>&1) || status=$?
  # The count of the compiler warnings the check list leaves out.
  output=$(grep -vE '^[0-9]+ warnings? generated\.$' <<<"$output" || true)
  if [[ -n "$output" ]]; then printf '%s\n' "$output"; fi
  return "$status"
}
export -f tidy_one
export clang_tidy build header_filter
echo "== clang-tidy: ${#tidy_files[@]} files"
# shellcheck disable=SC2016 # $1 is for the inner bash: one file each
if ! printf '%s\0' "${tidy_files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _; then
  failed+=(clang-tidy)
fi

echo "== shellcheck: $((${#shell_files[@]} + ${#bash_completions[@]})) files"
shellcheck_status=0
shellcheck -x -- "${shell_files[@]}" || shellcheck_status=1
if [[ ${#bash_completions[@]} -gt 0 ]]; then
  shellcheck --shell=bash -- "${bash_completions[@]}" || shellcheck_status=1
fi
if [[ $shellcheck_status -ne 0 ]]; then failed+=(shellcheck); fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "lint: failed: ${failed[*]}" >&2
  exit 1
fi
echo "lint: clean"
