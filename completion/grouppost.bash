# bash completion for grouppost                            -*- shell-script -*-
# Only option names are offered: every value is free text, and arguments that
# are not options are ignored, so neither files nor values are suggested.

_grouppost() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  if ((COMP_CWORD > 0)); then prev=${COMP_WORDS[COMP_CWORD - 1]}; fi
  COMPREPLY=()

  # grouppost ignores everything after a lone --.
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return 0
  done

  # The word after these is their value. "=" is a word of its own when bash
  # splits "--text=VALUE" at COMP_WORDBREAKS.
  case $prev in
    --text | --api_endpoint | --token | --group_id | =) return 0 ;;
  esac

  [[ $cur == -* ]] || return 0
  mapfile -t COMPREPLY < <(compgen -W \
    '--text --api_endpoint --token --group_id --help -h' -- "$cur")
}
complete -F _grouppost grouppost
