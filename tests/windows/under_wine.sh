# shellcheck shell=bash
# Sourced by the *_under_wine_test.sh scripts once they have taken their own arguments off the
# command line: what is left is the emulator (Wine and its options), kept in `emulator`. Exits
# 77 (skipped) when Wine cannot start the Windows program `windows_exe`; otherwise moves into a
# temporary folder, `work`, removed when the script ends.
emulator=("$@")
# shellcheck disable=SC2154  # windows_exe is set by the sourcing script
if ! "${emulator[@]}" "$windows_exe" --version >/dev/null 2>&1; then
  echo "SKIP: Wine cannot start here (${emulator[*]})"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
