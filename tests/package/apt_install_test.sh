#!/usr/bin/env bash
# The two packages install with apt-get on this machine, each alone and both together, and purge
# cleanly, leaving none of their files behind:
#   - tessaloom-mix alone mixes, has its manual page, and pulls in no Qt library: neither the
#     closure of its dependencies (what apt-get would fetch on a fresh machine, whatever is
#     installed here already) nor the libraries the installed program loads name Qt;
#   - tessaloom alone shows its main window under xvfb with its files read from
#     /usr/share/tessaloom, without the command-line tool;
#   - both together: both programs and both manual pages.
# Runs only as root, and only where no tessaloom package is installed already (a developer's own
# installation is never replaced or removed).
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands apt-get apt-cache dpkg ldd
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs the tests as root)"
packages=(tessaloom-mix tessaloom)
# dpkg's status of a package: empty or "... not-installed" when there is none.
package_status() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true
}
is_absent() {
    case $(package_status "$1") in
        "" | *" not-installed") return 0 ;;
        *) return 1 ;;
    esac
}
for package in "${packages[@]}"; do
    is_absent "$package" ||
        skip "a $package package is on this machine already ($(package_status "$package")); it is left alone"
done
for path in /usr/bin/tessaloom /usr/bin/tessaloom-mix /usr/share/tessaloom; do
    [ ! -e "$path" ] || skip "$path exists outside a package; it is left alone"
done
out="$TESSALOOM_BUILD_DIR/package-test"
[ -d "$out" ] || fail "no packages in $out (the package_deb test makes them)"
mix_deb=$(package_file "$out" tessaloom-mix)
gui_deb=$(package_file "$out" tessaloom)

export DEBIAN_FRONTEND=noninteractive
apt_quiet=(-y -qq -o DPkg::Lock::Timeout=300)
# Whatever happens from here on, the packages go again.
on_exit 'for p in tessaloom tessaloom-mix; do dpkg-query -W "$p" >/dev/null 2>&1 && apt-get purge -y -qq "$p" </dev/null >/dev/null 2>&1; done'

# Installs the package files given (their dependencies are installed already, as the build needs
# them, so this needs no network; a lock held by another apt waits for it), without recommends.
install_packages() {
    apt-get install "${apt_quiet[@]}" --no-install-recommends "$@" </dev/null || fail "apt-get install $* failed"
}
# Purges the packages given and checks that they and every file they installed are gone.
purge_packages() {
    local package path
    local files="$work/files"
    : >"$files"
    for package in "$@"; do
        dpkg -L "$package" >>"$files"
    done
    apt-get purge "${apt_quiet[@]}" "$@" </dev/null || fail "apt-get purge $* failed"
    for package in "$@"; do
        is_absent "$package" || fail "$package is still on the machine: $(package_status "$package")"
    done
    local left=()
    while read -r path; do
        case $path in /usr/share/tessaloom* | /usr/bin/tessaloom* | */tessaloom* | */_tessaloom-mix | */example.tessaloom.*)
            [ -e "$path" ] && left+=("$path") ;;
        esac
    done <"$files"
    [ ${#left[@]} -eq 0 ] || fail "files left after removing $*: ${left[*]}"
    echo "removed $* cleanly ($(wc -l <"$files") paths)"
}
expect_installed() {
    local package
    for package in "$@"; do
        [ "$(package_status "$package")" = "install ok installed" ] ||
            fail "$package is not installed: $(package_status "$package")"
    done
}

# Two sample inputs of the build, so that tessaloom-mix alone needs nothing of the windows' package.
samples="$TESSALOOM_BIN_DIR/Samples"
check_mix_installed() {
    command -v tessaloom-mix | grep -qx /usr/bin/tessaloom-mix || fail "tessaloom-mix is not on PATH"
    man -w tessaloom-mix | grep -q '^/usr/share/man/man1/tessaloom-mix.1' || fail "man does not find tessaloom-mix"
    tessaloom-mix --quiet "$samples/sample1.wav" "$samples/sample2.wav" "$work/mix.wav" ||
        fail "the installed tessaloom-mix failed"
    "$TESSALOOM_BIN_DIR/tessaloom-mix" --quiet "$samples/sample1.wav" "$samples/sample2.wav" "$work/built.wav"
    cmp "$work/mix.wav" "$work/built.wav" || fail "the installed tessaloom-mix mixes differently from the build's"
}

echo "== tessaloom-mix alone"
install_packages "$mix_deb"
expect_installed tessaloom-mix
is_absent tessaloom || fail "installing tessaloom-mix installed tessaloom"
check_mix_installed
# What apt-get would fetch for it on a machine that has nothing yet: the closure of its Depends
# and Pre-Depends (every alternative counted), read from the installed package's own fields.
apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances tessaloom-mix 2>/dev/null | grep -E '^[a-z0-9<]' | tr -d '<>' |
    sed 's/:.*//' | sort -u >"$work/closure"
grep -qx libc6 "$work/closure" || fail "the dependency closure of tessaloom-mix is incomplete: $(tr '\n' ' ' <"$work/closure")"
qt=$(grep -iE '(^|-)qt|^libqt' "$work/closure" || true)
[ -z "$qt" ] || fail "tessaloom-mix pulls in Qt: $qt"
echo "tessaloom-mix needs $(wc -l <"$work/closure") packages, none of Qt"
ldd /usr/bin/tessaloom-mix >"$work/ldd"
! grep -qi 'libQt' "$work/ldd" || fail "the installed tessaloom-mix loads Qt: $(cat "$work/ldd")"
purge_packages tessaloom-mix

echo "== tessaloom alone"
install_packages "$gui_deb"
expect_installed tessaloom
is_absent tessaloom-mix || fail "installing tessaloom without recommends installed tessaloom-mix"
[ ! -e /usr/bin/tessaloom-mix ] || fail "tessaloom installed /usr/bin/tessaloom-mix"
man -w tessaloom | grep -q '^/usr/share/man/man1/tessaloom.1' || fail "man does not find tessaloom"
check_main_window /usr/bin/tessaloom /usr/share/tessaloom/Samples/sample1.wav /usr/share/tessaloom
purge_packages tessaloom

echo "== both together"
install_packages "$mix_deb" "$gui_deb"
expect_installed tessaloom-mix tessaloom
check_mix_installed
tessaloom-mix --quiet /usr/share/tessaloom/Samples/sample1.wav /usr/share/tessaloom/Samples2/constant.wav \
    "$work/samples-mix.wav" || fail "the installed tessaloom-mix failed on the installed samples"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM tessaloom --version | grep -qx "tessaloom [0-9.]*" ||
    fail "the installed tessaloom does not answer --version"
purge_packages tessaloom tessaloom-mix
echo "each package alone and both together installed, ran and were removed cleanly"
