#!/usr/bin/env bash
# The program installed into a temporary DESTDIR starts under xvfb, shows its main window, reads
# its files from the installed data folder beside its own prefix, and puts a file named on its
# command line into the first box.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
root="$work/root"
install_into "$root"
check_main_window "$root/usr/bin/tessaloom" "$root/usr/share/tessaloom/Samples/sample2.wav" \
    "$root/usr/share/tessaloom"
