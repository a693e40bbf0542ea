#!/usr/bin/env bash
# End to end: the Windows tessaloom-mix.exe, run under Wine, makes the same bytes as the Linux
# build of the same sources, for two-file mixes of the CLI tests' kinds of input (sox-made tones
# and noise of different lengths), for a batch with --jobs 2 over a folder tree (non-ASCII names
# included), and for paths written with "\". All inputs are 16-bit stereo at 44.1 kHz, mixed
# word by word; converted pairs: convert_under_wine_test.sh.
#
#   mix_under_wine_test.sh WINDOWS_EXE LINUX_TOOL EMULATOR...
set -euo pipefail
windows_exe=$1
linux_tool=$2
shift 2
command -v sox >/dev/null || { echo "SKIP: sox is needed to make the inputs"; exit 77; }
# shellcheck source=tests/windows/under_wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/under_wine.sh"
mkdir -p in tree/a "tree/b/déjà vu" tree/b/c
sox -n -r 44100 -c 2 -b 16 in/tone.wav synth 2.5 sine 330 gain -3
sox -n -r 44100 -c 2 -b 16 in/noise.wav synth 1.5 brownnoise gain -6
sox -n -r 44100 -c 2 -b 16 in/mono.wav synth 0.3 sine 220 remix 1 1
sox -n -r 44100 -c 2 -b 16 in/deep.wav synth 0.2 sine 220 gain -1
sox -n -r 44100 -c 2 -b 16 in/byte.wav synth 0.7 square 100 gain -9
cp in/noise.wav tree/a/one.wav
cp in/mono.wav "tree/b/déjà vu/ü€.WAV"
cp in/deep.wav tree/b/c/three.wav
cp in/byte.wav tree/b/two.wav
printf 'not a wav\n' >tree/b/notes.txt

failures=0
check_same() {  # LABEL LINUX_FILE WINDOWS_FILE
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1 ($2, $3)" >&2
    failures=$((failures + 1))
  fi
}

# Two files at a time, every ordered pair.
inputs=(tone noise mono deep byte)
mkdir -p out-linux out-windows
for first in "${inputs[@]}"; do
  for second in "${inputs[@]}"; do
    [ "$first" = "$second" ] && continue
    "$linux_tool" -q "in/$first.wav" "in/$second.wav" "out-linux/$first+$second.wav"
    "${emulator[@]}" "$windows_exe" -q "in/$first.wav" "in/$second.wav" \
      "out-windows/$first+$second.wav"
    check_same "$first + $second" "out-linux/$first+$second.wav" "out-windows/$first+$second.wav"
  done
done

# The same two-file mix with every path written with "\".
"${emulator[@]}" "$windows_exe" -q 'in\tone.wav' 'in\mono.wav' 'out-windows\backslash.wav'
check_same 'paths with "\"' out-linux/tone+mono.wav out-windows/backslash.wav

# A batch over a folder tree, two files at once.
"$linux_tool" -q --jobs 2 --with in/tone.wav --out-dir batch-linux tree
"${emulator[@]}" "$windows_exe" -q --jobs 2 --with 'in\tone.wav' --out-dir batch-windows tree
linux_list=$(cd batch-linux && find . -type f | LC_ALL=C sort)
windows_list=$(cd batch-windows && find . -type f | LC_ALL=C sort)
if [ "$linux_list" != "$windows_list" ] || [ -z "$linux_list" ]; then
  echo "DIFFERENT: the batches wrote different files:" >&2
  diff <(echo "$linux_list") <(echo "$windows_list") >&2 || true
  failures=$((failures + 1))
fi
while IFS= read -r file; do
  check_same "batch $file" "batch-linux/$file" "batch-windows/$file"
done <<<"$linux_list"

# Refusals the Windows build makes where Linux would not: an output that is a device or has a
# wildcard in its name, and an output that is an input.
for refused in NUL 'out-windows\a*.wav' 'in\tone.wav'; do
  if "${emulator[@]}" "$windows_exe" -q 'in\tone.wav' 'in\mono.wav' "$refused" 2>/dev/null; then
    echo "NOT REFUSED: output '$refused'" >&2
    failures=$((failures + 1))
  else
    echo "refused: output '$refused'"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "the Windows build mixed every file as the Linux build does"
