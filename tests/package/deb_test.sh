#!/usr/bin/env bash
# The Debian package CPack makes of the build: its dependencies are the computed ones, its files
# lie where the desktop looks for them, and lintian reports no error. Leaves the package in
# $TESSALOOM_BUILD_DIR/package-test/ for the install test.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands cpack dpkg-deb dpkg-shlibdeps lintian

out="$TESSALOOM_BUILD_DIR/package-test"
rm -rf "$out"
cpack --config "$TESSALOOM_BUILD_DIR/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$out"/tessaloom_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single tessaloom_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "made $(basename "$deb")"

# Dependencies computed by dpkg-shlibdeps from what the programs link, the sound libraries the
# engine loads when it converts, and the font the windows are laid out for.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsndfile1 libsoxr0 \
    fonts-liberation; do
    grep -qE "(^|, )${library//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done
[ "$(dpkg-deb -f "$deb" Package)" = tessaloom ] || fail "the package is not named tessaloom"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for file in /usr/bin/tessaloom /usr/bin/tessaloom-mix /usr/share/man/man1/tessaloom.1.gz \
    /usr/share/man/man1/tessaloom-mix.1.gz /usr/share/bash-completion/completions/tessaloom-mix \
    /usr/share/zsh/vendor-completions/_tessaloom-mix \
    /usr/share/applications/example.tessaloom.Tessaloom.desktop \
    /usr/share/metainfo/example.tessaloom.Tessaloom.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/tessaloom.png /usr/share/icons/hicolor/scalable/apps/tessaloom.svg \
    /usr/share/tessaloom/HAND-M.CUR /usr/share/tessaloom/x/o.cjs /usr/share/tessaloom/Samples/sample1.wav \
    /usr/share/doc/tessaloom/copyright; do
    grep -qxF "$file" "$work/contents" || fail "the package lacks $file"
done

# lintian exits non-zero on an error; warnings are printed for the record.
lintian --allow-root --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" ||
    fail "lintian reports errors"
if grep -q '^E:' "$work/lintian.txt"; then
    fail "lintian reports errors"
fi
echo "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"
