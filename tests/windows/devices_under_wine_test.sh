#!/usr/bin/env bash
# tessaloom-mix.exe under Wine refuses Windows' reserved device names (CON, PRN, AUX, NUL,
# COM1-9, LPT1-9, with or without an extension, in any case, with a folder in front) as outputs
# and as inputs, as the Linux build refuses FIFOs and devices: a usage error (exit 2) whose
# sentence names the device, and no file written.
#
#   devices_under_wine_test.sh WINDOWS_EXE EMULATOR...
set -euo pipefail
windows_exe=$1
shift
# shellcheck source=tests/windows/under_wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/under_wine.sh"
mkdir sub
# A 16-bit stereo WAV file of 4 frames of silence.
printf 'RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x10\x00\x00\x00' >a.wav
head -c 16 /dev/zero >>a.wav
failures=0
check() {  # LABEL EXPECTED_EXIT EXPECTED_TEXT ARGUMENTS...
  local label=$1 want=$2 text=$3 status=0
  shift 3
  "${emulator[@]}" "$windows_exe" -q "$@" >out.txt 2>&1 </dev/null || status=$?
  if [ "$status" -eq "$want" ] && grep -qF -- "$text" out.txt; then
    echo "refused: $label: $(tr -d '\r' <out.txt | head -1)"
  else
    echo "WRONG: $label (exit $status, wanted $want and \"$text\"):" >&2
    cat out.txt >&2
    failures=$((failures + 1))
  fi
}
while read -r path device; do
  check "output $path" 2 "the output '$path' is the device $device" a.wav a.wav "$path"
  check "input $path" 2 "'$path' is the device $device" "$path" a.wav sub/out.wav
  check "batch input $path" 1 "'$path' is the device $device" --with a.wav --out-dir batch "$path"
  check "--with $path" 2 "'$path' is the device $device" --with "$path" --out-dir batch a.wav
done <<'NAMES'
CON CON
con.wav CON
PRN PRN
sub\Aux.txt AUX
NUL NUL
sub/nul.WAV NUL
COM1 COM1
com9.wav COM9
LPT1 LPT1
Lpt9.Wav LPT9
NAMES
check 'output \\.\pipe\x' 2 "is a pipe or device" a.wav a.wav '\\.\pipe\x'
left=$(find . -type f ! -name a.wav ! -name out.txt)
if [ -n "$left" ]; then
  echo "LEFT BEHIND: $left" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
