#!/usr/bin/env bash
# The packages are reproducible: a second build of the same sources, configured as this build tree
# but in another folder and compiled afresh (no compiler cache), gives packages of identical bytes
# to this build tree's (to a first fresh build's where this one used a compiler cache). Every file time in them is the commit's time (SOURCE_DATE_EPOCH). Both
# trees are packaged here, one after the other, so that both packages are of the same commit.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands cmake cpack dpkg-deb git ar
commit_time=$(git -C "$TESSALOOM_SOURCE_DIR" log -1 --format=%ct 2>/dev/null) ||
    skip "$TESSALOOM_SOURCE_DIR is not a git checkout: the packages' times have no commit to come from"

# This build tree's settings, but for the tests and benchmarks and the compiler cache: the same
# generator, compiler, build type and project options.
cache="$TESSALOOM_BUILD_DIR/CMakeCache.txt"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
options=(-G "$(cache_value CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE="$(cache_value CMAKE_BUILD_TYPE)"
    -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" -DCMAKE_CXX_COMPILER_LAUNCHER=
    -DCMAKE_C_COMPILER_LAUNCHER=)
while IFS= read -r entry; do
    case $entry in
        TESSALOOM_BUILD_TESTS:* | TESSALOOM_BUILD_BENCH:*) ;;
        *) options+=("-D$entry") ;;
    esac
done < <(grep -E '^TESSALOOM_[A-Z_]+:(BOOL|STRING)=' "$cache")
options+=(-DTESSALOOM_BUILD_TESTS=OFF -DTESSALOOM_BUILD_BENCH=OFF)
export CCACHE_DISABLE=1
# Configures and builds the folder $1 afresh with those settings.
fresh_build() {
    env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER \
        cmake -S "$TESSALOOM_SOURCE_DIR" -B "$1" "${options[@]}" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "configuring $1 failed"; }
    cmake --build "$1" -j"$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
        { tail -50 "$work/build.log"; fail "building $1 failed"; }
}

# The first build is this build tree, unless it was compiled through a launcher such as ccache,
# which may hand the compiler other paths than the build does (ccache's base_dir makes them
# relative), and so other debug information and another build ID: then a fresh build too.
if [ -z "$(cache_value CMAKE_CXX_COMPILER_LAUNCHER)" ]; then
    first_build=$TESSALOOM_BUILD_DIR
else
    echo "this build tree was compiled through $(cache_value CMAKE_CXX_COMPILER_LAUNCHER): building twice"
    first_build="$work/first"
    fresh_build "$first_build"
fi
fresh_build "$work/second"
first="$work/first-packages"
make_packages "$first" "$work/cpack.log" "$first_build"
make_packages "$work/second-packages" "$work/cpack.log" "$work/second"
[ "$(git -C "$TESSALOOM_SOURCE_DIR" log -1 --format=%ct)" = "$commit_time" ] ||
    skip "a commit was made while the test ran: the packages' times cannot be compared"

# $1 a package file: every file time in its archives and in its data, one a line, sorted unique.
package_times() {
    TZ=UTC ar tv "$1" | awk '{ print $4, $5, $6, $7 }'
    dpkg-deb --fsys-tarfile "$1" | TZ=UTC tar -tv --full-time | awk '{ print $4, $5 }'
}
expected_time=$(TZ=UTC date -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')
expected_ar_time=$(TZ=UTC LC_ALL=C date -d "@$commit_time" '+%b %e %H:%M %Y' | tr -s ' ')
for name in tessaloom-mix tessaloom; do
    one=$(package_file "$first" "$name")
    two=$(package_file "$work/second-packages" "$name")
    if ! cmp "$one" "$two"; then
        # Name what differs, to help whoever mends it.
        for deb in "$one" "$two"; do
            mkdir -p "$work/x/$(basename "$(dirname "$deb")")"
            dpkg-deb -R "$deb" "$work/x/$(basename "$(dirname "$deb")")/$name"
        done
        diff -r "$work/x"/*/"$name" || true
        fail "two builds of one commit gave different $name packages"
    fi
    times=$(package_times "$one" | sort -u)
    while IFS= read -r time; do
        [ "$time" = "$expected_time" ] || [ "$time" = "$expected_ar_time" ] ||
            fail "$(basename "$one") holds the time $time, not the commit's ($expected_time)"
    done <<<"$times"
    echo "$(basename "$one"): identical bytes from both builds ($(stat -c %s "$one") bytes), every time $expected_time"
done
