#!/usr/bin/env bash
# End to end: the Windows tessaloom-mix.exe, run under Wine with the DLLs of
# ./scripts/windows-sound-libs beside it, converts pairs of other formats as the Linux build of
# the same sources does (Debian's libsndfile and libsoxr): a table of converted pairs and of the
# options that shape them, a batch mixing exact and converted pairs with --jobs 2, and --info.
#
# Every pair that is not resampled (word mix, other channel counts, sample encodings, containers,
# levels, lengths) gives the same bytes; --info gives the same lines. Fades (cos), --snr (a
# square root, powers of ten) and --loudness (libebur128's filters and logarithms) go through
# the C library's functions too, and are checked to the bound of a resampled pair. A resampled pair gives the
# same header and the same samples give or take the last bit or two: libsoxr designs its filters
# with sin, cos, exp and log, which MinGW-w64's C library rounds differently from glibc in the
# last bit, and resamples in single precision, so a sample that falls close to halfway between
# two output values can round the other way. Such a pair is checked to that bound: the same
# --info line (format, frames, data offset, chunks) and no sample more than one step of the
# output's encoding apart at 8 and 16 bits, nor more than 2^-21 of full scale (4 steps at 24
# bits, about -126 dB) at 24 bits and for float, where single-precision rounding shows.
#
#   convert_under_wine_test.sh WINDOWS_EXE LINUX_TOOL EMULATOR...
set -euo pipefail
windows_exe=$1
linux_tool=$2
shift 2
command -v sox >/dev/null || { echo "SKIP: sox is needed to make the inputs"; exit 77; }
# shellcheck source=tests/windows/under_wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/under_wine.sh"

# Inputs of every kind the conversion meets: rates, channel counts, sample encodings, containers
# (undithered, and with the same noise on every run: every run mixes the same samples).
mkdir -p in tree/a tree/b out-linux out-windows
sox() { command sox -D -R "$@"; }
sox -n -r 44100 -c 2 -b 16 in/cd.wav synth 1.2 sine 330 sine 440 gain -3
sox -n -r 8000 -c 1 -b 16 in/phone.wav synth 0.9 sine 300 gain -2
sox -n -r 48000 -c 2 -b 24 in/studio.wav synth 0.7 sine 523 sine 659 gain -4
sox -n -r 22050 -c 1 -e floating-point -b 32 in/float.wav synth 0.5 brownnoise gain -6
sox -n -r 11025 -c 1 -b 8 -e unsigned-integer in/byte.wav synth 0.4 square 100 gain -9
sox -n -r 44100 -c 1 -b 16 in/tone.flac synth 0.6 sine 880 gain -5
sox -n -r 32000 -c 4 -b 16 in/quad.wav synth 0.3 sine 200 sine 300 sine 400 sine 500 gain -6
sox -n -r 44100 -c 1 -b 16 in/mono.wav synth 0.9 sine 300 gain -2
sox -n -r 44100 -c 2 -b 24 in/deep.wav synth 1.5 sine 500 gain -2
# With in/cd.wav: exact.wav and exact-too.wav are mixed word by word, tone.flac and deep.wav are
# converted at one rate, phone.wav and studio.wav are resampled.
cp in/cd.wav tree/a/exact.wav
cp in/phone.wav tree/a/phone.wav
cp in/deep.wav tree/a/deep.wav
cp in/studio.wav tree/b/studio.wav
cp in/tone.flac tree/b/tone.flac
cp in/cd.wav tree/b/exact-too.wav

failures=0
check_same() {  # LABEL LINUX_FILE WINDOWS_FILE
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1 ($2, $3): $(cmp "$2" "$3" 2>&1 | head -1)" >&2
    failures=$((failures + 1))
  fi
}
# The samples of two sound files as 32-bit integers (sox), compared: "LARGEST_DIFFERENCE
# SAMPLES_THAT_DIFFER SAMPLES".
sample_differences() {
  paste <(command sox "$1" -t raw -e signed-integer -b 32 - 2>/dev/null | od -An -v -t d4 -w4) \
    <(command sox "$2" -t raw -e signed-integer -b 32 - 2>/dev/null | od -An -v -t d4 -w4) |
    awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d; if (d) c++; n++ }
         END { printf "%d %d %d\n", m, c, n }'
}
# A resampled pair's results: the same bytes, or the same --info line and samples within the
# bound above (in 32-bit units: a step is 2^24 at 8 bits, 2^16 at 16 and 2^8 at 24 bits; 2^-21
# of full scale is 1024).
check_near() {  # LABEL LINUX_FILE WINDOWS_FILE
  if cmp -s "$2" "$3"; then
    echo "same: $1"
    return
  fi
  local linux_info windows_info step bound differences largest differing samples
  linux_info=$("$linux_tool" --info "$2" | sed 's/^[^:]*: //')
  windows_info=$("$linux_tool" --info "$3" | sed 's/^[^:]*: //')
  case $linux_info in
    *" 8 bit PCM"*) step=16777216 bound=16777216 ;;
    *" 16 bit PCM"*) step=65536 bound=65536 ;;
    *) step=256 bound=1024 ;;
  esac
  differences=$(sample_differences "$2" "$3")
  read -r largest differing samples <<<"$differences"
  if [ "$linux_info" = "$windows_info" ] && [ "$samples" -gt 0 ] &&
    [ "$largest" -le "$bound" ]; then
    echo "near: $1 ($differing of $samples samples differ, by up to $((largest / step)) of $step)"
  else
    echo "DIFFERENT: $1 (Linux: $linux_info; Windows: $windows_info; $differences)" >&2
    failures=$((failures + 1))
  fi
}

# Converted pairs and the options that shape them:
# name|same (one rate) or near (resampled)|options|first|second|output extension.
cases=(
  "channels|same||cd.wav|mono.wav|wav"
  "24-bit|same||cd.wav|deep.wav|wav"
  "flac-input|same||tone.flac|cd.wav|wav"
  "levels|same|--gain-first -6 --gain-second -3.5|deep.wav|mono.wav|wav"
  "length-and-loop|same|--length first --loop|deep.wav|mono.wav|wav"
  "float-output-one-rate|same|--bits float --channels 6|cd.wav|mono.wav|wav"
  "flac-output-one-rate|same||cd.wav|tone.flac|flac"
  "rate-and-channels|near||cd.wav|phone.wav|wav"
  "phone-first|near||phone.wav|cd.wav|wav"
  "24-bit-and-float|near||studio.wav|float.wav|wav"
  "8-bit|near||byte.wav|cd.wav|wav"
  "four-channels|near||quad.wav|phone.wav|wav"
  "resampled-levels|near|--gain-first -6 --gain-second -3.5|cd.wav|phone.wav|wav"
  "resampled-length-and-loop|near|--length first --loop|cd.wav|float.wav|wav"
  "bits-rate-channels|near|--bits 24 --rate 48000 --channels 1|phone.wav|byte.wav|wav"
  "float-output|near|--bits float --rate 16000 --channels 6|studio.wav|phone.wav|wav"
  "flac-output|near||cd.wav|phone.wav|flac"
  "aiff-output|near||studio.wav|byte.wav|aiff"
  "placed-and-faded|near|--at 0.2 --fade-in 0.1 --fade-out 0.3|deep.wav|mono.wav|wav"
  "snr|near|--snr 6|deep.wav|mono.wav|wav"
  "loudness|near|--loudness -20|deep.wav|mono.wav|wav"
  "snr-loudness-flac|near|--snr -3 --loudness -30|cd.wav|phone.wav|flac"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name kind options first second extension <<<"$row"
  read -r -a flags <<<"$options"
  "$linux_tool" -q "${flags[@]}" "in/$first" "in/$second" "out-linux/$name.$extension" 2>/dev/null
  "${emulator[@]}" "$windows_exe" -q "${flags[@]}" "in/$first" "in/$second" \
    "out-windows/$name.$extension" 2>/dev/null
  "check_$kind" "$name" "out-linux/$name.$extension" "out-windows/$name.$extension"
done

# A batch of exact and converted pairs, two at a time.
"$linux_tool" -q --jobs 2 --with in/cd.wav --out-dir batch-linux tree
"${emulator[@]}" "$windows_exe" -q --jobs 2 --with 'in\cd.wav' --out-dir batch-windows tree
linux_list=$(cd batch-linux && find . -type f | LC_ALL=C sort)
windows_list=$(cd batch-windows && find . -type f | LC_ALL=C sort)
if [ "$linux_list" != "$windows_list" ] || [ -z "$linux_list" ]; then
  echo "DIFFERENT: the batches wrote different files:" >&2
  diff <(echo "$linux_list") <(echo "$windows_list") >&2 || true
  failures=$((failures + 1))
fi
while IFS= read -r file; do
  case $file in
    */phone.wav | */studio.wav) check_near "batch $file" "batch-linux/$file" "batch-windows/$file" ;;
    *) check_same "batch $file" "batch-linux/$file" "batch-windows/$file" ;;
  esac
done <<<"$linux_list"

# --info: one line per file, the same text (Windows ends its lines with CRLF on a file).
info=(in/cd.wav in/studio.wav in/float.wav in/byte.wav in/tone.flac in/quad.wav
  out-linux/flac-output.flac out-linux/float-output.wav out-linux/aiff-output.aiff)
"$linux_tool" --info "${info[@]}" >info-linux.txt
"${emulator[@]}" "$windows_exe" --info "${info[@]}" | tr -d '\r' >info-windows.txt
if [ "$(wc -l <info-linux.txt)" -eq "${#info[@]}" ] && cmp -s info-linux.txt info-windows.txt; then
  echo "same: --info"
else
  echo "DIFFERENT: --info" >&2
  diff info-linux.txt info-windows.txt >&2 || true
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "the Windows build converted every pair as the Linux build does"
