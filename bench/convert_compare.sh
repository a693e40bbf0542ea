#!/usr/bin/env bash
# Times a converted two-file mix against its peers, then measures tessaloom-mix's peak memory.
#
# The pair: A.wav, 10 minutes of 24-bit 48 kHz stereo pink noise, and B.wav, 8 minutes of a
# 16-bit 44.1 kHz mono sine, both made by sox. B is brought to A's format on the way (resampled
# to 48 kHz, copied to both channels, mixed at half level each, written as 24-bit), which is
# what each command below does:
#   tessaloom-mix         the program's converted mix (libsndfile and libsoxr)
#   sox (two steps)       sox B.wav -c 2 -r 48000 -b 24 tmp.wav && sox -m -v 0.5 A.wav -v 0.5 tmp.wav out.wav
#   ffmpeg amix           amix with normalize=0, then volume=0.5, written as 24-bit PCM
# Both inputs are read once before timing so that every command finds them in the page cache;
# before each timed run the outputs are removed and everything waiting to be written is flushed
# (outside the timing). The goals: at most half of sox's time, a third of ffmpeg's, and a peak
# resident memory under 32 MB.
#
# Environment:
#   TESSALOOM_MIX   the tessaloom-mix to time (default: build/bin/tessaloom-mix)
#   BENCH_DIR       where A.wav and B.wav are made, or reused when already there with the right
#                   lengths (default: a temporary folder, removed at the end)
#   BENCH_RUNS      timed runs of each command (default: 5)
#   BENCH_JSON      where hyperfine's JSON export is kept (default: inside the folder above)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mix=${TESSALOOM_MIX:-$root/build/bin/tessaloom-mix}
runs=${BENCH_RUNS:-5}

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
need_mix_and_tools sox soxi ffmpeg hyperfine python3 /usr/bin/time
enter_work_folder convert convert_compare.json tmp.wav
make_input A.wav 600 "" -r 48000 -c 2 -b 24 -- pinknoise
make_input B.wav 480 "" -r 44100 -c 1 -b 16 -- sine 1000 gain -3
ls -l A.wav B.wav
cat A.wav B.wav >/dev/null

echo
echo "peers: $(sox --version 2>&1 | sed 's/^sox: *//'); $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3); $(hyperfine --version)"
echo

sox_mix='sox B.wav -c 2 -r 48000 -b 24 tmp.wav && sox -m -v 0.5 A.wav -v 0.5 tmp.wav out.wav'
ffmpeg_mix='ffmpeg -y -loglevel error -i A.wav -i B.wav -filter_complex amix=inputs=2:duration=longest:normalize=0,volume=0.5 -c:a pcm_s24le out.wav'
hyperfine --warmup 1 --runs "$runs" --prepare 'rm -f out.wav tmp.wav && sync' --export-json "$json" \
  --command-name 'tessaloom-mix' "'$mix' --quiet A.wav B.wav out.wav" \
  --command-name 'sox (two steps)' "$sox_mix" \
  --command-name 'ffmpeg amix' "$ffmpeg_mix"

echo
python3 - "$json" <<'PY'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
mix = next(r["mean"] for r in results if r["command"] == "tessaloom-mix")
print(f"{'command':<18}{'mean':>10}{'± stddev':>12}{'min':>10}{'max':>10}{'vs mix':>9}")
for r in results:
    print(f"{r['command']:<18}{r['mean']:>9.3f}s{r['stddev']:>11.3f}s{r['min']:>9.3f}s"
          f"{r['max']:>9.3f}s{r['mean'] / mix:>8.2f}x")
print()
goals = {"sox (two steps)": 0.5, "ffmpeg amix": 1 / 3}
for r in results:
    if r["command"] in goals:
        share = mix / r["mean"]
        verdict = "met" if share <= goals[r["command"]] else "NOT met"
        print(f"tessaloom-mix takes {share:.2f} of {r['command']}'s time "
              f"(goal at most {goals[r['command']]:.2f}: {verdict})")
PY

# What the output is, and the peak memory of one mix.
rm -f out.wav
sync
/usr/bin/time -v "$mix" --quiet A.wav B.wav out.wav 2>time.txt || {
  cat time.txt >&2
  fail "tessaloom-mix failed"
}
echo
echo "output: $(soxi -t out.wav) $(soxi -b out.wav)-bit $(soxi -r out.wav) Hz $(soxi -c out.wav) channels, $(soxi -s out.wav) samples (A.wav: $(soxi -s A.wav))"
peak_kb=$(awk -F': *' '/Maximum resident set size/ { print $2 }' time.txt)
[ -n "$peak_kb" ] || fail "no 'Maximum resident set size' in the output of /usr/bin/time -v"
awk -v kb="$peak_kb" 'BEGIN { printf "tessaloom-mix peak RSS: %.1f MB (%d kB; goal under 32 MB: %s)\n", kb / 1024, kb, kb < 32768 ? "met" : "NOT met" }'
echo "hyperfine results: $json"
