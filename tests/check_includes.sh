#!/usr/bin/env bash
# Fails when an #include in the source tree breaks the allowed uses between
# its folders, which keep every dependency pointing down:
#   main           -> options, delivery, lockdown
#   delivery       -> delivery/http, delivery/url, text, deadline,
#                     options/options.h
#   delivery/http  -> delivery/trust, delivery/url, text
#   delivery/trust -> text (the trust-store reader)
#   delivery/url   -> text
#   options        -> text
#   text           -> nothing of ours
#   lockdown       -> nothing of ours
#   deadline       -> nothing of ours (the run's backstop)
#   static_link    -> deadline (the static link's stubs and look-up)
# Every folder may include its own headers and result.h; <curl/...> only
# delivery/http may include, <seccomp.h> and <linux/landlock.h> only
# lockdown. A folder may name only the namespaces of folders it may include
# ("http::" is delivery/http), so that what one header brings in through its
# own includes is no way around the uses: main gets its client settings
# from delivery, never from delivery/http.
# Usage: tests/check_includes.sh SRC_DIR
set -euo pipefail

src=${1:?usage: check_includes.sh SRC_DIR}
cd "$src"

# The folder a source path belongs to.
folder_of() {
  case "$1" in
    main.cpp) echo main ;;
    result.h) echo result ;;
    text/*) echo text ;;
    options/*) echo options ;;
    delivery/http/*) echo delivery/http ;;
    delivery/trust/*) echo delivery/trust ;;
    delivery/url/*) echo delivery/url ;;
    delivery/*) echo delivery ;;
    lockdown/*) echo lockdown ;;
    deadline/*) echo deadline ;;
    static_link/*) echo static_link ;;
    *) echo unknown ;;
  esac
}

# Whether a file in folder $1 may include our header $2.
allowed() {
  local from=$1 header=$2 to
  to=$(folder_of "$header")
  [[ $to == "$from" || $to == result ]] && return 0
  case "$from:$to" in
    main:options | main:delivery | main:lockdown) return 0 ;;
    delivery:delivery/http | delivery:delivery/url | delivery:text | delivery:deadline) return 0 ;;
    static_link:deadline) return 0 ;;
    delivery:options) [[ $header == options/options.h ]] && return 0 ;;
    delivery/http:delivery/trust | delivery/http:delivery/url | delivery/http:text) return 0 ;;
    delivery/trust:text) return 0 ;;
    delivery/url:text | options:text) return 0 ;;
  esac
  return 1
}

# A header standing for the folder that owns namespace $1, for allowed().
namespace_header() {
  case "$1" in
    text) echo text/ ;;
    options) echo options/options.h ;;
    delivery) echo delivery/ ;;
    http) echo delivery/http/ ;;
    trust) echo delivery/trust/ ;;
    url) echo delivery/url/ ;;
    lockdown) echo lockdown/ ;;
    deadline) echo deadline/ ;;
  esac
}

# "FILE NAMESPACE" for each namespace of ours that a file names in its
# code, comments and the namespaces' own opening lines left out: one awk
# over all the files, as a process for each would be slow.
named_namespaces() {
  awk '
    {
      line = $0
      sub(/\/\/.*/, "", line)
      if (line ~ /^[[:space:]]*namespace[[:space:]]/) next
      # A space after each "::" lets every part of a qualified name match.
      gsub(/::/, ":: ", line)
      while (match(line, /(^|[^A-Za-z0-9_])(text|options|delivery|http|trust|url|lockdown|deadline)::/)) {
        name = substr(line, RSTART, RLENGTH)
        sub(/^[^a-z]/, "", name)
        sub(/::$/, "", name)
        print FILENAME, name
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$@" | sort -u
}

violations=0
# Reports one broken use.
violation() {
  echo "$1"
  violations=$((violations + 1))
}

mapfile -t sources < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)
while IFS= read -r file; do
  from=$(folder_of "$file")
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [[ ! -f $header ]]; then
        violation "$file: includes \"$header\", which is not a header of ours"
      elif ! allowed "$from" "$header"; then
        violation "$file: $from may not include \"$header\""
      fi
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<curl/ ]]; then
      [[ $from == delivery/http ]] || violation "$file: only delivery/http may include libcurl's headers"
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(seccomp\.h|linux/landlock\.h)\> ]]; then
      [[ $from == lockdown ]] || violation "$file: only lockdown may include <${BASH_REMATCH[1]}>"
    fi
  done <"$file"
done < <(printf '%s\n' "${sources[@]}")

while read -r file namespace; do
  allowed "$(folder_of "$file")" "$(namespace_header "$namespace")" ||
    violation "$file: $(folder_of "$file") may not name $namespace::"
done < <(named_namespaces "${sources[@]}")

if ((violations > 0)); then
  echo "include check: $violations include(s) or name(s) break the allowed uses"
  exit 1
fi
echo "include check: every include and name follows the allowed uses"
