#!/usr/bin/env bash
# A randomised batch against the plain one: 2,000 one-second files (16-bit stereo 44.1 kHz), each
# mixed with a noise drawn from a bank of 50 (1 to 3 seconds each), at an SNR drawn from 0 to
# 20 dB, taken from a drawn start (--pick random --snr 0:20 --with-start random --loop,
# --jobs 2), as files per second, against the plain batch (one noise, --jobs 2) on the same
# inputs and a shell loop of sox doing the same per file (the noise, level and start drawn by the
# loop; the noise rotated by two trims, mixed and cut to the input's length). Then the peak
# memory of the randomised batch.
#
# Every measured run writes into a fresh output folder (the one before deleted and flushed
# outside the timing). The randomised and plain runs take turns, BATCH_RUNS rounds, and their
# medians are compared; the sox loop runs once.
#
#   TESSALOOM_MIX    the tessaloom-mix binary (default build/bin/tessaloom-mix)
#   BENCH_DIR        where the data set lives (reused when present; default a temporary folder)
#   BATCH_FILES      how many inputs (default 2000)
#   BATCH_RUNS       rounds of measured runs (default 3)
#   RANDOM_OPTIONS   what the randomised batch draws (default: --pick random --snr 0:20
#                    --with-start random --loop); more ranged options are added here
set -euo pipefail
bench_folder=$(cd "$(dirname "$0")" && pwd)

mix=$(realpath "${TESSALOOM_MIX:-build/bin/tessaloom-mix}")
files=${BATCH_FILES:-2000}
runs=${BATCH_RUNS:-3}
read -r -a drawing <<<"${RANDOM_OPTIONS:---pick random --snr 0:20 --with-start random --loop}"
bank_size=50
for tool in sox soxi python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "random_batch_compare.sh: '$tool' is missing (run ./scripts/install-deps)" >&2
    exit 1
  }
done
if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  dir=$(realpath "$BENCH_DIR")
  keep=1
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-random-batch.XXXXXX")
  keep=0
fi
cleanup() {
  rm -rf "$dir/out" "$dir/manifest.jsonl"
  [ "$keep" = 1 ] || rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"

# shellcheck source=bench/data_sets.sh
source "$bench_folder/data_sets.sh"
make_noise_bank "$bank_size"
make_batch_set "$files"
cat bank/*.wav set/*.wav >/dev/null # into the page cache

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

# The same per file with sox: a noise of the bank, an SNR from 0 to 20 dB and a start among its
# frames drawn by the shell; the noise from there to its end, then its beginning (played twice,
# then cut from the start: every noise lasts at least an input's 44100 frames). The loop works
# out the noise's gain from the RMS levels sox's stat effect measures (the input at half level
# against that segment of the noise), then mixes them.
rms() { sox "$@" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
sox_loop() { # output folder
  mkdir -p "$1"
  local bank=("$dir"/bank/*.wav) f n frames start gain segment
  local -A length=()
  for n in "${bank[@]}"; do
    length[$n]=$(soxi -s "$n")
  done
  RANDOM=1
  for f in "$dir"/set/*.wav; do
    n=${bank[RANDOM % ${#bank[@]}]}
    frames=${length[$n]}
    start=$(((RANDOM * 32768 + RANDOM) % frames))
    segment=("|sox $n -p repeat 1 trim ${start}s 44100s")
    gain=$(awk -v r="$RANDOM" -v s="$(rms "$f")" -v n="$(rms "${segment[0]}")" \
      'BEGIN { printf "%.6f", 0.5 * s / n / 10 ^ ((20 * r / 32768) / 20) }')
    sox -m -v "$gain" "${segment[0]}" -v 0.5 "$f" "$1/${f##*/}"
  done
}

random_batch=("$mix" --quiet --jobs 2 --with "$dir/bank" "${drawing[@]}" --seed 1
  --manifest "$dir/manifest.jsonl" --out-dir "$dir/out" "$dir/set")
plain_batch=("$mix" --quiet --jobs 2 --with "$dir/bank/n00.wav" --out-dir "$dir/out" "$dir/set")
randomised=() plain=()
for _ in $(seq 1 "$runs"); do
  fresh
  randomised+=("$(timed "${random_batch[@]}")")
  fresh
  plain+=("$(timed "${plain_batch[@]}")")
done
fresh
sox_time=$(timed sox_loop "$dir/out")
random_time=$(median "${randomised[@]}")
plain_time=$(median "${plain[@]}")

echo "data set: $files files of one second, a bank of $bank_size noises, in $dir"
echo "(median of $runs runs; sox once; randomised: ${drawing[*]})"
python3 - "$files" "$random_time" "$plain_time" "$sox_time" <<'PY'
import sys
files = int(sys.argv[1])
randomised, plain, sox = map(float, sys.argv[2:5])
for name, took in (("randomised --jobs 2", randomised), ("plain --jobs 2", plain),
                   ("sox loop", sox)):
    print(f"{name:<22} {took:8.3f} s {files / took:10.1f} files/s")
print(f"randomised against plain:    {plain / randomised:.2f} of the files per second (goal 0.5)")
print(f"randomised against sox loop: {sox / randomised:.1f} times the files per second (goal 25)")
PY

fresh
peak=$(/usr/bin/time -v "${random_batch[@]}" 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ {print $2}')
echo "peak memory of the randomised batch: $(python3 -c "print(f'{$peak / 1024:.1f}')") MB"
