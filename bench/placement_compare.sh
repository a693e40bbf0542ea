#!/usr/bin/env bash
# What placing, shaping and levelling the second input costs a converted two-file mix: the plain
# converted mix against the same mix with --at, with --fade-in/--fade-out, with --snr and with
# --loudness (the last two only where this tessaloom-mix has them). --snr and --loudness measure
# the inputs in passes ahead of the mix: each reads them once more.
#
# The pair is bench/convert_compare.sh's: A.wav, 10 minutes of 24-bit 48 kHz stereo pink noise,
# and B.wav, 8 minutes of a 16-bit 44.1 kHz mono sine, both made by sox; B is resampled and
# copied to both channels on the way. The commands take turns, PLACEMENT_RUNS rounds; before
# each run the output is removed and everything waiting to be written is flushed (outside the
# timing). Each variant is reported as its median and as a ratio of the plain mix's median.
# The goal: --at, --fade-* and --snr at most 1.10 of the plain mix.
#
# Environment:
#   TESSALOOM_MIX    the tessaloom-mix to time (default: build/bin/tessaloom-mix)
#   BENCH_DIR        where A.wav and B.wav are made, or reused (default: a temporary folder)
#   PLACEMENT_RUNS   rounds (default: 5)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mix=${TESSALOOM_MIX:-$root/build/bin/tessaloom-mix}
runs=${PLACEMENT_RUNS:-5}

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
need_mix_and_tools sox soxi python3
enter_work_folder placement placement.json
make_input A.wav 600 "" -r 48000 -c 2 -b 24 -- pinknoise
make_input B.wav 480 "" -r 44100 -c 1 -b 16 -- sine 1000 gain -3
cat A.wav B.wav >/dev/null

names=(plain at fades)
declare -A flags=([plain]="" [at]="--at 30" [fades]="--fade-in 2 --fade-out 2")
help=$("$mix" --help)
if grep -q -- '--snr' <<<"$help"; then
  names+=(snr snr_at)
  flags[snr]="--snr 10"
  flags[snr_at]="--snr 10 --at 60"
fi
if grep -q -- '--loudness' <<<"$help"; then
  names+=(loudness snr_loudness)
  flags[loudness]="--loudness -23"
  flags[snr_loudness]="--snr 10 --loudness -23"
fi

timed() { # prints the seconds that the command took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c 'import sys; print(f"{float(sys.argv[2]) - float(sys.argv[1]):.3f}")' "$start" "$end"
}

declare -A times=()
for round in $(seq 0 "$runs"); do
  for name in "${names[@]}"; do
    rm -f "$work/out.wav"
    sync
    # shellcheck disable=SC2086  # the flags are words
    took=$(timed "$mix" --quiet ${flags[$name]} "$work/A.wav" "$work/B.wav" "$work/out.wav")
    # Round 0 warms up every command and is not counted.
    [ "$round" = 0 ] || times[$name]+="$took "
  done
done

echo "converted two-file mix, 10 min of 24-bit 48 kHz stereo with 8 min of 16-bit 44.1 kHz mono"
echo "(median of $runs interleaved runs)"
args=()
for name in "${names[@]}"; do
  args+=("$name=${flags[$name]}=${times[$name]}")
done
python3 - "${args[@]}" <<'PY'
import statistics, sys

rows = []
for arg in sys.argv[1:]:
    name, flags, times = arg.split("=")
    rows.append((name, flags, statistics.median(float(t) for t in times.split())))
plain = rows[0][2]
for name, flags, took in rows:
    goal = "" if name == "plain" or "loudness" in name else ("  goal <= 1.10: " +
                                                     ("met" if took / plain <= 1.10 else "NOT met"))
    print(f"{name:<13} {flags:<28} {took:7.3f} s  {took / plain:5.2f} of plain{goal}")
PY
