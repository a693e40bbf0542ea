#!/usr/bin/env bash
# The package installs with apt-get on this machine, the installed program shows its main window
# under xvfb with its files read from /usr/share/tessaloom, and the package removes cleanly,
# leaving none of its files behind. Runs only as root, and only where no tessaloom package is
# installed already (a developer's own installation is never replaced or removed).
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands apt-get dpkg
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs the tests as root)"
# dpkg's status of the tessaloom package: empty or "... not-installed" when there is none.
package_status() {
    dpkg-query -W -f='${Status}' tessaloom 2>/dev/null || true
}
case $(package_status) in
    "" | *" not-installed") ;;
    *) skip "a tessaloom package is on this machine already ($(package_status)); it is left alone" ;;
esac
[ ! -e /usr/bin/tessaloom ] && [ ! -e /usr/share/tessaloom ] ||
    skip "/usr/bin/tessaloom or /usr/share/tessaloom exists outside a package; it is left alone"
debs=("$TESSALOOM_BUILD_DIR"/package-test/tessaloom_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $TESSALOOM_BUILD_DIR/package-test (the package_deb test makes it)"
deb=${debs[0]}

export DEBIAN_FRONTEND=noninteractive
# Whatever happens from here on, the package goes again.
on_exit 'dpkg-query -W tessaloom >/dev/null 2>&1 && apt-get purge -y -qq tessaloom </dev/null >/dev/null 2>&1'
# The package's dependencies are installed already (the build needs them), so this needs no
# network; a lock held by another apt waits for it.
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" </dev/null ||
    fail "apt-get install $deb failed"
[ "$(package_status)" = "install ok installed" ] || fail "the package is not installed: $(package_status)"
dpkg -L tessaloom >"$work/files"
command -v tessaloom-mix | grep -qx /usr/bin/tessaloom-mix || fail "tessaloom-mix is not on PATH"
man -w tessaloom-mix | grep -q '^/usr/share/man/man1/tessaloom-mix.1' || fail "man does not find tessaloom-mix"

tessaloom-mix --quiet /usr/share/tessaloom/Samples/sample1.wav /usr/share/tessaloom/Samples2/constant.wav \
    "$work/mix.wav" || fail "the installed tessaloom-mix failed"
check_main_window /usr/bin/tessaloom /usr/share/tessaloom/Samples/sample1.wav /usr/share/tessaloom

apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tessaloom </dev/null || fail "apt-get purge tessaloom failed"
case $(package_status) in
    "" | *" not-installed") ;;
    *) fail "the package is still on the machine: $(package_status)" ;;
esac
left=()
while read -r path; do
    case $path in /usr/share/tessaloom* | /usr/bin/tessaloom* | */tessaloom* | */_tessaloom-mix | */example.tessaloom.*)
        [ -e "$path" ] && left+=("$path") ;;
    esac
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "files left after removal: ${left[*]}"
echo "installed, started, and removed cleanly ($(wc -l <"$work/files") paths)"
