#!/usr/bin/env bash
# Checks the manual page and the shell completions as they are installed.
#
#   check_docs.sh install BUILD_DIR ROOT   install the build into ROOT (a fresh
#                                          prefix) and check where files went,
#                                          and where they go under /usr
#   check_docs.sh man ROOT                 the page renders cleanly, has a NAME
#                                          for lexgrog, documents exactly the
#                                          options that --help lists, and its
#                                          exit-status table has the README's
#                                          rows
#   check_docs.sh bash|zsh|fish ROOT       that shell, loading the completion
#                                          from where it looks in ROOT, offers
#                                          exactly those options, and the
#                                          right ones for each prefix
#   check_docs.sh lists                    the lists CONTRIBUTING.md gives (the
#                                          fuzz targets, the package sets with
#                                          their packages, the workflows) are
#                                          the tree's, make help has a line
#                                          for every target, and the README's
#                                          benchmark figures are
#                                          bench/RESULTS.md's
#
# The option names always come from ROOT/bin/grouppost --help, so the page,
# the completions and the binary cannot drift apart unnoticed. Exit status 77
# (CTest's SKIP_RETURN_CODE) means a tool the check needs is not installed;
# where GROUPPOST_NO_SKIP=1 (CI), that fails the check instead.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
repo=$GROUPPOST_TREE
skip() {  # skip WHY
  if [[ "${GROUPPOST_NO_SKIP:-}" == 1 ]]; then
    fail "$1 (GROUPPOST_NO_SKIP=1: nothing may skip)"
  fi
  echo "SKIP: $1" >&2
  exit 77
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# The installed layout under a prefix other than /usr; the completion paths
# are where each shell looks on Debian, and the check of each shell loads its
# file from there.
man_page=share/man/man1/grouppost.1
bash_file=share/bash-completion/completions/grouppost
zsh_file=share/zsh/site-functions/_grouppost
fish_file=share/fish/vendor_completions.d/grouppost.fish

work=
cleanup() {
  if [[ -n "${work:-}" ]]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
work=$(mktemp -d "${TMPDIR:-/tmp}/grouppost-docs.XXXXXX")

# Option names in the help listing, one a line, sorted: every "-x" and
# "--name" at the start of an option line, without the "=" of a value.
help_options() {
  local listing
  listing=$("$root/bin/grouppost" --help) || fail "grouppost --help failed"
  grep -E '^ +-' <<<"$listing" | sed -E 's/^ +//; s/ {2,}.*$//' |
    tr ',' '\n' | sed -E 's/^ +//; s/=.*$//' | grep -v '^$' | sort -u
}

# The lines of $1 as words of one line, for messages.
one_line() {
  paste -sd ' ' <<<"$1"
}

# Sorts the words of $1 onto lines, dropping repeats.
as_set() {
  tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -u || true
}

check_install() {
  local build=$1
  rm -rf -- "$root"
  cmake --install "$build" --prefix "$root" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
  local file
  for file in bin/grouppost "$man_page" "$bash_file" "$zsh_file" "$fish_file"; do
    [[ -f "$root/$file" ]] || fail "$file was not installed"
  done
  [[ -x "$root/bin/grouppost" ]] || fail "bin/grouppost is not executable"
  # Under /usr, where the package installs, Debian's zsh looks elsewhere; the
  # folder follows the prefix given when installing.
  local staged=$work/staged
  DESTDIR=$staged cmake --install "$build" --component documentation --prefix /usr \
    >"$work/install-usr.log" || { cat "$work/install-usr.log" >&2; fail "cmake --install --prefix /usr failed"; }
  [[ -f "$staged/usr/share/zsh/vendor-completions/_grouppost" ]] ||
    fail "under /usr, the zsh completion is not in share/zsh/vendor-completions"
  echo "installed into $root"
}

check_man() {
  need man lexgrog
  local page=$root/$man_page rendered
  # groff's warnings (and man's own) go to standard error; any line fails.
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings") ||
    fail "man could not render the page"
  if [[ -s "$work/warnings" ]]; then
    cat "$work/warnings" >&2
    fail "man --warnings reported the lines above"
  fi

  local whatis
  whatis=$(lexgrog "$page") || fail "lexgrog found no NAME section"
  [[ "$whatis" == *'"grouppost - '* ]] || fail "lexgrog read: $whatis"

  # The options documented are the tags of the OPTIONS section: the lines
  # indented by the section's 7 columns that begin with a dash.
  local expected documented mentioned
  expected=$(help_options)
  [[ -n "$expected" ]] || fail "no option found in the help listing"
  documented=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered" |
    grep -E '^ {7}-' | sed -E 's/^ +//; s/ [^-].*$//' | tr ',' '\n' |
    sed -E 's/^ +//; s/[= ].*$//' | grep -v '^$' | sort -u)
  [[ "$documented" == "$expected" ]] ||
    fail "OPTIONS documents [$(one_line "$documented")], --help lists [$(one_line "$expected")]"

  # Nowhere else may the page name a long option grouppost lacks (short ones
  # belong to other commands in the examples). A page as wide
  # as its longest line is neither wrapped nor hyphenated inside a name.
  mentioned=$(LC_ALL=C.UTF-8 MANWIDTH=400 man -l "$page" 2>/dev/null |
    grep -oE '(^|[^-[:alnum:]_])--[[:alpha:]][[:alnum:]_]*' |
    sed -E 's/^[^-]*//' | sort -u)
  local name
  while read -r name; do
    grep -qxF -- "$name" <<<"$expected" || fail "the page mentions $name, which --help does not list"
  done <<<"$mentioned"
  check_exit_status_rows
  echo "man: renders cleanly; documents $(one_line "$expected"); its exit statuses match the README's"
}

# The rows of the README's exit-status table, one "STATUS|WHEN|OUTPUT" a
# line, without Markdown's code marks.
readme_status_rows() {
  sed -n '/^## Exit status and output/,/^## /p' "$repo/README.md" |
    grep -E '^\| [0-9] \|' | sed -E 's/`//g; s/^\| //; s/ \|$//; s/ \| /|/g'
}

# The rows of the page's EXIT STATUS table in the same form: scdoc starts a
# row with "|", a cell with ":" and continues a cell on a line that starts
# with a space; bold marks are dropped.
man_status_rows() {
  sed -n '/^# EXIT STATUS/,/^# /p' "$repo/man/grouppost.1.scd.in" | awk '
    /^\|/ { if (row != "") print row; row = substr($0, 4); next }
    /^:/ && row != "" { row = row "|" substr($0, 4); next }
    /^ / && row != "" { sub(/^ +/, ""); row = row " " $0; next }
    /^$/ && row != "" { print row; row = "" }
    END { if (row != "") print row }' | sed -E 's/\*//g'
}

# The README and the page say the same of each exit status, row by row.
check_exit_status_rows() {
  local readme page
  readme=$(readme_status_rows)
  page=$(man_status_rows)
  [[ -n "$readme" ]] || fail "no exit-status row found in README.md"
  [[ -n "$page" ]] || fail "no EXIT STATUS table found in the page"
  if [[ "$readme" != "$page" ]]; then
    diff <(echo "$readme") <(echo "$page") | sed 's/^/  /' >&2 || true
    fail "the exit-status rows of README.md (<) and the page (>) differ"
  fi
}

# The words of $1 in backticks, one a line, sorted.
# shellcheck disable=SC2016 # Markdown's backticks, not the shell's
code_words() {
  grep -oE '`[^`]+`' <<<"$1" | tr -d '`' | sort -u || true
}

# The lines of section $2 (a heading, whole) of document $1, up to the next
# heading of the same level or higher.
section() {
  awk -v heading="$2" '$0 == heading {inside = 1; level = index($0, " "); next}
    inside && /^#+ / && index($0, " ") <= level {exit} inside' "$1"
}

# same WHAT DOCUMENTED ACTUAL: the two sorted lists are equal, or the check
# fails naming what each lacks.
same() {
  [[ "$2" == "$3" ]] && return
  fail "$1: the documents list [$(one_line "$(comm -23 <(echo "$2") <(echo "$3"))")]" \
    "that the tree lacks, and lack [$(one_line "$(comm -13 <(echo "$2") <(echo "$3"))")]"
}

check_lists() {
  local doc=$repo/CONTRIBUTING.md documented actual
  [[ -f "$doc" ]] || fail "no CONTRIBUTING.md"

  actual=$(find "$repo/fuzz" -maxdepth 1 -name 'fuzz_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
  # shellcheck disable=SC2016 # Markdown's backticks, not the shell's
  documented=$(section "$doc" '### Fuzzing' | grep -oE '^- `fuzz_[a-z0-9_]+`' | sed -E 's/^- `|`$//g' | sort)
  same "the fuzz targets (CONTRIBUTING.md, Fuzzing)" "$documented" "$actual"

  # The script's table: "SET PACKAGE... # comment" between its TABLE marks.
  local table sets rows set
  table=$(sed -n "/<<'TABLE'/,/^TABLE\$/p" "$repo/scripts/install-deps.sh" | sed '1d;$d; s/#.*//')
  sets=$(awk 'NF {print $1}' <<<"$table" | sort -u)
  rows=$(section "$doc" '### Package sets' | grep -E '^\| [a-z0-9]+ \|')
  same "the package sets (CONTRIBUTING.md, Package sets)" \
    "$(awk -F' [|] ' '{sub(/^[|] /, "", $1); print $1}' <<<"$rows" | sort)" "$sets"
  while read -r set; do
    same "the packages of set $set" \
      "$(code_words "$(awk -F' [|] ' -v s="$set" '{sub(/^[|] /, "", $1)} $1 == s {print $2}' <<<"$rows")")" \
      "$(awk -v s="$set" '$1 == s {$1 = ""; print}' <<<"$table" | tr ' ' '\n' | grep -v '^$' | sort -u)"
  done <<<"$sets"

  actual=$(cd "$repo" && cmake --list-presets=workflow | sed -nE 's/^ +"([^"]+)".*/\1/p' | sort)
  [[ -n "$actual" ]] || fail "cmake lists no workflow preset"
  documented=$(section "$doc" '### Presets and workflows' | grep -E '^\| `' |
    awk -F' [|] ' '{sub(/^[|] /, "", $1); print $1}' | tr -d '`' | sort)
  same "the workflows (CONTRIBUTING.md, Presets and workflows)" "$documented" "$actual"

  actual=$(sed -nE 's/^\.PHONY: //p' "$repo/Makefile" | tr ' ' '\n' | grep -v '^$' | sort)
  documented=$(env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s --no-print-directory -C "$repo" help |
    awk '{print $1}' | sort)
  same "make help's targets (the Makefile's .PHONY)" "$documented" "$actual"

  check_bench_figures
  echo "lists: the fuzz targets, $(wc -l <<<"$sets") package sets, the workflows," \
    "make help and the benchmark figures match the tree"
}

# The README's benchmark rows, "CASE|GROUPPOST|STATIC" (ratios to curl), are
# bench/RESULTS.md's: a case of its first table, or "https, bundle" from its
# bundle table.
check_bench_figures() {
  local results=$repo/bench/RESULTS.md readme expected
  readme=$(section "$repo/README.md" '## Benchmark' | grep -E '^\| [a-z]' |
    awk -F' [|] ' '$1 != "| case" {sub(/^[|] /, "", $1); sub(/ [|]$/, "", $4); print $1 "|" $3 "|" $4}')
  [[ -n "$readme" ]] || fail "no benchmark row in README.md"
  expected=$( {
    # The first table: case, grouppost ms, /curl, ..., grouppost-static ms, /curl.
    awk -F'|' '/^[|] case [|] grouppost ms [|] [/]curl [|].*grouppost-static ms [|] [/]curl/ {t = 1; next}
      t && /^[|] [a-z]/ {gsub(/ /, ""); print $2 "|" $4 "|" $9} t && !/^[|]/ {exit}' "$results"
    # The bundle table: build, directory ms, bundle ms, bundle / directory, bundle /curl.
    awk -F'|' '/^[|] build [|] directory ms [|] bundle ms [|] bundle [/] directory [|] bundle [/]curl/ {t = 1; next}
      t && /^[|] [a-z]/ {gsub(/ /, ""); v[$2] = $6} t && !/^[|]/ {exit}
      END {print "https, bundle|" v["grouppost"] "|" v["grouppost-static"]}' "$results"
  } | sort)
  local row
  while read -r row; do
    grep -qxF -- "$row" <<<"$expected" ||
      fail "README.md's benchmark row ${row%%|*} ($row) is not bench/RESULTS.md's ($(grep -F -- "${row%%|*}|" <<<"$expected" | sed -n 1p))"
  done <<<"$readme"
}

# candidates_SHELL LINE...: for each command line LINE, one line of the
# words that SHELL offers with the cursor at the end of LINE.
candidates_bash() {
  local loader=/usr/share/bash-completion/bash_completion
  # bash-completion's own loader finds the file through XDG_DATA_DIRS, as it
  # does for an installed command; without bash-completion it is sourced.
  XDG_DATA_DIRS=$root/share BASH_COMPLETION_USER_DIR=$work/none \
    bash --norc --noprofile -c '
    set -u
    root=$1 loader=$2
    shift 2
    if [[ -r $loader ]]; then
      source "$loader"
      __load_completion grouppost || { echo "not loaded" >&2; exit 1; }
    else
      source "$root/share/bash-completion/completions/grouppost"
    fi
    registered=$(complete -p grouppost) || exit 1
    [[ $registered =~ -F\ ([^ ]+) ]] || { echo "no function in: $registered" >&2; exit 1; }
    function=${BASH_REMATCH[1]}

    for line in "$@"; do
      # Words as readline makes them: split at blanks and, since "=" is in
      # COMP_WORDBREAKS, "--name=value" becomes "--name" "=" "value".
      read -ra split <<<"$line"
      [[ $line == *" " ]] && split+=("")
      COMP_WORDS=()
      for word in "${split[@]}"; do
        if [[ $word == -*=* ]]; then
          COMP_WORDS+=("${word%%=*}" "=")
          [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
          COMP_WORDS+=("$word")
        fi
      done
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE=$line COMP_POINT=${#line}
      COMPREPLY=()
      prev=; ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
      "$function" grouppost "${COMP_WORDS[COMP_CWORD]}" "$prev"
      echo "${COMPREPLY[*]}"
    done
  ' _ "$root" "$loader" "$@"
}

candidates_zsh() {
  # A real line editor on a pseudo-terminal: see zsh_complete.zsh.
  timeout 60 zsh -f "$here/zsh_complete.zsh" "$root/${zsh_file%/*}" "$@"
}

candidates_fish() {
  # fish adds XDG_DATA_DIRS/fish/vendor_completions.d to its search path and
  # loads grouppost.fish from there on first use, once grouppost is on PATH.
  # HOME and XDG_CONFIG_HOME keep the user's own configuration out.
  # shellcheck disable=SC2016 # fish code: fish expands it
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
    XDG_DATA_DIRS=$root/share PATH=$root/bin:$PATH timeout 60 fish -c '
      for line in $argv
        echo (complete -C $line | string replace -r "\t.*" "")
      end' "$@"
}

# Whether shell $1 offering $2 for a line that should offer $3 is right.
# fish 4 also offers options that hold the typed text inside them, so for
# fish every option that begins with it must be among the offers and the
# rest must be options too; where nothing is to be offered, nothing is.
offers_right() {
  local shell=$1 got want=$3 all=$4
  got=$(as_set "$2")
  want=$(as_set "$want")
  if [[ "$shell" != fish || -z "$want" ]]; then
    [[ "$got" == "$want" ]]
    return
  fi
  [[ -z "$(comm -13 <(echo "$got") <(echo "$want"))" &&
    -z "$(comm -23 <(echo "$got") <(as_set "$all"))" ]]
}

check_shell() {
  local shell=$1
  need "$shell"
  if [[ "$shell" == zsh ]] && ! zsh -fc 'zmodload zsh/zpty' 2>/dev/null; then
    skip "zsh has no zpty module"
  fi
  local all
  all=$(help_options)
  [[ -n "$all" ]] || fail "no option found in the help listing"

  # LINE|EXPECTED; "ALL" is every option of the help listing. Values are free
  # text, so after an option that takes one nothing is offered, and nothing
  # after a lone --, which ends what grouppost reads.
  local cases=(
    'grouppost -|ALL'
    'grouppost --ap|--api_endpoint'
    'grouppost --t|--text --token'
    'grouppost --g|--group_id'
    'grouppost --he|--help'
    'grouppost ignored -|ALL'
    'grouppost --text=hi --to|--token'
    'grouppost --text |'
    'grouppost --token=|'
    'grouppost --group_id 42 --a|--api_endpoint'
    'grouppost -- -|'
    'grouppost --nothing|'
  )
  local lines=() entry
  for entry in "${cases[@]}"; do lines+=("${entry%%|*}"); done
  local results=()
  mapfile -t results < <("candidates_$shell" "${lines[@]}")
  ((${#results[@]} == ${#cases[@]})) ||
    fail "$shell answered ${#results[@]} of ${#cases[@]} lines"

  local i line want got failures=0
  for i in "${!cases[@]}"; do
    line=${lines[i]}
    want=${cases[i]#*|}
    [[ "$want" == ALL ]] && want=$(one_line "$all")
    got=${results[i]}
    if ! offers_right "$shell" "$got" "$want" "$all"; then
      echo "$shell: '$line' offers [$got], expected [$want]" >&2
      failures=$((failures + 1))
    fi
  done
  ((failures == 0)) || fail "$failures of ${#cases[@]} $shell cases"
  echo "$shell: ${#cases[@]} cases pass; offers $(one_line "$all")"
}

[[ $# -ge 2 || "${1:-}" == lists ]] ||
  usage "install BUILD_DIR ROOT | man ROOT | bash ROOT | zsh ROOT | fish ROOT | lists"
check=$1
case "$check" in
  lists) check_lists ;;
  install)
    [[ $# -eq 3 ]] || fail "install needs BUILD_DIR and ROOT"
    root=$3
    check_install "$2"
    ;;
  man)
    root=$2
    check_man
    ;;
  bash | zsh | fish)
    root=$2
    check_shell "$check"
    ;;
  *) fail "unknown check: $check" ;;
esac
