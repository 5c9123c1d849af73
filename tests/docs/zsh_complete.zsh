# For each command line LINE, prints one line: the matches zsh's own
# completion system offers with the cursor at the end of LINE, separated by
# spaces, using the completion files found in DIR.
# Usage: zsh -f zsh_complete.zsh DIR LINE...
#
# Completion widgets run only inside the line editor of an interactive shell,
# so one is started on a pseudo-terminal (zpty), compinit finds the function
# through its #compdef line in DIR as it would in an installed tree, and a
# Tab is typed after LINE. compadd is wrapped to write each match to a file
# rather than the terminal, which keeps escape sequences out of the result.
# One shell serves every LINE, since compinit alone takes seconds.

emulate -L zsh
zmodload zsh/zpty || exit 77

dir=$1
shift
work=$(mktemp -d) || exit 1
trap 'zpty -d complete 2>/dev/null; rm -rf -- $work' EXIT
q=${(q)work}  # as the shell on the terminal must read it

cat >$work/rc <<RC
fpath=(${(q)dir} \$fpath)
autoload -Uz compinit && compinit -u -d $q/zcompdump
compadd() {
  # Internal calls that only gather candidates (-O, -A, -D) pass through.
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "\$@"
  (( \$#hits )) && print -rl -- \$hits >>$q/matches
  builtin compadd "\$@"
}
# Tab completes, then tells the test it has.
complete-and-mark() {
  zle complete-word
  print done >$q/done
}
zle -N complete-and-mark
zstyle ':completion:*' list-grouped false
bindkey '^I' complete-and-mark
bindkey '^U' kill-whole-line
print ready >$q/ready
RC

# Waits up to SECONDS for FILE: the shell on the terminal may be slow, but
# it must not hang the test.
await() {
  local tries=0
  while [[ ! -e $1 ]]; do
    (( ++tries > $2 * 10 )) && { print -u2 "zsh_complete: no $1:t"; exit 1 }
    sleep 0.1
  done
}

zpty complete zsh -f -i
zpty -w complete "source $q/rc"
await $work/ready 30  # compinit
for line in "$@"; do
  rm -f -- $work/done $work/matches
  zpty -w -n complete "$line"$'\t'
  await $work/done 10
  if [[ -e $work/matches ]]; then
    print -r -- ${(u)${(f)"$(<$work/matches)"}}
  else
    print
  fi
  zpty -w -n complete $'\C-u'
done
exit 0
