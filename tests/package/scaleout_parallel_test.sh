#!/usr/bin/env bash
# The README's GNU parallel recipe, as written there, on local workers (a hosts.txt whose lines
# are ":"), with /shared a temporary folder: every input is mixed exactly once and the results
# equal one tessaloom-mix run on one machine.
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_commands parallel sox

shared="$work/shared"
make_dataset "$shared"
export PATH="$TESSALOOM_BIN_DIR:$PATH"
tessaloom-mix --quiet --with "$shared/noise.wav" --out-dir "$work/one-machine" "$shared/dataset" ||
    fail "the one-machine run failed"

recipe=$(readme_recipe parallel "$shared")
[ -n "$recipe" ] || fail "README.md holds no GNU parallel recipe"
grep -q -- '--sshloginfile hosts.txt' <<<"$recipe" || fail "the recipe no longer reads hosts.txt"
echo "recipe:"
echo "$recipe"
# Two local workers: ":" is the machine parallel runs on.
mkdir -p "$work/run"
printf ':\n:\n' >"$work/run/hosts.txt"
# parallel wants a writable home for its files, and says once that it is used in research.
export HOME="$work/home"
mkdir -p "$HOME/.parallel"
touch "$HOME/.parallel/will-cite"
(cd "$work/run" && bash -euo pipefail -c "$recipe") >"$work/summaries" 2>&1 ||
    { cat "$work/summaries"; fail "the recipe failed"; }
cat "$work/summaries"
check_every_input_mixed_once "$shared/mixed" "$work/one-machine" "$shared" "$work/summaries"
