#!/usr/bin/env bash
# The shells' completion of termsim as the package installs it (the build's
# completions folder), loaded by bash with bash-completion and by zsh's
# completion system, each asked to complete command lines in a folder of
# scripts, events files, a module, a folder and other files.
#   completion_test.sh COMPLETIONS_FOLDER
set -uo pipefail
completions=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.tsim b.events lib.so notes.txt
mkdir sub
failed=0

# Each case: the line up to the cursor, and the completions wanted, in
# sorted order, separated by blanks.
cases=(
  "termsim te|test"
  "termsim |a.tsim check completion expand explain fmt lsp record studio sub test"
  "termsim record a.tsim --ou|--output"
  "termsim a.tsim --dis|--display"
  "termsim a.tsim --display n|narrow"
  "termsim a.tsim --input |b.events sub"
  "termsim a.tsim --module |lib.so sub"
  "termsim a.tsim --validation |sub"
  "termsim a.tsim --serial-log 1=no|notes.txt"
  "termsim test --fa|--fail-fast"
  "termsim test --rer|--rerun-failed"
  "termsim check --color=al|always"
  "termsim studio a.tsim --li|--listen"
  "termsim studio a.tsim --cl|--clock"
  "termsim completion |bash zsh"
)

# A shell's answers (one line for each case) and the status it ended with,
# against the cases.
judge() {
  local shell=$1 answers=$2 status=$3 got i
  [ "$status" -eq 0 ] || { echo "FAIL: $shell could not complete (status $status)"; failed=1; }
  mapfile -t got <<<"$answers"
  for i in "${!cases[@]}"; do
    if [ "${got[i]-}" != "${cases[i]#*|}" ]; then
      echo "FAIL: $shell completes '${cases[i]%%|*}' to '${got[i]-}', not '${cases[i]#*|}'"
      failed=1
    fi
  done
}

# bash, as bash-completion loads the file: its own functions first.
bash_got=$(bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion || exit 3
  source "$1" || exit 4
  shift
  for line in "$@"; do
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _termsim termsim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort -u | paste -sd " " -
  done' bash "$completions/termsim" "${cases[@]%%|*}")
judge bash "$bash_got" $?

# zsh: compinit finds _termsim on the fpath; an interactive zsh on a
# pseudo-terminal then completes each line, a compadd in front of zsh's
# own printing what it is given.
zsh -f -c '
  fpath=("$1" $fpath)
  autoload -Uz compinit && compinit -u -D
  [[ $_comps[termsim] == _termsim ]]' zsh "$completions" ||
  { echo "FAIL: zsh'\''s compinit does not take _termsim for termsim"; failed=1; }
zsh_got=$(timeout 60 zsh -f -c '
  zmodload zsh/zpty || exit 3
  dir=$1
  shift
  zpty shell zsh -f -i
  zpty -w shell "PS1=\">\"; fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
  zpty -w shell '\''compadd () {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
    typeset -a hits; builtin compadd -A hits "$@"
    (( $#hits )) && print -l -- "<hit>"${^hits}
    builtin compadd "$@"
  }'\''
  # Ctrl-T completes the line, then marks the end of what it printed, so
  # that no key is sent while zsh completes.
  zpty -w shell '\''mark() { zle complete-word; print -n "<do""ne>"; }; zle -N mark; bindkey "^T" mark'\''
  zpty -w shell "print \"<rea\"\"dy>\""
  zpty -r shell out "*<ready>*"
  for line in "$@"; do
    zpty -w -n shell $'\''\C-u'\''"$line"$'\''\C-t'\''
    zpty -r shell out "*<done>*"
    hits=()
    for piece in "${(@f)out}"; do
      [[ $piece == *"<hit>"* ]] && hits+=("${${piece##*<hit>}%%$'\''\r'\''*}")
    done
    print -r -- "${(j: :)${(@ou)hits}}"
  done
  zpty -d shell' zsh "$completions" "${cases[@]%%|*}")
judge zsh "$zsh_got" $?
exit $failed
