# bash completion for tessaloom-mix

# The containers libsndfile reads, as file name extensions: tessaloom-mix mixes WAV files word by
# word and converts every other one. Matched without regard to case. The same names serve the
# output, whose container follows its name (.flac, .ogg/.oga, .aif/.aiff; WAV otherwise); "-"
# (standard input or output, for two files) is typed, not offered.
_tessaloom_mix_sound_extensions='wav|wave|bwf|rf64|w64|flac|ogg|oga|opus|mp3|aif|aiff|aifc|caf|au|snd|voc|paf|iff|svx|sf|ircam|nist|sph|mat|mat4|mat5|pvf|xi|htk|sds|avr|wve'

# Offers the sound files and folders whose names start with $1.
_tessaloom_mix_sound_files() {
    local name IFS=$'\n'
    for name in $(compgen -f -- "$1"); do
        if [[ -d $name || ${name,,} =~ \.(${_tessaloom_mix_sound_extensions})$ ]]; then
            COMPREPLY+=("$name")
        fi
    done
    compopt -o filenames 2>/dev/null
}

_tessaloom_mix() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
        --with)
            _tessaloom_mix_sound_files "$cur"
            return
            ;;
        --pick)
            COMPREPLY=($(compgen -W 'random cycle' -- "$cur"))
            return
            ;;
        --with-start)
            COMPREPLY=($(compgen -W 'random' -- "$cur"))
            return
            ;;
        --out-dir | --base)
            COMPREPLY=($(compgen -d -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --files-from | --summary-json | --manifest)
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
        --ext)
            COMPREPLY=($(compgen -W "${_tessaloom_mix_sound_extensions//|/ }" -- "$cur"))
            return
            ;;
        --jobs | -j | --shard | --gain-first | --gain-second | --gain-with | --gain-input | --rate | --channels | --at | --fade-in | --fade-out | --snr | --loudness | --seed)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--with --out-dir --jobs -j --ext --files-from --null -0 --shard
            --verbose -v --quiet -q --sync --help -h --version --gain-first --gain-second --gain-with --gain-input --length
            --loop --at --fade-in --fade-out --snr --loudness --bits --rate --channels --info --json --base --dry-run --skip-existing
            --summary-json --pick --seed --manifest --with-start' -- "$cur"))
        return
    fi
    _tessaloom_mix_sound_files "$cur"
}
complete -F _tessaloom_mix tessaloom-mix
