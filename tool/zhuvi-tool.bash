# bash completion for zhuvi-tool. The commands and options are read from the
# program's own help, in English whatever the locale, so that a command added
# to the tool is completed without a change here.

_zhuvi_tool() {
  local cur prev word command= i
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]}

  case $prev in
    -C | --directory)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --encoding)
      COMPREPLY=($(compgen -W 'utf-8 windows-1251' -- "$cur"))
      return
      ;;
  esac

  # The command is the first word that is neither an option nor an option's value.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      -C | --encoding) ((i++)) ;;
      -*) ;;
      *)
        command=$word
        break
        ;;
    esac
  done

  local help
  if [[ -z $command ]]; then
    help=$(LC_ALL=C "$tool" --help 2>/dev/null)
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(sed -n 's/^  \(-[^ ,]*\)\(, \(--[^ ]*\)\)\{0,1\}.*/\1 \3/p' <<<"$help")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help")" -- "$cur"))
    fi
    return
  fi
  case $command in
    help)
      help=$(LC_ALL=C "$tool" --help 2>/dev/null)
      COMPREPLY=($(compgen -W "$(sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help")" -- "$cur"))
      ;;
    *)
      if [[ $cur == -* ]]; then
        help=$(LC_ALL=C "$tool" "$command" --help 2>/dev/null)
        COMPREPLY=($(compgen -W "$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u) --help" -- "$cur"))
      elif [[ $command == import ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
  esac
}
complete -F _zhuvi_tool zhuvi-tool
