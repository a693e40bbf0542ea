#!/usr/bin/env bash
# Batch throughput: one 1-second file mixed into 2,000 one-second files (16-bit stereo 44.1 kHz),
# as files per second for tessaloom-mix --jobs 1 and --jobs 2, against a shell loop that runs
# sox -m once per file; the same with relative paths; the system calls per file (strace -c);
# then the peak memory of tessaloom-mix --jobs 2. What syncing costs: --jobs 2 with --sync into a
# fresh folder, and --jobs 2 over the results of the run before (every result replaces a file, so
# every one is synced before its rename), without and with --sync.
#
# Every measured run writes into a fresh output folder: the folder of the run before is deleted
# and everything waiting to be written is flushed (sync) first, outside the timing. The runs of
# --jobs 1, --jobs 2 and the relative-path run take turns, BATCH_RUNS rounds, and the medians are
# compared.
#
#   TESSALOOM_MIX   the tessaloom-mix binary (default build/bin/tessaloom-mix)
#   BENCH_DIR       where the data set lives (reused when present; default a temporary folder)
#   BATCH_FILES     how many files (default 2000)
#   BATCH_RUNS      rounds of measured runs (default 3)
set -euo pipefail
bench_folder=$(cd "$(dirname "$0")" && pwd)

mix=$(realpath "${TESSALOOM_MIX:-build/bin/tessaloom-mix}")
files=${BATCH_FILES:-2000}
runs=${BATCH_RUNS:-3}
for tool in sox python3 strace /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "batch_compare.sh: '$tool' is missing (run ./scripts/install-deps)" >&2
    exit 1
  }
done
if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  dir=$(realpath "$BENCH_DIR")
  keep=1
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-batch.XXXXXX")
  keep=0
fi
cleanup() {
  rm -rf "$dir/out" "$dir/strace.txt"
  [ "$keep" = 1 ] || rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"

# shellcheck source=bench/data_sets.sh
source "$bench_folder/data_sets.sh"
make_batch_set "$files"
[ -f noise.wav ] || sox -n -r 44100 -c 2 -b 16 noise.wav synth 1 pinknoise gain -6
cat noise.wav set/*.wav >/dev/null # into the page cache

fresh() { # a fresh output folder: the old one deleted and flushed
  rm -rf "$dir/out"
  sync
}
timed() { # prints the seconds that the command took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.3f}")' "$start" "$end"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

sox_loop() { # output folder
  mkdir -p "$1"
  for f in "$dir"/set/*.wav; do
    sox -m -v 0.5 "$dir/noise.wav" -v 0.5 "$f" "$1/${f##*/}"
  done
}

# Absolute paths for every argument, as a script run from anywhere passes them.
one=() two=() relative=() synced=() replacing=() replacing_synced=()
batch2=("$mix" --quiet --jobs 2 --with "$dir/noise.wav" --out-dir "$dir/out")
for _ in $(seq 1 "$runs"); do
  fresh
  one+=("$(timed "$mix" --quiet --jobs 1 --with "$dir/noise.wav" --out-dir "$dir/out" "$dir/set")")
  fresh
  two+=("$(timed "${batch2[@]}" "$dir/set")")
  sync
  replacing+=("$(timed "${batch2[@]}" "$dir/set")")
  sync
  replacing_synced+=("$(timed "${batch2[@]}" --sync "$dir/set")")
  fresh
  synced+=("$(timed "${batch2[@]}" --sync "$dir/set")")
  fresh
  relative+=("$(timed "$mix" --quiet --jobs 2 --with noise.wav --out-dir out set)")
done
fresh
sox_time=$(timed sox_loop "$dir/out")
one_time=$(median "${one[@]}")
two_time=$(median "${two[@]}")
relative_time=$(median "${relative[@]}")
synced_time=$(median "${synced[@]}")
replacing_time=$(median "${replacing[@]}")
replacing_synced_time=$(median "${replacing_synced[@]}")

# System calls per file, --jobs 1, every thread counted.
fresh
strace -f -c -o "$dir/strace.txt" "$mix" --quiet --jobs 1 --with "$dir/noise.wav" \
  --out-dir "$dir/out" "$dir/set" >/dev/null 2>&1
calls=$(awk '$NF == "total" { print $(NF - 2) }' "$dir/strace.txt")

echo "data set: $files files of one second, in $dir (median of $runs runs; sox once)"
python3 - "$files" "$one_time" "$two_time" "$relative_time" "$sox_time" "${calls:-0}" \
  "$synced_time" "$replacing_time" "$replacing_synced_time" <<'PY'
import sys
files = int(sys.argv[1])
one, two, relative, sox = map(float, sys.argv[2:6])
calls = int(sys.argv[6])
synced, replacing, replacing_synced = map(float, sys.argv[7:10])
for name, took in (("tessaloom-mix --jobs 1", one), ("tessaloom-mix --jobs 2", two),
                   ("  same, relative paths", relative), ("  same, --sync", synced),
                   ("  replacing results", replacing),
                   ("  replacing, --sync", replacing_synced), ("sox -m loop", sox)):
    print(f"{name:<24} {took:8.3f} s {files / took:10.1f} files/s")
print(f"--sync against none (new):     {synced / two:.2f} of the time")
print(f"replacing against new results: {replacing / two:.2f} of the time")
print(f"--jobs 2 against the sox loop: {sox / two:.1f} times as many files per second")
print(f"--jobs 2 against --jobs 1:     {one / two:.2f} times as many files per second")
print(f"relative against absolute:     {relative / two:.2f} of the time")
print(f"system calls per file:         {calls / files:.1f} (strace -f -c, --jobs 1, {calls} in all)")
PY

fresh
peak=$(/usr/bin/time -v "$mix" --quiet --jobs 2 --with noise.wav --out-dir out set 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')
echo "peak memory of tessaloom-mix --jobs 2: $(python3 -c "print(f'{$peak / 1024:.1f}')") MB"
