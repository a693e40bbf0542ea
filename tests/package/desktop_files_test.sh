#!/usr/bin/env bash
# The installed desktop entry and AppStream metainfo validate; both manual pages render without
# a warning and name every option their program's --help lists; the bash and zsh completions
# offer every option of tessaloom-mix.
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
grep -q '<release version="'"$("$root/usr/bin/tessaloom-mix" --version | awk '{ print $2 }')"'"' "$metainfo" ||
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
