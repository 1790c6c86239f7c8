#!/usr/bin/env bash
# The bash completion that the package installs completes zhuvi-tool's
# commands and options as its help lists them, in any locale.
# Usage: check_completion.sh COMPLETION ZHUVI-TOOL
set -euo pipefail
source "$1"
tool=$2
failed=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zhuvi_tool
  local got="${COMPREPLY[*]}"
  if [[ $got != "$want" ]]; then
    echo "zhuvi-tool $*<TAB>: got \"$got\", want \"$want\"" >&2
    failed=1
  fi
}
# A Russian user's shell; this machine may lack the locale, which bash says.
export LC_ALL=ru_RU.UTF-8 2>/dev/null
exec 2> >(grep -v "setlocale: LC_ALL: cannot change locale" >&2)
expect "import" imp
expect "rebuild repair" re
expect "--explain" ask --ex
expect "" ask x
expect "--from-line --help" import --
expect "check chat" help ch
expect "rebuild repair" -C /tmp re
expect "rebuild repair" --encoding utf-8 re
expect "utf-8 windows-1251" --encoding ""
expect "--encoding --strict --help --version" --
# Every command of the help, and no more.
expect "$(LC_ALL=C "$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' | tr '\n' ' ' | sed 's/ $//')" ""
complete -p zhuvi-tool >/dev/null
exit $failed
