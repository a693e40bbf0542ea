#!/usr/bin/env bash
# The installed desktop entry and AppStream metainfo validate; both manual pages render without
# a warning and name every option their program's --help lists; the bash and zsh completions
# offer every option of tessaloom-mix, and every sound file libsndfile reads (in any case) with
# the folders as its inputs.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands desktop-file-validate appstreamcli man zsh

root="$work/root"
install_into "$root"
share="$root/usr/share"

desktop="$share/applications/example.tessaloom.Tessaloom.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate reports the desktop entry"
grep -qx 'Exec=tessaloom %f' "$desktop" || fail "the desktop entry does not hand the file to tessaloom"
grep -qx 'Categories=Audio;AudioVideo;' "$desktop" || fail "the desktop entry's categories"
grep -q '^MimeType=.*audio/x-wav;' "$desktop" || fail "the desktop entry does not open audio/x-wav"
grep -qx 'Icon=tessaloom' "$desktop" || fail "the desktop entry's icon"

metainfo="$share/metainfo/example.tessaloom.Tessaloom.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate reports the metainfo"
# The metainfo, the desktop entry it launches and the icon, seen together as installed.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree reports the installed tree"
[ "$(grep -c '<screenshot' "$metainfo")" -ge 2 ] || fail "the metainfo shows no screenshots"
grep -q '<release version="'"$("$root/usr/bin/tessaloom-mix" --version | head -1 | awk '{ print $2 }')"'"' "$metainfo" ||
    fail "the metainfo's release is not the program's version"

for program in tessaloom tessaloom-mix; do
    page="$share/man/man1/$program.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/$program.txt") ||
        fail "man -l $page failed: $warnings"
    [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
    grep -q "^NAME" "$work/$program.txt" || fail "$page rendered no NAME section"
    # Every option of --help is in the page, as the page is rendered.
    options=$(help_options "$root/usr/bin/$program")
    [ -n "$options" ] || fail "$program --help lists no options"
    for option in $options; do
        grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" "$work/$program.txt" ||
            fail "$option of $program --help is not in its manual page"
    done
    echo "$program.1: renders cleanly and names $(echo $options | wc -w) options of --help"
done

# bash: the completion function offers every option of --help to a word starting with "-".
mix_options=$(help_options "$root/usr/bin/tessaloom-mix")
offered=$(bash -c '
    source "$1"
    COMP_WORDS=(tessaloom-mix -); COMP_CWORD=1
    _tessaloom_mix
    printf "%s\n" "${COMPREPLY[@]}"
    complete -p tessaloom-mix >/dev/null' bash "$share/bash-completion/completions/tessaloom-mix") ||
    fail "the bash completion does not load"
for option in $mix_options; do
    grep -qx -- "$option" <<<"$offered" || fail "the bash completion does not offer $option"
done
# zsh: the completion parses and names every option of --help.
zsh_completion="$share/zsh/vendor-completions/_tessaloom-mix"
zsh -n "$zsh_completion" || fail "the zsh completion does not parse"
head -1 "$zsh_completion" | grep -qx '#compdef tessaloom-mix' || fail "the zsh completion's #compdef line"
for option in $mix_options; do
    grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" "$zsh_completion" ||
        fail "the zsh completion does not offer $option"
done
echo "completions offer all $(echo $mix_options | wc -w) options of tessaloom-mix --help"

# Sound files: every container libsndfile reads, whatever the case of the name, and folders; not
# other files. bash as its function answers, zsh as its file pattern matches.
names="$work/names"
mkdir -p "$names/folder"
sound=(a.wav b.FLAC c.ogg d.oga e.aiff f.Aif g.w64 h.rf64 i.caf j.au k.opus l.mp3 m.wave)
touch "${sound[@]/#/$names/}" "$names/notes.txt" "$names/image.png" "$names/wav"
bash_offers() {
    (cd "$names" && bash -c '
        source "$1"
        shift
        COMP_WORDS=(tessaloom-mix "$@" ""); COMP_CWORD=${#COMP_WORDS[@]}; COMP_CWORD=$((COMP_CWORD - 1))
        _tessaloom_mix
        printf "%s\n" "${COMPREPLY[@]}"' bash "$share/bash-completion/completions/tessaloom-mix" "$@") | sort
}
expected=$(printf '%s\n' "${sound[@]}" folder | sort)
for words in "" "--with" "--quiet first.wav"; do
    # shellcheck disable=SC2086 # the words are the command line before the completed word
    offered=$(bash_offers $words)
    [ "$offered" = "$expected" ] ||
        fail "the bash completion after 'tessaloom-mix $words' offers: $(echo $offered); expected: $(echo $expected)"
done
offered=$(cd "$names" && zsh -c 'setopt extendedglob; eval "$(grep "^local sound_files=" "$1")"; print -l ${~sound_files}' \
    zsh "$zsh_completion" | sort)
[ "$offered" = "$(printf '%s\n' "${sound[@]}" | sort)" ] || fail "the zsh completion's sound files: $(echo $offered)"
bash_list=$(sed -n "s/^_tessaloom_mix_sound_extensions='\(.*\)'$/\1/p" "$share/bash-completion/completions/tessaloom-mix")
zsh_list=$(sed -n "s/^local sound_files='\*\.(#i)(\(.*\))(-\.)'$/\1/p" "$zsh_completion")
[ -n "$bash_list" ] && [ "$bash_list" = "$zsh_list" ] ||
    fail "the bash and zsh completions name different sound files: '$bash_list' and '$zsh_list'"
echo "completions offer sound files of $(tr '|' '\n' <<<"$bash_list" | wc -l) extensions, in any case, and folders"
