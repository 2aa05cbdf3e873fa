# bash completion for qvn, the command-line program of Quillvane: the commands, the options
# (read from qvn --help, so they follow the program), pass counts, formats and work factors,
# and .qvn and .age files for decrypt.

_qvn() {
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            encrypt | decrypt | wipe)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $prev in
        -p | --password-file)
            _filedir
            return
            ;;
        --passes)
            COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "qvn age" -- "$cur"))
            return
            ;;
        --work-factor | --max-work-factor)
            COMPREPLY=($(compgen -W "$(seq 10 24)" -- "$cur"))
            return
            ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "encrypt decrypt wipe --help --version" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_parse_help "$1")" -- "$cur"))
        return
    fi
    if [[ $command == decrypt ]]; then
        _filedir '@(qvn|age)'
    else
        _filedir
    fi
} &&
    complete -F _qvn qvn
