#!/usr/bin/env bash
# tessaloom-mix.exe under Wine writes non-ASCII paths as they are: to a file or a pipe as UTF-8
# bytes (compared byte for byte; the C runtime's text mode ends lines with CR LF, as Windows
# programs do), and to a console as characters (Wine's console on a pseudo-terminal made with
# script(1), whose screen is read back as UTF-8).
#
#   console_under_wine_test.sh WINDOWS_EXE EMULATOR...
set -euo pipefail
windows_exe=$1
shift
# shellcheck source=tests/windows/under_wine.sh
source "$(dirname "${BASH_SOURCE[0]}")/under_wine.sh"
name='dé jà Ünï_файл €.wav'
expected="tessaloom-mix: '$name': no such file"
failures=0

# Redirected to a file, and through a pipe.
"${emulator[@]}" "$windows_exe" -q "$name" "$name" out.wav 2>to-file.txt </dev/null || true
"${emulator[@]}" "$windows_exe" -q "$name" "$name" out.wav 2>&1 </dev/null | cat >to-pipe.txt || true
# A usage error (exit status 2) ends with the hint to --help.
printf '%s\r\n%s\r\n' "$expected" "Try 'tessaloom-mix --help'." >expected.txt
for got in to-file.txt to-pipe.txt; do
  if cmp -s expected.txt "$got"; then
    echo "same bytes: $got"
  else
    echo "DIFFERENT: $got:" >&2
    od -c "$got" | head -20 >&2
    failures=$((failures + 1))
  fi
done

# A console: Wine gives the program one when its standard handles are a terminal.
if ! command -v script >/dev/null; then
  echo "SKIP: the console case needs script(1) (util-linux) for a pseudo-terminal"
  [ "$failures" -eq 0 ] && exit 77
else
  printf -v command '%q ' "${emulator[@]}" "$windows_exe" -q "$name" "$name" out.wav
  LANG=C.UTF-8 LC_ALL=C.UTF-8 script -qec "$command" /dev/null </dev/null >console.raw 2>&1 || true
  # The screen as text: without the terminal's control sequences and carriage returns.
  sed 's/\x1b\[[?0-9;]*[A-Za-z]//g; s/\r//g' console.raw >console.txt
  if grep -qF "'$name': no such file" console.txt; then
    echo "console shows: $(cat console.txt)"
  else
    echo "GARBLED on the console:" >&2
    od -c console.raw | head -20 >&2
    failures=$((failures + 1))
  fi
fi
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
