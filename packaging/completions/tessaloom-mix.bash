# bash completion for tessaloom-mix

_tessaloom_mix() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --with)
            COMPREPLY=($(compgen -f -X '!*.[wW][aA][vV]' -- "$cur") $(compgen -d -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --out-dir)
            COMPREPLY=($(compgen -d -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --files-from)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --length)
            COMPREPLY=($(compgen -W 'longer first second input with' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '16 24 32 float' -- "$cur"))
            return
            ;;
        --jobs | -j | --ext | --shard | --gain-first | --gain-second | --gain-with | --gain-input | --rate | --channels)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--with --out-dir --jobs -j --ext --files-from --null -0 --shard
            --verbose -v --quiet -q --help -h --version --gain-first --gain-second --gain-with --gain-input --length
            --loop --bits --rate --channels --info' -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -X '!*.[wW][aA][vV]' -- "$cur") $(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
}
complete -F _tessaloom_mix tessaloom-mix
