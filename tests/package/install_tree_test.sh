#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR: every file lands in its place, each install component
# (the packages' contents) holds its own files, and the installed tessaloom-mix mixes the
# installed sample pair exactly as the build tree's does.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

root="$work/root"
install_into "$root"
# The command-line tool's component (the tessaloom-mix package), then the windows' (tessaloom).
expected_cli=(
    usr/bin/tessaloom-mix
    usr/share/man/man1/tessaloom-mix.1.gz
    usr/share/bash-completion/completions/tessaloom-mix
    usr/share/zsh/vendor-completions/_tessaloom-mix
    usr/share/doc/tessaloom-mix/copyright
    usr/share/doc/tessaloom-mix/changelog.gz
)
expected_gui=(
    usr/bin/tessaloom
    usr/share/tessaloom/Samples/sample1.wav
    usr/share/tessaloom/Samples/sample2.wav
    usr/share/tessaloom/Samples2/constant.wav
    usr/share/tessaloom/HAND-M.CUR
    usr/share/tessaloom/x/o.cjs
    usr/share/applications/example.tessaloom.Tessaloom.desktop
    usr/share/metainfo/example.tessaloom.Tessaloom.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/tessaloom.svg
    usr/share/man/man1/tessaloom.1.gz
    usr/share/doc/tessaloom/copyright
    usr/share/doc/tessaloom/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected_gui+=("usr/share/icons/hicolor/${size}x${size}/apps/tessaloom.png")
done
expected=("${expected_cli[@]}" "${expected_gui[@]}")
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file was not installed"
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) ||
    fail "the installed files are not the expected ones"
[ -x "$root/usr/bin/tessaloom" ] && [ -x "$root/usr/bin/tessaloom-mix" ] || fail "programs not executable"
# Each component alone installs exactly its files.
for component in cli gui; do
    list="expected_${component}[@]"
    DESTDIR="$work/$component" cmake --install "$TESSALOOM_BUILD_DIR" --prefix /usr --component "$component" \
        >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install --component $component failed"; }
    diff <(printf '%s\n' "${!list}" | sort) <(cd "$work/$component" && find . -type f | sed 's|^\./||' | sort) ||
        fail "the $component component's files are not the expected ones"
done

# Each PNG of the theme is the size its folder names (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/tessaloom.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
    [ "$dimensions" = "$size $size" ] || fail "$png is $dimensions, not $size x $size"
done
svg="$root/usr/share/icons/hicolor/scalable/apps/tessaloom.svg"
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "the scalable icon is not an SVG document"
need_commands xmllint
xmllint --noout "$svg" || fail "the scalable icon is not well-formed XML"

# The installed files are the build's own.
for file in Samples/sample1.wav Samples/sample2.wav Samples2/constant.wav HAND-M.CUR x/o.cjs; do
    cmp "$TESSALOOM_BIN_DIR/$file" "$root/usr/share/tessaloom/$file" || fail "$file differs from the build's"
done

# The installed tessaloom-mix on a pair, against the build tree's.
"$root/usr/bin/tessaloom-mix" --quiet "$root/usr/share/tessaloom/Samples/sample1.wav" \
    "$root/usr/share/tessaloom/Samples/sample2.wav" "$work/installed.wav" ||
    fail "the installed tessaloom-mix failed on the sample pair"
"$TESSALOOM_BIN_DIR/tessaloom-mix" --quiet "$TESSALOOM_BIN_DIR/Samples/sample1.wav" \
    "$TESSALOOM_BIN_DIR/Samples/sample2.wav" "$work/built.wav"
cmp "$work/installed.wav" "$work/built.wav" || fail "the installed program mixes differently"
[ "$(stat -c %s "$work/installed.wav")" -gt 44 ] || fail "the mix is empty"
# tessaloom answers --help and --version without a display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
"${no_display[@]}" "$root/usr/bin/tessaloom" --version | grep -qx "tessaloom [0-9.]*" || fail "tessaloom --version"
"${no_display[@]}" "$root/usr/bin/tessaloom" --help | grep -q "^Usage: tessaloom \[FILE\]" || fail "tessaloom --help"
# What it does not take is refused before a window opens; Qt's own options are Qt's.
for arguments in "--no-such-option" "one.wav two.wav" "-platform offscreen -x"; do
    status=0
    # shellcheck disable=SC2086 # the words are the arguments
    env QT_QPA_PLATFORM=offscreen "$root/usr/bin/tessaloom" $arguments 2>"$work/refused.txt" || status=$?
    [ "$status" -eq 2 ] && grep -q "see --help" "$work/refused.txt" ||
        fail "tessaloom $arguments: exit status $status, $(cat "$work/refused.txt")"
done
echo "installed tree complete; the installed tessaloom-mix mixed the sample pair"
