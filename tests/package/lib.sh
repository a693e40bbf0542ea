# Shared by the packaging and scale-out tests (bash). The test's CMake registration sets
# TESSALOOM_SOURCE_DIR, TESSALOOM_BUILD_DIR and TESSALOOM_BIN_DIR.
set -euo pipefail

# Exit status ctest counts as "skipped" (SKIP_RETURN_CODE).
readonly kSkipped=77

skip() {
    echo "SKIPPED: $*"
    exit "$kSkipped"
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

need_commands() {
    local name
    for name in "$@"; do
        command -v "$name" >/dev/null 2>&1 || skip "$name is not installed (./scripts/install-deps installs it)"
    done
}

# A temporary folder removed when the test ends, whatever way it ends. Cleanup steps added with
# on_exit run first, last added first.
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-test.XXXXXX")
cleanups=()
on_exit() { cleanups=("$*" "${cleanups[@]}"); }
run_cleanups() {
    local step
    for step in "${cleanups[@]}"; do
        eval "$step" || true
    done
    rm -rf "$work"
}
trap run_cleanups EXIT
trap 'exit 130' INT TERM

# Installs the build tree under $1 (a DESTDIR) with the prefix /usr, as the package does.
install_into() {
    DESTDIR="$1" cmake --install "$TESSALOOM_BUILD_DIR" --prefix /usr >"$work/install.log" ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
}

# Makes the Debian packages of the build tree $3 (default: $TESSALOOM_BUILD_DIR) with CPack into
# the folder $1 (emptied first), its output in the file $2.
make_packages() {
    local out=$1 log=$2 build=${3:-$TESSALOOM_BUILD_DIR}
    rm -rf "$out"
    cpack --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1 ||
        { cat "$log"; fail "cpack failed"; }
}

# The one package file NAME_*.deb in the folder $1 (NAME is $2), or the test fails.
package_file() {
    local debs=("$1/$2"_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single $2_*.deb in $1: ${debs[*]}"
    echo "${debs[0]}"
}

# The options a program's --help lists (every "-x" and "--name" word at the start of an option
# line), one a line.
help_options() {
    "$1" --help | grep -oE '^ +(-[A-Za-z]|--[a-z][a-z-]*)(, ?(-[A-Za-z]|--[a-z][a-z-]*))*' |
        grep -oE '(-[A-Za-z]|--[a-z][a-z-]*)' | sort -u
}

# The fenced block that follows the README marker "<!-- scale-out recipe: NAME ...", with
# /shared replaced by $2.
readme_recipe() {
    awk -v name="$1" '
        index($0, "<!-- scale-out recipe: " name " ") == 1 { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }
    ' "$TESSALOOM_SOURCE_DIR/README.md" | sed "s|/shared|$2|g"
}

# A small data set for the scale-out tests: WAV files of several lengths in nested folders, and
# the noise mixed into each, all made with sox.
make_dataset() {
    local root=$1 i
    mkdir -p "$root/dataset/speech/a" "$root/dataset/speech/b" "$root/dataset/music"
    for i in $(seq 1 7); do
        sox -n -r 8000 -b 16 -c 1 "$root/dataset/speech/a/take$i.wav" synth 0.$i sine $((200 + 40 * i))
        sox -n -r 8000 -b 16 -c 1 "$root/dataset/speech/b/take $i.wav" synth 0.1$i square $((150 + 30 * i))
        sox -n -r 16000 -b 16 -c 2 "$root/dataset/music/piece$i.wav" synth 0.0$i sine $((500 + 20 * i))
    done
    sox -n -r 8000 -b 16 -c 1 "$root/noise.wav" synth 0.35 pinknoise
}

# Every input of the data set as its path below dataset/, sorted.
dataset_inputs() {
    (cd "$1/dataset" && find . -type f -iname '*.wav' | sed 's|^\./||' | sort)
}

# Checks a scale-out run: $1 its output folder, $2 the one-machine output folder, $3 the data set
# root, $4 a file holding the runs' summaries ("tessaloom-mix: N mixed, ..." lines).
check_every_input_mixed_once() {
    local mixed=$1 reference=$2 root=$3 summaries=$4
    local inputs expected total
    inputs=$(dataset_inputs "$root")
    expected=$(echo "$inputs" | wc -l)
    diff <(echo "$inputs") <(cd "$mixed" && find . -type f | sed 's|^\./||' | sort) ||
        fail "the results do not name every input once"
    diff -r "$reference" "$mixed" || fail "the results differ from the one-machine run"
    total=$(grep -oE '[0-9]+ mixed' "$summaries" | awk '{ sum += $1 } END { print sum + 0 }')
    [ "$total" -eq "$expected" ] ||
        fail "the shards mixed $total files in all for $expected inputs (summaries: $(cat "$summaries"))"
    echo "every one of $expected inputs mixed exactly once; results equal the one-machine run"
}

# Starts the program $1 under xvfb with the file $2 as its argument and its settings in a
# temporary XDG_CONFIG_HOME, waits until its main window is shown, records which files it opens,
# and ends it. The program gets a session bus address that leads nowhere: without one, Qt's
# accessibility bridge has libdbus autolaunch a bus daemon (with dbus-x11 installed), which
# strace -f follows and which outlives the program, so that strace would wait for it for ever.
# Whatever else outlives the program, strace is ended 30 s after it. Then checks that the window was viewable, that the program read its cursor and its
# skin from the data folder $3, and that the file went into the first box (its stored value).
check_main_window() {
    local program=$1 file=$2 data=$3
    need_commands xvfb-run xdotool xwininfo xdpyinfo strace
    strace -f -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace a program here (ptrace not allowed)"
    timeout -k 10 60 xvfb-run -a -s "-screen 0 640x480x24" xdpyinfo >/dev/null 2>&1 ||
        skip "xvfb-run cannot start an X server here"
    local config="$work/window-config"
    mkdir -p "$config"
    XDG_CONFIG_HOME="$config" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
        timeout -k 10 300 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
        set -u
        strace -f -qq -e trace=openat -o "$1" "$2" "$3" >"$4" 2>&1 &
        tracer=$!
        window=$(timeout 120 xdotool search --sync --onlyvisible --name "^Tessaloom Software$" | head -1)
        status=$?
        [ -n "$window" ] && xwininfo -id "$window" >"$5"
        pkill -TERM -P "$tracer" || true
        (sleep 30 && kill -KILL "$tracer") >/dev/null 2>&1 &
        watchdog=$!
        wait "$tracer" || true
        kill "$watchdog" 2>/dev/null ||
            echo "strace was ended: a process of the program outlived it by 30 s" >&2
        [ -n "$window" ] || exit 1
        exit $status' bash "$work/opened.log" "$program" "$file" "$work/window-program.log" \
        "$work/window.txt" || { cat "$work/window-program.log"; fail "$program showed no main window"; }
    grep -q "Map State: IsViewable" "$work/window.txt" || fail "the main window is not viewable"
    echo "main window shown: $(grep -E 'Width|Height' "$work/window.txt" | tr -s ' \n' ' ')"
    local name
    for name in HAND-M.CUR x/o.cjs; do
        grep -qE "openat\(.*\"$data/$name\".* = [0-9]+$" "$work/opened.log" ||
            fail "the program did not read $data/$name (files it opened: $(grep -o '"[^"]*tessaloom[^"]*"' "$work/opened.log" | sort -u | tr '\n' ' '))"
    done
    echo "the program read its cursor and skin from $data"
    grep -qxF "Text1=$file" "$config/Quillmere.conf" ||
        fail "the file argument did not go into the first box (settings: $(cat "$config/Quillmere.conf" 2>/dev/null))"
    echo "the file argument went into the first box"
}
