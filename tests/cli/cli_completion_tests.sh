#!/usr/bin/env bash
# The bash completion of foldwatch-cli, sourced into this bash (started with --norc, so no
# bash-completion package helps it) and asked as readline would ask it: COMP_WORDS, COMP_CWORD,
# COMP_LINE and COMP_POINT set, the function called, COMPREPLY compared with a table of cases.
# Then every long option of `foldwatch-cli --help` must be known to both completions.
# Arguments: the bash completion, the zsh completion, foldwatch-cli.
set -u
bash_completion=$1
zsh_completion=$2
cli=$3
failures=0

# shellcheck source=/dev/null
source "$bash_completion" || {
  echo "cannot source $bash_completion"
  exit 1
}
function_name=$(complete -p foldwatch-cli 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
if [ -z "$function_name" ]; then
  echo "$bash_completion registers no function for foldwatch-cli"
  exit 1
fi

# The answers for a command line given as its words, the cursor at the end of the last one.
complete_words() {
  COMP_WORDS=(foldwatch-cli "$@")
  COMP_CWORD=$#
  COMP_LINE="foldwatch-cli $*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function_name" foldwatch-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  if ((${#COMPREPLY[@]} > 0)); then
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ' -
  else
    echo ''
  fi
}

# check EXPECTED WORD... : the sorted answers, joined by spaces, must be EXPECTED.
check() {
  local expected=$1 actual
  shift
  actual=$(complete_words "$@")
  if [ "$actual" != "$expected" ]; then
    printf 'FAILED: foldwatch-cli %s<TAB>\n  expected: [%s]\n  actual:   [%s]\n' "$*" \
      "$expected" "$actual"
    failures=$((failures + 1))
  fi
}

# Asked before the folder changes: the paths may be relative to the caller's.
help=$("$cli" --help) || {
  echo "FAILED: $cli --help"
  exit 1
}
zsh_text=$(cat "$zsh_completion") || exit 1

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/alpha" "$tree/beta" "$tree/a space"
: >"$tree/apple.txt"
: >"$tree/actions.csv"
cd "$tree" || exit 1
# A command that only this test's PATH has.
bin=$(mktemp -d)
trap 'rm -rf "$tree" "$bin"' EXIT
printf '#!/bin/sh\n' >"$bin/foldwatch_probe_cmd"
chmod +x "$bin/foldwatch_probe_cmd"
PATH=$bin:$PATH

# Long options by their beginning.
check '--datetime-format' --dat
check '--event --exclude --exec' --e
check '--no-subdirs --null' x --n
check '--time --timeout' x --ti
check '--json' --json
# --time FORM, in both forms, after a short switch group, whatever case was typed.
check 'epoch iso local' --time ''
check 'iso' --time I
check 'epoch iso local' --time =
check 'local' --time = l
check '--time=epoch' --time=e
check '' --time zulu
# --backend KIND.
check 'auto fanotify inotify' --backend ''
check 'fanotify' --backend F
# --event: a list with "," between kinds; the part after the last comma is completed and a
# kind already in the list is not offered again.
check 'Added Modified Removed RenamedNew RenamedOld' --event ''
check 'added,Removed added,RenamedNew added,RenamedOld' --event = added,Re
check 'added,removed added,renamednew added,renamedold' --event = added,re
check '--event=added,Removed --event=added,RenamedNew --event=added,RenamedOld' --event=added,Re
check 'Added,Removed,RenamedNew' -e Added,Removed,RenamedN
check 'Modified' -nqe Mod
check 'added,removed,Modified added,removed,RenamedNew added,removed,RenamedOld' -e added,removed,
check '' -e added,bogus
# FOLDER: directories only; after "--" even a word that starts with "-".
check 'a space alpha' a
check 'a space alpha beta' -q ''
check 'beta' --event added b
mkdir -p "$tree/-inbox"
check '-inbox' -- -in
# --log and --actions: files, and directories on the way to them.
check 'a space actions.csv alpha apple.txt' --log a
check 'actions.csv' --actions = act
check '--log=apple.txt' --log=app
# Values that cannot be listed (patterns, seconds, a format) get no folders or options.
check '' --timeout ''
check '' -t ''
check '' -x -
check '' --include = ''
check '' --debounce ''
check '' --max-actions = ''
# --exec: a command, then its arguments (files), whatever they look like.
check 'foldwatch_probe_cmd' --exec foldwatch_probe_c
check '--exec=foldwatch_probe_cmd' --exec=foldwatch_probe_c
check 'foldwatch_probe_cmd' --exec = foldwatch_probe_c
check 'apple.txt' --exec = foldwatch_probe_cmd app
check 'apple.txt' --exec foldwatch_probe_cmd app
check 'apple.txt' -q --exec=foldwatch_probe_cmd -x app
check 'a space actions.csv alpha apple.txt' --exec foldwatch_probe_cmd --log a
# A switch takes no value: the next word is FOLDER again.
check 'alpha' --json al

# Every long option the program lists must be known to both completions.
help_options=$(printf '%s\n' "$help" | sed -nE 's/^ +(-[^ ], )?(--[a-z0-9][a-z0-9-]*).*/\2/p')
if [ -z "$help_options" ]; then
  echo "FAILED: no options found in the output of --help"
  failures=$((failures + 1))
fi
known=" $(complete_words --) "
for option in $help_options; do
  if [[ $known != *" $option "* ]]; then
    echo "FAILED: the bash completion does not know $option (listed by --help)"
    failures=$((failures + 1))
  fi
  if ! grep -qE -- "[',{)]${option}[=[}]" <<<"$zsh_text"; then
    echo "FAILED: the zsh completion does not know $option (listed by --help)"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "completion: all cases as expected ($(wc -w <<<"$help_options") options of --help known)"
