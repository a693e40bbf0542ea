#!/usr/bin/env bash
# The two Debian packages CPack makes of the build: tessaloom-mix (the command-line tool, no Qt)
# and tessaloom (the windows). Their dependencies are the computed ones, their files lie where
# the desktop and the shell look for them with no file in both, the licence fields say MIT, and
# lintian reports no error and, with its info tags, no missing hardening flag. Leaves the packages
# in $TESSALOOM_BUILD_DIR/package-test/ for the install and reproducibility tests.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands cpack dpkg-deb dpkg-shlibdeps lintian readelf

out="$TESSALOOM_BUILD_DIR/package-test"
make_packages "$out" "$work/cpack.log"
mix_deb=$(package_file "$out" tessaloom-mix)
gui_deb=$(package_file "$out" tessaloom)
echo "made $(basename "$mix_deb") and $(basename "$gui_deb")"

# $1 the package file, $2 the control field: fails unless each further argument is one of the
# field's entries (a package name, with or without a version).
field_names() {
    local deb=$1 field=$2 value name
    shift 2
    value=$(dpkg-deb -f "$deb" "$field")
    echo "$(dpkg-deb -f "$deb" Package) $field: $value"
    for name in "$@"; do
        grep -qE "(^|, )${name//+/\\+}( |,|$)" <<<"$value" || fail "$(basename "$deb"): $field lacks $name"
    done
}

# Dependencies computed by dpkg-shlibdeps from what each program links, the sound libraries the
# engine loads when it converts, and the font the windows are laid out for.
[ "$(dpkg-deb -f "$mix_deb" Package)" = tessaloom-mix ] || fail "the command-line package is not named tessaloom-mix"
[ "$(dpkg-deb -f "$gui_deb" Package)" = tessaloom ] || fail "the windows' package is not named tessaloom"
field_names "$mix_deb" Depends libc6 libstdc++6 libsndfile1 libsoxr0
field_names "$gui_deb" Depends libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsndfile1 libsoxr0 \
    fonts-liberation
field_names "$mix_deb" Recommends bash-completion libebur128-1
field_names "$gui_deb" Recommends tessaloom-mix
# The command-line package names no Qt package, and its program links no Qt library.
if dpkg-deb -f "$mix_deb" Depends Pre-Depends Recommends | grep -qiE 'qt[0-9]|fonts-'; then
    fail "tessaloom-mix depends on Qt or fonts: $(dpkg-deb -f "$mix_deb" Depends Recommends)"
fi
dpkg-deb -x "$mix_deb" "$work/mix-root"
readelf -d "$work/mix-root/usr/bin/tessaloom-mix" | grep NEEDED >"$work/needed"
grep -qi 'libQt' "$work/needed" && fail "the packaged tessaloom-mix links Qt: $(cat "$work/needed")"
echo "tessaloom-mix links: $(grep -o '\[.*\]' "$work/needed" | tr -d '[]' | tr '\n' ' ')"

# Each package holds its own files and no file of the other.
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort; }
contents "$mix_deb" >"$work/mix-contents"
contents "$gui_deb" >"$work/gui-contents"
expect_files() {
    local list=$1 file
    shift
    for file in "$@"; do
        grep -qxF "$file" "$list" || fail "the package lacks $file"
    done
}
expect_files "$work/mix-contents" /usr/bin/tessaloom-mix /usr/share/man/man1/tessaloom-mix.1.gz \
    /usr/share/bash-completion/completions/tessaloom-mix /usr/share/zsh/vendor-completions/_tessaloom-mix \
    /usr/share/doc/tessaloom-mix/copyright /usr/share/doc/tessaloom-mix/changelog.gz
expect_files "$work/gui-contents" /usr/bin/tessaloom /usr/share/man/man1/tessaloom.1.gz \
    /usr/share/applications/example.tessaloom.Tessaloom.desktop \
    /usr/share/metainfo/example.tessaloom.Tessaloom.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/tessaloom.png /usr/share/icons/hicolor/scalable/apps/tessaloom.svg \
    /usr/share/tessaloom/HAND-M.CUR /usr/share/tessaloom/x/o.cjs /usr/share/tessaloom/Samples/sample1.wav \
    /usr/share/doc/tessaloom/copyright /usr/share/doc/tessaloom/changelog.gz
[ "$(wc -l <"$work/mix-contents")" -eq 6 ] || fail "tessaloom-mix holds more than its six files: $(cat "$work/mix-contents")"
both=$(comm -12 "$work/mix-contents" "$work/gui-contents")
[ -z "$both" ] || fail "files in both packages: $both"

# The licence: MIT, in the machine-readable copyright file of each package (with the notice of
# CLI11, which is compiled in) and in the AppStream metainfo.
dpkg-deb -x "$gui_deb" "$work/gui-root"
for copyright in "$work/mix-root/usr/share/doc/tessaloom-mix/copyright" \
    "$work/gui-root/usr/share/doc/tessaloom/copyright"; do
    cmp "$copyright" "$TESSALOOM_SOURCE_DIR/packaging/copyright" || fail "$copyright is not packaging/copyright"
done
copyright="$TESSALOOM_SOURCE_DIR/packaging/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
# The paragraph for every file, its licence, and CLI11's.
awk -v RS= '/^Files: \*\n/' "$copyright" | grep -qx 'License: Expat' || fail "the copyright file's Files: * is not Expat (MIT)"
awk -v RS= '/^License: Expat\n/' "$copyright" | grep -q 'Permission is hereby granted, free of charge' ||
    fail "the copyright file lacks the MIT licence text"
awk -v RS= '/^Files: CLI\/\*\n/' "$copyright" | grep -qx 'License: BSD-3-clause' || fail "the copyright file lacks CLI11's licence"
awk -v RS= '/^License: BSD-3-clause\n/' "$copyright" | grep -q 'Redistributions in binary form must reproduce' ||
    fail "the copyright file lacks the BSD-3-clause text"
grep -q 'Permission is hereby granted, free of charge' "$TESSALOOM_SOURCE_DIR/LICENSE" || fail "LICENSE is not the MIT licence"
grep -qx '  <project_license>MIT</project_license>' \
    "$work/gui-root/usr/share/metainfo/example.tessaloom.Tessaloom.metainfo.xml" || fail "the metainfo's project_license is not MIT"

# lintian exits non-zero on an error; with -I it also shows its info tags, among them those of a
# missing hardening flag (hardening-no-bindnow, hardening-no-fortify-functions, ...), which fail
# the test. Warnings are printed for the record.
for deb in "$mix_deb" "$gui_deb"; do
    lintian --allow-root -I --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" ||
        fail "lintian reports errors for $(basename "$deb")"
    if grep -q '^E:' "$work/lintian.txt"; then
        fail "lintian reports errors for $(basename "$deb")"
    fi
    if grep -E '^[EWI]: .*hardening-' "$work/lintian.txt"; then
        fail "lintian finds a missing hardening flag in $(basename "$deb")"
    fi
    echo "lintian $(basename "$deb"): no errors, no hardening tags ($(grep -c '^W:' "$work/lintian.txt" || true) warnings," \
        "$(grep -c '^I:' "$work/lintian.txt" || true) info tags)"
done
