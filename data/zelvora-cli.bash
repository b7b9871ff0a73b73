# bash completion for zelvora-cli: its commands, the options of convert, the
# format keys (asked of the program itself, so they always match it), folders
# after -o and media files elsewhere.

_zelvora_cli_files() {
  if declare -F _filedir >/dev/null; then
    _filedir "$@"
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if [[ $1 == -d ]]; then
      COMPREPLY=($(compgen -d -- "$cur"))
    else
      COMPREPLY=($(compgen -f -- "$cur"))
    fi
  fi
}

_zelvora_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=K" comes as "--format" "=" "K".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  local command= options_ended= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -z $command ]]; then
      case ${COMP_WORDS[i]} in
        formats | probe | convert) command=${COMP_WORDS[i]} ;;
      esac
    elif [[ ${COMP_WORDS[i]} == -- ]]; then
      options_ended=1
    fi
  done

  COMPREPLY=()
  case $command in
    '')
      COMPREPLY=($(compgen -W 'formats probe convert --help --version' -- "$cur"))
      ;;
    formats) ;;
    probe)
      _zelvora_cli_files
      ;;
    convert)
      if [[ -z $options_ended ]]; then
        case $prev in
          -f | --format)
            COMPREPLY=($(compgen -W "$("$1" formats 2>/dev/null | cut -f1)" -- "$cur"))
            return
            ;;
          -o | --output)
            _zelvora_cli_files -d
            return
            ;;
          -j | --jobs)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19' -- "$cur"))
            return
            ;;
          --resolution | --video-bitrate | --frame-rate | --audio-bitrate | --sample-rate | --scaling | --ext)
            # The values depend on the format; a wrong one is answered with the allowed ones.
            return
            ;;
          --from | --to | --loudness)
            return
            ;;
          --log | --burn-subtitles)
            _zelvora_cli_files
            return
            ;;
        esac
        if [[ $cur == -* ]]; then
          COMPREPLY=($(compgen -W '-f --format -o --output -j --jobs --overwrite --resolution
            --video-bitrate --frame-rate --audio-bitrate --sample-rate --scaling --from --to --join
            --burn-subtitles --loudness --ext -v --verbose --log -h --help --' -- "$cur"))
          return
        fi
      fi
      _zelvora_cli_files
      ;;
  esac
}

complete -F _zelvora_cli zelvora-cli
