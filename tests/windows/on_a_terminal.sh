#!/usr/bin/env bash
# Runs a command on a pseudo-terminal of its own (script(1)), prints what it wrote there as
# plain text, and exits with its status: a Windows program run there under Wine gets a console,
# which Wine does not give one started without a terminal (ctest's way). Exits 77 (skipped)
# when script(1) is missing.
#
#   on_a_terminal.sh COMMAND...
set -uo pipefail
if ! command -v script >/dev/null; then
  echo "SKIP: script(1) (util-linux) is needed for a pseudo-terminal"
  exit 77
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf -v line '%q ' "$@"
script -qec "$line" "$log" </dev/null >/dev/null
status=$?
# Wine's console draws a blank as "erase, one step right"; the other sequences only move the
# cursor or colour the text.
sed '/^Script \(started\|done\) on /d; s/\x1b\[K\x1b\[1C/ /g; s/\x1b\[[?0-9;]*[A-Za-z]//g; s/\r$//' "$log"
exit "$status"
