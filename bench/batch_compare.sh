#!/usr/bin/env bash
# Batch throughput: one 1-second file mixed into 2,000 one-second files (16-bit stereo 44.1 kHz),
# as files per second for tessaloom-mix --jobs 1 and --jobs 2, against a shell loop that runs
# sox -m once per file; then the peak memory of tessaloom-mix --jobs 2.
#
#   TESSALOOM_MIX   the tessaloom-mix binary (default build/bin/tessaloom-mix)
#   BENCH_DIR       where the data set lives (reused when present; default a temporary folder)
#   BATCH_FILES     how many files (default 2000)
set -euo pipefail

mix=$(realpath "${TESSALOOM_MIX:-build/bin/tessaloom-mix}")
files=${BATCH_FILES:-2000}
if [ -n "${BENCH_DIR:-}" ]; then
  dir=$BENCH_DIR
  mkdir -p "$dir"
  keep=1
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-batch.XXXXXX")
  keep=0
fi
cleanup() {
  rm -rf "$dir/runs"
  [ "$keep" = 1 ] || rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"

if [ "$(find set -name '*.wav' 2>/dev/null | wc -l)" -ne "$files" ]; then
  rm -rf set && mkdir -p set/templates
  sox -n -r 44100 -c 2 -b 16 noise.wav synth 1 pinknoise gain -6
  # Ten different sounds, copied round-robin into the data set.
  for i in $(seq 0 9); do
    sox -n -r 44100 -c 2 -b 16 "set/templates/t$i.wav" synth 1 sine $((220 + 55 * i)) gain -3
  done
  for i in $(seq 1 "$files"); do
    cp "set/templates/t$((i % 10)).wav" "set/f$(printf %05d "$i").wav"
  done
  rm -rf set/templates
fi
rm -rf runs
cat noise.wav set/*.wav > /dev/null  # into the page cache

# Outputs are never deleted between measured runs: ext4 allocates inodes slowly for a few
# minutes after many files were deleted, which would measure the file system, not the mixers.
# Each run writes into a folder of its own; all of them are removed at the end.
runs=${BATCH_RUNS:-3}
timed() {  # prints the seconds that the command took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.3f}")' "$start" "$end"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

sox_loop() {  # output folder
  mkdir -p "$1"
  for f in set/*.wav; do
    sox -m -v 0.5 noise.wav -v 0.5 "$f" "$1/${f##*/}"
  done
}

one=(); two=()
for run in $(seq 1 "$runs"); do
  sync
  one+=("$(timed "$mix" --quiet --jobs 1 --with noise.wav --out-dir "runs/1-$run" set)")
  sync
  two+=("$(timed "$mix" --quiet --jobs 2 --with noise.wav --out-dir "runs/2-$run" set)")
done
sync
sox_time=$(timed sox_loop runs/sox)
one_time=$(median "${one[@]}")
two_time=$(median "${two[@]}")

echo "data set: $files files of one second, in $dir (median of $runs runs; sox once)"
python3 - "$files" "$one_time" "$two_time" "$sox_time" <<'PY'
import sys
files = int(sys.argv[1])
one, two, sox = map(float, sys.argv[2:])
for name, took in (("tessaloom-mix --jobs 1", one), ("tessaloom-mix --jobs 2", two), ("sox -m loop", sox)):
    print(f"{name:<24} {took:8.3f} s {files / took:10.1f} files/s")
print(f"--jobs 2 against the sox loop: {sox / two:.1f} times as many files per second")
print(f"--jobs 2 against --jobs 1:     {one / two:.2f} times as many files per second")
PY

peak=$(/usr/bin/time -v "$mix" --quiet --jobs 2 --with noise.wav --out-dir runs/peak set 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')
echo "peak memory of tessaloom-mix --jobs 2: $(python3 -c "print(f'{$peak / 1024:.1f}')") MB"
