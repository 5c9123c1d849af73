#!/usr/bin/env bash
# Fails when an #include in the source tree breaks the allowed uses between
# its folders, which keep every dependency pointing down:
#   main           -> options, delivery, lockdown
#   delivery       -> delivery/http, delivery/url, text, options/options.h
#   delivery/http  -> delivery/url, text
#   delivery/url   -> text
#   options        -> text
#   text           -> nothing of ours
#   lockdown       -> nothing of ours
# Every folder may include its own headers and result.h; <curl/...> only
# delivery/http may include, <seccomp.h> and <linux/landlock.h> only
# lockdown.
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
    delivery/url/*) echo delivery/url ;;
    delivery/*) echo delivery ;;
    lockdown/*) echo lockdown ;;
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
    delivery:delivery/http | delivery:delivery/url | delivery:text) return 0 ;;
    delivery:options) [[ $header == options/options.h ]] && return 0 ;;
    delivery/http:delivery/url | delivery/http:text) return 0 ;;
    delivery/url:text | options:text) return 0 ;;
  esac
  return 1
}

violations=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      header=${BASH_REMATCH[1]}
      if [[ ! -f $header ]]; then
        echo "$file: includes \"$header\", which is not a header of ours"
        violations=$((violations + 1))
      elif ! allowed "$from" "$header"; then
        echo "$file: $from may not include \"$header\""
        violations=$((violations + 1))
      fi
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<curl/ ]]; then
      if [[ $from != delivery/http ]]; then
        echo "$file: only delivery/http may include libcurl's headers"
        violations=$((violations + 1))
      fi
    elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(seccomp\.h|linux/landlock\.h)\> ]]; then
      if [[ $from != lockdown ]]; then
        echo "$file: only lockdown may include <${BASH_REMATCH[1]}>"
        violations=$((violations + 1))
      fi
    fi
  done <"$file"
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort)

if ((violations > 0)); then
  echo "include check: $violations include(s) break the allowed uses"
  exit 1
fi
echo "include check: every include follows the allowed uses"
