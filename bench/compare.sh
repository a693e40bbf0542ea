#!/usr/bin/env bash
# Times tessaloom-mix against its peers on a pair of large WAV files, then measures its peak
# memory.
#
# The pair is about 200 MB (A.wav, 1189 s) and 140 MB (B.wav, 832 s) of 16-bit stereo 44.1 kHz
# pink noise made by sox. Both are read once before timing so that every command finds them in
# the page cache. Before each timed run, out.wav is removed and everything waiting to be written
# is flushed (outside the timing), so no run pays for an earlier one's output.
#
# First, tessaloom-mix and `dd if=A.wav of=out2.wav bs=1M` run in turn, BENCH_PAIRS times each
# (interleaved, so that a change in the machine's load strikes both alike), and the ratio of
# their median times is printed: dd is a user-space copy of the longer input, what reading it
# and writing the output once costs; the mix reads 140 MB more, so about 1.1 is the floor.
# (cp is no yardstick: it copies inside the kernel.) Then hyperfine times, in one run:
#   tessaloom-mix             the program's mix
#   sox -m                    sox's mixer, both inputs at half level
#   ffmpeg amix               ffmpeg's mixer, both inputs at half level
#   dd bs=1M                  copying the longer input through user space
#   cat (read both)           reading both inputs: what reading them costs at least
# and a table gives each mean time and its ratio to dd.
#
# Environment:
#   TESSALOOM_MIX   the tessaloom-mix to time (default: build/bin/tessaloom-mix)
#   BENCH_DIR       where A.wav and B.wav are made, or reused when they are already there with
#                   the right lengths (default: a temporary folder, removed at the end)
#   BENCH_RUNS      timed runs of each command under hyperfine (default: 5)
#   BENCH_PAIRS     interleaved runs of tessaloom-mix and dd (default: 9)
#   BENCH_JSON      where hyperfine's JSON export is kept (default: inside the folder above)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mix=${TESSALOOM_MIX:-$root/build/bin/tessaloom-mix}
runs=${BENCH_RUNS:-5}
pairs=${BENCH_PAIRS:-9}
first_seconds=1189
second_seconds=832

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
need_mix_and_tools sox soxi ffmpeg hyperfine python3 dd /usr/bin/time
enter_work_folder compare compare.json out2.wav
for input in "A.wav $first_seconds" "B.wav $second_seconds"; do
  read -r file seconds <<<"$input"
  make_input "$file" "$seconds" "($seconds s of pink noise)" -r 44100 -c 2 -b 16 -- pinknoise
done
ls -l A.wav B.wav

# Into the page cache, so the first timed command pays no more for reading than the others.
cat A.wav B.wav >/dev/null

echo
echo "peers: $(sox --version 2>&1 | sed 's/^sox: *//'); $(ffmpeg -version | head -n 1 | cut -d' ' -f1-3);" \
  "$(dd --version | head -n 1); $(hyperfine --version)"
echo

# tessaloom-mix against dd, interleaved. The machine's load goes with the figures: on a busy
# machine the ratio says little.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$mix" "$pairs" <<'PY'
import statistics, subprocess, sys, time

mix, pairs = sys.argv[1], int(sys.argv[2])
commands = {
    "tessaloom-mix": [mix, "--quiet", "A.wav", "B.wav", "out.wav"],
    "dd bs=1M": ["dd", "if=A.wav", "of=out2.wav", "bs=1M", "status=none"],
}
times = {name: [] for name in commands}
for _ in range(pairs):
    for name, command in commands.items():
        subprocess.run("rm -f out.wav out2.wav && sync", shell=True, check=True)
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times[name].append(time.perf_counter() - start)
subprocess.run("rm -f out.wav out2.wav", shell=True, check=True)
mix_median = statistics.median(times["tessaloom-mix"])
dd_median = statistics.median(times["dd bs=1M"])
for name, values in times.items():
    print(f"{name:<15} median {statistics.median(values):.3f}s  min {min(values):.3f}s  "
          f"max {max(values):.3f}s  ({len(values)} runs, interleaved)")
print(f"tessaloom-mix / dd: {mix_median / dd_median:.2f} (median of {pairs} interleaved pairs)")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

ffmpeg_mix='ffmpeg -y -loglevel error -i A.wav -i B.wav -filter_complex amix=inputs=2:duration=longest:normalize=0,volume=0.5 out.wav'
hyperfine --warmup 1 --runs "$runs" --prepare 'rm -f out.wav && sync' --export-json "$json" \
  --command-name 'tessaloom-mix' "'$mix' --quiet A.wav B.wav out.wav" \
  --command-name 'sox -m' 'sox -m -v 0.5 A.wav -v 0.5 B.wav out.wav' \
  --command-name 'ffmpeg amix' "$ffmpeg_mix" \
  --command-name 'dd bs=1M' 'dd if=A.wav of=out.wav bs=1M status=none' \
  --command-name 'cat (read both)' 'cat A.wav B.wav > /dev/null'

echo
python3 - "$json" <<'PY'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
dd = next(r["mean"] for r in results if r["command"] == "dd bs=1M")
mix = next(r["mean"] for r in results if r["command"] == "tessaloom-mix")
print(f"{'command':<18}{'mean':>10}{'± stddev':>12}{'min':>10}{'max':>10}{'vs dd':>9}")
for r in results:
    print(f"{r['command']:<18}{r['mean']:>9.3f}s{r['stddev']:>11.3f}s{r['min']:>9.3f}s"
          f"{r['max']:>9.3f}s{r['mean'] / dd:>8.2f}x")
print()
for r in results:
    if r["command"] in ("sox -m", "ffmpeg amix"):
        print(f"tessaloom-mix is {r['mean'] / mix:.1f}x faster than {r['command']}")
PY

# Peak memory of one mix of the same pair.
rm -f out.wav
sync
/usr/bin/time -v "$mix" --quiet A.wav B.wav out.wav 2>time.txt || {
  cat time.txt >&2
  fail "tessaloom-mix failed"
}
peak_kb=$(awk -F': *' '/Maximum resident set size/ { print $2 }' time.txt)
[ -n "$peak_kb" ] || fail "no 'Maximum resident set size' in the output of /usr/bin/time -v"
echo
awk -v kb="$peak_kb" 'BEGIN { printf "tessaloom-mix peak RSS: %.1f MB (%d kB)\n", kb / 1024, kb }'
echo "hyperfine results: $json"
