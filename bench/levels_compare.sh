#!/usr/bin/env bash
# Times the level rules of the converted mix against the plain converted mix of the same pair.
#
# The pair is bench/convert_compare.sh's: A.wav, 10 minutes of 24-bit 48 kHz stereo pink noise,
# and B.wav, 8 minutes of a 16-bit 44.1 kHz mono sine (a BENCH_DIR holding them is reused). Each
# command mixes B into A's format; the rules read the inputs once more, ahead of the mix, to
# measure them (--snr over the frames where both sound; --loudness the whole mix):
#   plain              tessaloom-mix A.wav B.wav out.wav
#   --snr 10           B levelled 10 dB below A where both sound
#   --snr 10 --at 60   the same, B starting a minute in
#   --loudness -23     the mix scaled to -23 LUFS (needs libebur128)
#   --snr + loudness   both: two measuring passes
# Both inputs are read once before timing; before each timed run the output is removed and
# everything waiting to be written is flushed (outside the timing). The goal: --snr on a two-file
# mix at most 10% over the plain converted mix.
#
# Environment:
#   TESSALOOM_MIX   the tessaloom-mix to time (default: build/bin/tessaloom-mix)
#   BENCH_DIR       where A.wav and B.wav are made, or reused (default: a temporary folder)
#   BENCH_RUNS      timed runs of each command (default: 5)
#   BENCH_JSON      where hyperfine's JSON export is kept (default: inside the folder above)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mix=${TESSALOOM_MIX:-$root/build/bin/tessaloom-mix}
runs=${BENCH_RUNS:-5}

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
need_mix_and_tools sox soxi hyperfine python3
enter_work_folder levels levels_compare.json
make_input A.wav 600 "" -r 48000 -c 2 -b 24 -- pinknoise
make_input B.wav 480 "" -r 44100 -c 1 -b 16 -- sine 1000 gain -3
cat A.wav B.wav >/dev/null

hyperfine --warmup 1 --runs "$runs" --prepare 'rm -f out.wav && sync' --export-json "$json" \
  --command-name 'plain' "'$mix' --quiet A.wav B.wav out.wav" \
  --command-name '--snr 10' "'$mix' --quiet --snr 10 A.wav B.wav out.wav" \
  --command-name '--snr 10 --at 60' "'$mix' --quiet --snr 10 --at 60 A.wav B.wav out.wav" \
  --command-name '--loudness -23' "'$mix' --quiet --loudness -23 A.wav B.wav out.wav" \
  --command-name '--snr + loudness' "'$mix' --quiet --snr 10 --loudness -23 A.wav B.wav out.wav"

echo
python3 - "$json" <<'PY'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
plain = next(r["mean"] for r in results if r["command"] == "plain")
print(f"{'command':<20}{'mean':>10}{'± stddev':>12}{'vs plain':>10}")
for r in results:
    print(f"{r['command']:<20}{r['mean']:>9.3f}s{r['stddev']:>11.3f}s{r['mean'] / plain:>9.2f}x")
print()
for r in results:
    if r["command"].startswith("--snr 10"):
        ratio = r["mean"] / plain
        verdict = "met" if ratio <= 1.10 else "NOT met"
        print(f"{r['command']} takes {ratio:.2f}x the plain converted mix (goal at most 1.10: {verdict})")
PY
echo "hyperfine results: $json"
