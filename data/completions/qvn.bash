# bash completion for qvn, the command-line program of Quillvane: the commands, the options
# that each command takes (kept in step with qvn --help), pass counts, formats and work
# factors, and for decrypt the files that end in exactly .qvn or .age. Options may come
# before or after the command.

_qvn_options() {
    local common="-r --recursive --one-file-system --no-preserve-root --passes -f --force -v
        --verbose -q --quiet --no-warn -h --help --version"
    case $1 in
        encrypt)
            echo "-p --password-file -o --output -c --stdout -w --wipe -k --keep -n --no-clobber
                --threads --format -a --armor --work-factor $common"
            ;;
        decrypt)
            echo "-p --password-file -o --output -c --stdout -w --wipe -k --keep -n --no-clobber
                --threads --max-work-factor $common"
            ;;
        wipe) echo "--remove-folders $common" ;;
        *) echo "-p --password-file -o --output -c --stdout -w --wipe -k --keep -n --no-clobber
                --threads --format -a --armor --work-factor --max-work-factor --remove-folders
                $common" ;;
    esac
}

# Folders, and the files whose names end in one of the suffixes given after the word (case
# counts; a name that is nothing but the suffix has no plain name and is left out).
_qvn_containers() {
    local cur=$1 name suffix restore
    shift
    local IFS=$'\n'
    restore=$(shopt -p nocasematch)
    shopt -u nocasematch
    for name in $(compgen -d -- "$cur"); do
        COMPREPLY+=("$name")
    done
    for name in $(compgen -f -- "$cur"); do
        [[ -d $name ]] && continue
        for suffix; do
            if [[ ${name##*/} != "$suffix" && ${name: -${#suffix}} == "$suffix" ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done
    eval "$restore"
}

_qvn() {
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prev=${COMP_WORDS[cword - 1]}
    # --opt=value comes as three words: --opt, =, value.
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[cword - 1]}
        cur=""
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[cword - 2]}
    fi
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value; after --,
    # every word is a file.
    local command="" word i value=0 operands=0
    for ((i = 1; i < cword; i++)); do
        word=${COMP_WORDS[i]}
        if ((value)); then
            value=0
        elif [[ $word == = ]]; then
            value=1
        elif ((operands == 0)) && [[ $word == -- ]]; then
            operands=1
        elif ((operands == 0)) && [[ $word == -?* ]]; then
            case $word in
                --password-file | --output | --passes | --threads | --format | --work-factor | \
                    --max-work-factor) value=1 ;;
                --*) ;;
                -*[po]) value=1 ;;
            esac
        elif [[ -z $command ]]; then
            command=$word
        fi
    done

    case $prev in
        -p | --password-file | -o | --output)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --passes)
            COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15" -- "$cur"))
            return
            ;;
        --threads)
            return  # a number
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

    if [[ $cur == -* ]] && ((operands == 0)); then
        COMPREPLY=($(compgen -W "$(_qvn_options "$command")" -- "$cur"))
        return
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "encrypt decrypt wipe" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    if [[ $command == decrypt ]]; then
        _qvn_containers "$cur" .qvn .age
    else
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
} &&
    complete -F _qvn qvn
