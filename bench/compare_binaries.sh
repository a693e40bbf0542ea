#!/usr/bin/env bash
# Two tessaloom-mix binaries on the workloads the other benchmarks measure, run in turns: has a
# change held the speed? For each workload the two binaries alternate, BENCH_RUNS rounds (the
# first binary first in odd rounds, the second first in even ones), every run into a fresh
# output folder (the one before deleted and flushed with sync outside the timing), with absolute
# paths. Prints each workload's median seconds for both and the ratio NEW / OLD.
#
#   bench/compare_binaries.sh OLD_BINARY NEW_BINARY
#
# The workloads:
#   batch --jobs 1, batch --jobs 2   2,000 one-second 16-bit stereo files, one noise (the word mix)
#   batch --gain-with -10            the same, at a fixed level (the converted batch)
#   random batch                     a bank of 50 noises, --pick random --snr 0:20
#                                    --with-start random --loop --seed 1, --jobs 2
#   converted pair                   10 minutes of 24-bit 48 kHz stereo with 8 minutes of 16-bit
#                                    44.1 kHz mono, written as the first (bench/convert_compare.sh)
#   converted pair --snr 10          the same with a level rule (a measuring pass)
#
# Environment:
#   BENCH_DIR    where the data set lives (reused when present; default a temporary folder,
#                removed at the end)
#   BENCH_RUNS   rounds (default 5)
#   BATCH_FILES  files of the batches (default 2000)
#   BENCH_ONLY   only the workloads whose names match this extended regular expression
set -euo pipefail
bench_folder=$(cd "$(dirname "$0")" && pwd)

[ $# -eq 2 ] || { echo "usage: $0 OLD_BINARY NEW_BINARY" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
for binary in "$old" "$new"; do
  [ -x "$binary" ] || { echo "$0: '$binary' is not an executable" >&2; exit 1; }
done
for tool in sox python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed (./scripts/install-deps)" >&2; exit 1; }
done
runs=${BENCH_RUNS:-5}
files=${BATCH_FILES:-2000}
keep=0
if [ -n "${BENCH_DIR:-}" ]; then
  mkdir -p "$BENCH_DIR"
  dir=$(realpath "$BENCH_DIR")
  keep=1
else
  dir=$(mktemp -d)
fi
cleanup() {
  rm -rf "$dir/out" "$dir/out.wav"
  [ "$keep" = 1 ] || rm -rf "$dir"
}
trap cleanup EXIT
cd "$dir"

# The data set: made once, reused from BENCH_DIR; the batches' files are those of
# bench/batch_compare.sh and bench/random_batch_compare.sh.
# shellcheck source=bench/data_sets.sh
source "$bench_folder/data_sets.sh"
make_batch_set "$files"
make_noise_bank 50
[ -f noise.wav ] || sox -n -r 44100 -c 2 -b 16 noise.wav synth 1 pinknoise gain -6
[ -f A.wav ] || sox -n -r 48000 -c 2 -b 24 A.wav synth 600 pinknoise gain -6
[ -f B.wav ] || sox -n -r 44100 -c 1 -b 16 B.wav synth 480 sine 440 gain -6
cat noise.wav bank/*.wav set/*.wav A.wav B.wav >/dev/null # into the page cache

# Each workload: a name, then the arguments after the binary (OUT is the fresh output).
workloads=(
  "batch --jobs 1|--quiet --jobs 1 --with $dir/noise.wav --out-dir OUT $dir/set"
  "batch --jobs 2|--quiet --jobs 2 --with $dir/noise.wav --out-dir OUT $dir/set"
  "batch --gain-with -10|--quiet --jobs 2 --gain-with -10 --with $dir/noise.wav --out-dir OUT $dir/set"
  "random batch|--quiet --jobs 2 --with $dir/bank --pick random --snr 0:20 --with-start random --loop --seed 1 --out-dir OUT $dir/set"
  "converted pair|--quiet $dir/A.wav $dir/B.wav OUT.wav"
  "converted pair --snr 10|--quiet --snr 10 $dir/A.wav $dir/B.wav OUT.wav"
)

fresh() {
  rm -rf "$dir/out" "$dir/out.wav"
  sync
}
timed() { # BINARY ARGUMENTS...: prints the seconds the run took; fails when the run does
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "$0: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.3f}")' "$start" "$end"
}

echo "$files files, a bank of 50, a 10-minute pair, in $dir; $runs rounds, in turns"
printf '%-26s %10s %10s %8s\n' workload old new new/old
for workload in "${workloads[@]}"; do
  name=${workload%%|*}
  if [ -n "${BENCH_ONLY:-}" ] && ! grep -qE -- "$BENCH_ONLY" <<<"$name"; then
    continue
  fi
  read -r -a arguments <<<"${workload#*|}"
  for i in "${!arguments[@]}"; do
    arguments[i]=${arguments[i]/#OUT/$dir/out}
  done
  old_times=()
  new_times=()
  for round in $(seq 1 "$runs"); do
    if [ $((round % 2)) = 1 ]; then order=(old new); else order=(new old); fi
    for which in "${order[@]}"; do
      fresh
      if [ "$which" = old ]; then
        old_times+=("$(timed "$old" "${arguments[@]}")")
      else
        new_times+=("$(timed "$new" "${arguments[@]}")")
      fi
    done
  done
  python3 - "$name" "${old_times[*]}" "${new_times[*]}" <<'EOF'
import statistics, sys
name, old, new = sys.argv[1], [float(t) for t in sys.argv[2].split()], [float(t) for t in sys.argv[3].split()]
o, n = statistics.median(old), statistics.median(new)
print(f"{name:<26} {o:10.3f} {n:10.3f} {n / o:8.3f}")
EOF
done
