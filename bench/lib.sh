# shellcheck shell=bash
# What bench/compare.sh and bench/convert_compare.sh share, sourced once each has set `root` (the
# source root) and `mix` (the tessaloom-mix to time): failing with a message that names the
# script, the check of the program and the tools, the work folder and its clean-up, where
# hyperfine's JSON export goes, and the inputs made by sox.

# Ends the script with a message that starts with its name.
fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Fails unless `mix` is a program (then made absolute) and every command named is there.
need_mix_and_tools() {
  [ -x "$mix" ] || fail "no tessaloom-mix at '$mix' (build it, or set TESSALOOM_MIX)"
  mix=$(realpath "$mix")
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (run ./scripts/install-deps)"
  done
}

# Moves into the work folder, `work`: BENCH_DIR, kept at the end, or else a new temporary folder
# named tessaloom-$1-XXXXXX, removed at the end. What the timed commands write there (out.wav,
# its temporary files, time.txt and the files named after $2) is removed at the end either way.
# Sets `json`, where hyperfine's export goes: BENCH_JSON (relative to the source root), or $2
# in the work folder.
enter_work_folder() {
  local name=$1 json_name=$2
  shift 2
  scratch=(out.wav "$@" time.txt)
  if [ -n "${BENCH_DIR:-}" ]; then
    mkdir -p "$BENCH_DIR"
    work=$(realpath "$BENCH_DIR")
    keep_work=1
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-$name-XXXXXX")
    keep_work=0
  fi
  trap cleanup EXIT
  cd "$work" || exit 1
  json=${BENCH_JSON:-$work/$json_name}
  # shellcheck disable=SC2154  # root is set by the sourcing script
  case $json in /*) ;; *) json=$root/$json ;; esac
  mkdir -p "$(dirname "$json")"
}

cleanup() {
  local file
  for file in "${scratch[@]}"; do
    rm -f "$work/$file"
  done
  rm -f "$work"/.out.wav.*
  if [ "$keep_work" = 0 ]; then
    rm -rf "$work"
  fi
}

# make_input FILE SECONDS NOTE FORMAT... -- SYNTH...: FILE lasting SECONDS, made by
# `sox -n FORMAT... FILE synth SECONDS SYNTH...`, unless a file of that length is already there.
# NOTE, when not empty, is said after the file's name when it is made.
make_input() {
  local file=$1 seconds=$2 note=$3
  shift 3
  local format=()
  while [ "$1" != -- ]; do
    format+=("$1")
    shift
  done
  shift
  if [ -f "$file" ] && [ "$(soxi -D "$file" 2>/dev/null)" = "$seconds.000000" ]; then
    echo "reusing $work/$file"
    return
  fi
  echo "making $work/$file${note:+ $note}"
  sox -n "${format[@]}" "$file" synth "$seconds" "$@"
}
