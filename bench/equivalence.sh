#!/usr/bin/env bash
# Do two tessaloom-mix binaries behave alike? Runs a table of cases through both and compares,
# case by case, the exit status, standard output, standard error and every file the run left
# behind (the set of files, their types, sizes and modes, and their bytes), and that no input
# was changed.
#
#   bench/equivalence.sh OLD_BINARY NEW_BINARY [WORK_DIR]
#
# Prints one line per case that differs (its name, what differs, the first differing lines or
# byte) and then "N passed, M failed"; exits 1 when a case differs (or, with a message, when it
# cannot run), 2 when given the wrong arguments.
# WORK_DIR, when given, is kept afterwards (fixtures in fx/ and lists/, each side's results in
# res/old/ and res/new/, one folder per case numbered as in cases.txt); without it a temporary
# folder is used and removed.
#
# The cases: --info on every fixture; two-file mixes of 16-bit pairs of one layout (equal and
# different lengths, mono and stereo, extra, odd-sized and misplaced chunks, odd data sizes,
# RF64, damaged files); converted pairs (8/24/32-bit PCM, float, A-law, u-law, extensible, other
# rates and channel counts, RF64, Wave64, FLAC, AIFF, Ogg Vorbis) under a table of level, length,
# loop and format options; refused inputs and outputs and bad options; batches over a folder tree
# and over --files-from lists (newline and NUL separated, from standard input), with --jobs 1
# and 2, --shard, --ext, --verbose, --quiet and the converted mix's options.
#
# Both binaries run in turn as WORK_DIR/bin/tessaloom-mix (a link), from the same folder, with
# the same relative paths, so that their messages compare directly. Every case starts from the
# same folder: the fixtures, and nothing else. The only text changed before comparing is the
# batch summary's time ("written in 0.12 s"). Fixtures are made here, by sox and by
# bench/equivalence_fixtures.py.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
old=$1 new=$2
for mix in "$old" "$new"; do
  need_mix_and_tools sox python3 cmp diff timeout
done
old=$(realpath "$1") new=$(realpath "$2")
# One locale and time zone for both binaries and for the tools here.
export LC_ALL=C.UTF-8 TZ=UTC

if [ $# = 3 ]; then
  mkdir -p "$3"
  work=$(realpath "$3")
  keep_work=1
  rm -rf "${work:?}/run" "${work:?}/res" "${work:?}/pristine" "${work:?}/bin"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-equivalence-XXXXXX")
  keep_work=0
fi
remove_work() {
  [ "$keep_work" = 1 ] || rm -rf "$work"
}
trap remove_work EXIT
mkdir -p "$work/run/fx" "$work/run/lists" "$work/bin" "$work/res" "$work/pristine"
cd "$work/run"

# ---------------------------------------------------------------------------------------------
# Fixtures (all short: a tenth of a second to a second).

sx() { # sx NAME FORMAT... : a file made by sox from a sine (at LEVEL dB, -4 unless set), quietly
  local name=$1
  shift
  sox -V1 -n "$@" "fx/$name" synth "$SECS" sine "$FREQ" gain "${LEVEL:--4}"
}
SECS=0.3 FREQ=440 sx a16m.wav -r 44100 -c 1 -b 16
SECS=0.3 FREQ=660 sx b16m.wav -r 44100 -c 1 -b 16
SECS=0.5 FREQ=220 sx c16m.wav -r 44100 -c 1 -b 16
SECS=0.3 FREQ=300 sx a16s.wav -r 44100 -c 2 -b 16
SECS=0.3 FREQ=500 sx b16s.wav -r 44100 -c 2 -b 16
SECS=0.7 FREQ=130 sx c16s.wav -r 44100 -c 2 -b 16
SECS=0.2101 FREQ=880 sx d16s.wav -r 44100 -c 2 -b 16
SECS=0.3 FREQ=440 sx r8000m.wav -r 8000 -c 1 -b 16
SECS=0.3 FREQ=440 sx r22050s.wav -r 22050 -c 2 -b 16
SECS=0.3 FREQ=440 sx r48000s.wav -r 48000 -c 2 -b 16
SECS=0.4 FREQ=700 sx r48000s_b.wav -r 48000 -c 2 -b 16
SECS=0.3 FREQ=440 sx r96000s.wav -r 96000 -c 2 -b 16
SECS=0.2 FREQ=440 sx r96000m.wav -r 96000 -c 1 -b 16
for channels in 1 2 3 4 5 6; do
  SECS=0.25 FREQ=$((200 + 100 * channels)) sx "ch$channels.wav" -r 48000 -c "$channels" -b 16
done
SECS=0.3 FREQ=440 sx u8m.wav -r 22050 -c 1 -b 8 -e unsigned-integer
SECS=0.3 FREQ=440 sx s24s.wav -r 48000 -c 2 -b 24
SECS=0.6 FREQ=350 sx s24m_long.wav -r 44100 -c 1 -b 24
SECS=0.3 FREQ=440 sx s32s.wav -r 44100 -c 2 -b 32
SECS=0.3 FREQ=440 sx f32s.wav -r 44100 -c 2 -b 32 -e floating-point
SECS=0.3 FREQ=440 sx f64m.wav -r 48000 -c 1 -b 64 -e floating-point
SECS=0.3 FREQ=440 sx alaw.wav -r 8000 -c 1 -e a-law
SECS=0.3 FREQ=540 sx ulaw.wav -r 8000 -c 1 -e u-law
SECS=0.3 FREQ=440 sx ext24_4ch.wav -r 48000 -c 4 -b 24
SECS=0.3 FREQ=440 sx w64_16s.w64 -r 44100 -c 2 -b 16
SECS=0.3 FREQ=440 sx w64_f32m.w64 -r 48000 -c 1 -b 32 -e floating-point
SECS=0.3 FREQ=440 sx flac16s.flac -r 44100 -c 2 -b 16
SECS=0.3 FREQ=440 sx flac24m.flac -r 96000 -c 1 -b 24
SECS=0.3 FREQ=440 sx aiff16s.aiff -r 44100 -c 2 -b 16
SECS=0.3 FREQ=440 sx vorbis.ogg -r 44100 -c 2
cp fx/flac16s.flac fx/flac_named.wav
python3 "$root/bench/equivalence_fixtures.py" fx
ln -s a16s.wav fx/link_a16s.wav
mkdir fx/folder.wav

# A batch tree: mixable files in folders of several levels, and what a batch leaves out or fails.
mkdir -p fx/tree/sub/deeper fx/tree/empty_folder fx/tree/other
cp fx/a16s.wav fx/tree/one.wav
cp fx/b16s.wav fx/tree/two.wav
cp fx/c16s.wav fx/tree/sub/three.wav
cp fx/d16s.wav fx/tree/sub/deeper/four.wav
cp fx/list_chunk.wav fx/tree/sub/UPPER.WAV
cp fx/a16m.wav fx/tree/other/mono.wav
cp fx/s24s.wav fx/tree/other/deep24.wav
cp fx/flac16s.flac fx/tree/other/song.flac
cp fx/not_wav.wav fx/tree/other/text.wav
cp fx/empty.wav fx/tree/other/empty.wav
cp fx/header_only.wav fx/tree/other/header_only.wav
cp fx/truncated.wav fx/tree/sub/truncated.wav
cp fx/notes.txt fx/tree/notes.txt
ln -s ../one.wav fx/tree/sub/link.wav
# A tree of 16-bit stereo files only, twelve of them, for exact batches. Each at its own level, so
# that no two mixes of a batch peak alike: a batch names the one that clipped most, and which of
# two equal peaks it names depends on which job finished first.
mkdir -p fx/flat/a fx/flat/b
for i in $(seq 1 12); do
  folder=a
  [ $((i % 3)) = 0 ] && folder=b
  SECS=0.$((10 + i * 3)) FREQ=$((150 + 40 * i)) LEVEL=-$((i + 1)) sx "flat/$folder/f$(printf %02d "$i").wav" \
    -r 44100 -c 2 -b 16
done

# --files-from lists.
find fx/flat -name '*.wav' | sort >lists/flat.txt
find fx/flat -name '*.wav' -print0 | sort -z >lists/flat0.txt
{
  echo fx/a16s.wav
  echo
  echo fx/missing.wav
  echo fx/b16s.wav
  echo fx/a16s.wav
  echo fx/tree/sub
  echo fx/not_wav.wav
  echo fx/s24s.wav
  echo fx/header_only.wav
  echo fx/folder.wav
  echo fx/link_a16s.wav
} >lists/mixed.txt
grep -v missing lists/mixed.txt >lists/mixed_present.txt
sed 's/$/\r/' lists/flat.txt >lists/flat_crlf.txt
printf 'fx/a16s.wav\0fx/b16s.wav\0' >lists/nul_in_lines.txt
printf 'fx/a16s.wav\nfx/b16s.wav' >lists/no_final_newline.txt
: >lists/empty.txt
printf '%s\n' "$work/run/fx/a16s.wav" "$work/run/fx/c16s.wav" >lists/absolute.txt

# The pristine fixtures: what every case starts from. A case that changes one (its bytes, size,
# type, mode, links, or the file in its place, seen by its inode and change time) is told and the
# fixtures are put back.
cp -a fx lists "$work/pristine/"
fixture_state() {
  find fx lists -printf '%p %y %s %m %i %C@ %l\n' | sort
}
pristine_state=$(fixture_state)

# ---------------------------------------------------------------------------------------------
# The table. `t NAME ARGS...` adds a case; SETUP (a command run in the case's folder first) and
# STDIN (a file, default /dev/null) may be set for one call.

names=() args=() setups=() stdins=()
t() {
  local name=$1
  shift
  names+=("$name")
  args+=("$(printf '%q ' "$@")")
  setups+=("${SETUP:-}")
  stdins+=("${STDIN:-/dev/null}")
}
# pair NAME FIRST SECOND [OPTION...]: FIRST and SECOND (in fx/) mixed into out/mix.wav.
pair() {
  local name=$1 first=$2 second=$3
  shift 3
  SETUP='mkdir out' t "$name" "$@" "fx/$first" "fx/$second" out/mix.wav
}

# --info on every fixture, and on several at once.
while IFS= read -r file; do
  t "info ${file#fx/}" --info "$file"
done < <(find fx -maxdepth 1 \( -type f -o -type l \) | LC_ALL=C sort)
t "info folder" --info fx/folder.wav
t "info missing" --info fx/missing.wav
t "info several" --info fx/a16s.wav fx/s24s.wav fx/missing.wav fx/vorbis.ogg fx/rf64_16s.wav
t "info none" --info
t "info in batch" --info --with fx/a16s.wav --out-dir out fx/b16s.wav

# Exact pairs: 16-bit, one rate and channel count.
pair "exact mono equal" a16m.wav b16m.wav
pair "exact mono longer second" a16m.wav c16m.wav
pair "exact mono longer first" c16m.wav b16m.wav
pair "exact stereo equal" a16s.wav b16s.wav
pair "exact stereo longer second" a16s.wav c16s.wav
pair "exact stereo longer first" c16s.wav d16s.wav
pair "exact stereo odd length" d16s.wav a16s.wav
pair "exact same file twice" a16s.wav a16s.wav
pair "exact list chunk" list_chunk.wav a16s.wav
pair "exact list chunk second" a16s.wav list_chunk.wav
pair "exact bext chunk" bext_chunk.wav b16s.wav
pair "exact odd chunk padded" odd_chunk_padded.wav a16s.wav
pair "exact odd chunk unpadded" odd_chunk_unpadded.wav a16s.wav
pair "exact data far" data_far.wav c16s.wav
pair "exact data past 100" a16s.wav data_past_100.wav
pair "exact chunk after data" chunk_after_data.wav c16s.wav
pair "exact chunk after data shorter" d16s.wav chunk_after_data.wav
pair "exact fact chunk" fact_pcm.wav a16s.wav
pair "exact fmt 18" fmt18.wav b16s.wav
pair "exact extensible 16" ext16s.wav a16s.wav
pair "exact odd data size" data_odd16.wav a16m.wav
pair "exact odd data size second" a16m.wav data_odd16.wav
pair "exact odd data no pad" data_odd16_nopad.wav b16m.wav
pair "exact odd frames" mono16_odd_frames.wav c16m.wav
pair "exact plain long" plain_s16_long.wav list_chunk.wav
pair "exact plain short" plain_m16_short.wav data_odd16.wav
pair "exact rate 8000" r8000m.wav r8000m.wav
pair "exact rate 48000" r48000s.wav r48000s_b.wav
pair "exact 4 channels" ch4.wav ch4.wav
pair "exact rf64" rf64_16s.wav a16s.wav
pair "exact header only" header_only.wav a16s.wav
pair "exact header only second" a16s.wav header_only.wav
pair "exact header only both" header_only.wav header_only.wav
pair "exact truncated" truncated.wav c16s.wav
pair "exact truncated mid frame" a16s.wav truncated_mid_frame.wav
pair "exact data size ffffffff" data_size_ffffffff.wav a16s.wav
pair "exact riff size large" riff_size_large.wav b16s.wav
pair "exact riff size small" a16s.wav riff_size_small.wav
pair "exact link" link_a16s.wav b16s.wav
pair "exact quiet" a16s.wav c16s.wav --quiet
pair "exact verbose" a16s.wav c16s.wav --verbose
SETUP='mkdir out && cp fx/c16s.wav out/mix.wav' t "exact replaces older output" \
  fx/a16s.wav fx/b16s.wav out/mix.wav
SETUP='mkdir out' t "exact relative dots" ./fx/a16s.wav fx/../fx/b16s.wav ./out/../out/mix.wav
t "exact output in current folder" fx/a16s.wav fx/b16s.wav mix.wav
t "exact absolute paths" "$work/run/fx/a16s.wav" fx/b16s.wav "$work/run/mix.wav"

# Pairs that differ in format, mixed without options.
pair "plain mono with stereo" a16m.wav a16s.wav
pair "plain rates differ" r22050s.wav a16s.wav
pair "plain 24 with 16" s24s.wav r48000s.wav
pair "plain 16 with 24" a16s.wav s24s.wav
pair "plain float with 16" f32s.wav b16s.wav
pair "plain u8 with 16" u8m.wav a16m.wav
pair "plain u8 odd" u8_odd.wav u8m.wav
pair "plain 24 odd" s24_odd.wav s24m_long.wav
pair "plain alaw ulaw" alaw.wav ulaw.wav
pair "plain alaw handmade" alaw_handmade.wav r8000m.wav
pair "plain 6 with 1" ch6.wav ch1.wav
pair "plain 3 with 5" ch3.wav ch5.wav
pair "plain rf64 24" rf64_24m.wav s24m_long.wav
pair "plain w64" w64_16s.w64 a16s.wav
pair "plain w64 float" w64_f32m.w64 f64m.wav
pair "plain flac" flac16s.flac b16s.wav
pair "plain flac 24" flac24m.flac r96000m.wav
pair "plain aiff" aiff16s.aiff a16s.wav
pair "plain vorbis" vorbis.ogg c16s.wav
pair "plain flac named wav" flac_named.wav a16s.wav
pair "plain extensible 20 bits" ext24_20valid.wav s24s.wav
pair "plain extensible float 5.1" ext_float_51.wav ch6.wav
pair "plain extensible 4 ch" ext24_4ch.wav ch4.wav
pair "plain 12 bits" bits12.wav a16s.wav

# Converted pairs under every option set.
converted_pairs=(
  "a16s.wav b16m.wav" "s24s.wav a16s.wav" "f32s.wav u8m.wav" "alaw.wav ulaw.wav"
  "flac16s.flac r48000s.wav" "aiff16s.aiff vorbis.ogg" "w64_16s.w64 rf64_16s.wav"
  "ch6.wav ch1.wav" "r96000s.wav r8000m.wav" "f64m.wav ext24_20valid.wav"
  "s32s.wav odd_chunk_padded.wav" "a16m.wav d16s.wav" "c16s.wav ext_float_51.wav"
  "s24m_long.wav flac24m.flac"
)
option_sets=(
  "--gain-first -3 --gain-second -12"
  "--length first"
  "--length second --loop"
  "--bits 24"
  "--bits float --rate 48000"
  "--channels 1"
  "--channels 2 --rate 22050 --bits 16"
  "--gain-first 6 --gain-second 6"
  "--bits 32 --length longer"
  "--loop"
  "--gain-first 0 --gain-second 0 --bits float"
  "--rate 96000 --channels 3 --bits 24 --gain-second -1.5"
)
for p in "${converted_pairs[@]}"; do
  read -r first second <<<"$p"
  for o in "${option_sets[@]}"; do
    read -r -a opts <<<"$o"
    pair "convert $first $second $o" "$first" "$second" "${opts[@]}"
  done
done
pair "convert exact pair with option" a16s.wav b16s.wav --bits 16
pair "convert verbose" s24s.wav a16m.wav --verbose --rate 44100
pair "convert quiet" s24s.wav a16m.wav --quiet --bits float
pair "convert header only" header_only.wav s24s.wav --bits 24
pair "convert truncated" truncated.wav s24s.wav --rate 48000
pair "convert link" link_a16s.wav s24s.wav --channels 1

# Inputs that cannot be mixed as they are, refused outputs and bad options (two files).
pair "bad input missing first" missing.wav a16s.wav
pair "bad input missing second" a16s.wav missing.wav
pair "bad input folder input" folder.wav a16s.wav
pair "bad input folder input second" a16s.wav folder.wav
pair "bad input not wav" not_wav.wav a16s.wav
pair "bad input text file" a16s.wav notes.txt
pair "bad input empty file" empty.wav a16s.wav
pair "bad input riff only" riff_only.wav a16s.wav
pair "bad input header cut" a16s.wav header_cut.wav
pair "bad input no data chunk" no_data_chunk.wav a16s.wav
pair "bad input no fmt chunk" no_fmt_chunk.wav a16s.wav
pair "bad input data before fmt" data_before_fmt.wav a16s.wav
pair "bad input zero channels" zero_channels.wav a16s.wav
pair "bad input zero rate" a16s.wav zero_rate.wav
pair "bad input adpcm" adpcm_tag.wav a16s.wav
pair "bad input unknown subformat" ext_unknown_sub.wav a16s.wav
pair "bad input rifx" rifx.wav a16s.wav
pair "bad input not wav converted" not_wav.wav a16s.wav --bits 24
pair "bad input missing converted" a16s.wav missing.wav --rate 48000
t "refuse output is first" fx/a16s.wav fx/b16s.wav fx/a16s.wav
t "refuse output is second" fx/a16s.wav fx/b16s.wav fx/b16s.wav
t "refuse output is input by other name" fx/a16s.wav fx/b16s.wav ./fx/../fx/b16s.wav
t "refuse output is input by link" fx/a16s.wav fx/b16s.wav fx/link_a16s.wav
t "refuse output is input converted" fx/s24s.wav fx/b16s.wav fx/s24s.wav --bits 16
t "refuse output in missing folder" fx/a16s.wav fx/b16s.wav nowhere/deeper/mix.wav
t "refuse output in missing folder converted" fx/a16s.wav fx/s24s.wav nowhere/mix.wav
t "refuse output is a folder" fx/a16s.wav fx/b16s.wav fx/folder.wav
SETUP='mkdir out' t "refuse output is current folder" fx/a16s.wav fx/b16s.wav out
SETUP='touch file' t "refuse output under a file" fx/a16s.wav fx/b16s.wav file/mix.wav
t "usage no arguments"
t "usage two arguments" fx/a16s.wav fx/b16s.wav
t "usage four arguments" fx/a16s.wav fx/b16s.wav out1.wav out2.wav
t "usage unknown option" --frobnicate fx/a16s.wav fx/b16s.wav mix.wav
t "usage help" --help
t "usage bits 12" --bits 12 fx/a16s.wav fx/b16s.wav mix.wav
t "usage rate word" --rate fast fx/a16s.wav fx/b16s.wav mix.wav
t "usage rate zero" --rate 0 fx/a16s.wav fx/b16s.wav mix.wav
t "usage channels zero" --channels 0 fx/a16s.wav fx/b16s.wav mix.wav
t "usage channels many" --channels 100000 fx/a16s.wav fx/b16s.wav mix.wav
t "usage length input for pair" --length input fx/a16s.wav fx/b16s.wav mix.wav
t "usage length odd word" --length middle fx/a16s.wav fx/b16s.wav mix.wav
t "usage gain with for pair" --gain-with -3 fx/a16s.wav fx/b16s.wav mix.wav
t "usage gain word" --gain-first loud fx/a16s.wav fx/b16s.wav mix.wav
t "usage loop only flag" --loop=yes fx/a16s.wav fx/b16s.wav mix.wav

# Batches over the folder trees.
t "batch tree jobs 1" --with fx/a16m.wav --out-dir out --jobs 1 fx/tree
t "batch tree jobs 2" --with fx/a16m.wav --out-dir out --jobs 2 fx/tree
t "batch tree verbose jobs 2" --with fx/a16s.wav --out-dir out --jobs 2 --verbose fx/tree
t "batch tree quiet" --with fx/a16s.wav --out-dir out --jobs 2 --quiet fx/tree
t "batch tree ext flac" --with fx/a16s.wav --out-dir out --jobs 2 --ext flac fx/tree
t "batch tree ext dot WAV" --with fx/a16s.wav --out-dir out --jobs 1 --ext .WAV fx/tree
t "batch tree ext star" --with fx/a16s.wav --out-dir out --jobs 2 --ext '*' --verbose fx/tree
t "batch flat jobs 1" --with fx/c16s.wav --out-dir out --jobs 1 fx/flat
t "batch flat jobs 2" --with fx/c16s.wav --out-dir out --jobs 2 fx/flat
t "batch flat short with" --with fx/d16s.wav --out-dir out --jobs 2 fx/flat
t "batch flat mono with" --with fx/a16m.wav --out-dir out --jobs 2 fx/flat
t "batch flat 24 with" --with fx/s24s.wav --out-dir out --jobs 2 fx/flat
t "batch flat default jobs" --with fx/list_chunk.wav --out-dir out fx/flat
t "batch flat shard 0/2" --with fx/c16s.wav --out-dir out --jobs 2 --shard 0/2 fx/flat
t "batch flat shard 1/2" --with fx/c16s.wav --out-dir out --jobs 2 --shard 1/2 fx/flat
t "batch flat shard 2/5 jobs 1" --with fx/c16s.wav --out-dir out --jobs 1 --shard 2/5 fx/flat
t "batch flat shard 7/12" --with fx/c16s.wav --out-dir out --jobs 2 --shard 7/12 fx/flat
t "batch two folders" --with fx/b16s.wav --out-dir out --jobs 2 fx/flat/a fx/flat/b
t "batch files and folder" --with fx/b16s.wav --out-dir out --jobs 2 fx/a16s.wav fx/flat/b \
  fx/c16s.wav
t "batch same input twice" --with fx/b16s.wav --out-dir out --jobs 2 fx/a16s.wav fx/a16s.wav
t "batch input and its link" --with fx/b16s.wav --out-dir out --jobs 2 fx/a16s.wav \
  fx/link_a16s.wav
t "batch same name two folders" --with fx/b16s.wav --out-dir out --jobs 2 fx/flat/a/f01.wav \
  fx/tree/one.wav fx/a16s.wav fx/tree/sub/link.wav
t "batch bad inputs" --with fx/b16s.wav --out-dir out --jobs 2 fx/missing.wav fx/not_wav.wav \
  fx/empty.wav fx/header_only.wav fx/truncated.wav fx/folder.wav fx/a16s.wav
t "batch bad inputs verbose" --with fx/b16s.wav --out-dir out --jobs 1 --verbose \
  fx/missing.wav fx/not_wav.wav fx/empty.wav fx/truncated.wav fx/a16s.wav
t "batch bad inputs present" --with fx/b16s.wav --out-dir out --jobs 2 fx/not_wav.wav \
  fx/empty.wav fx/header_only.wav fx/truncated.wav fx/folder.wav fx/a16s.wav fx/riff_only.wav \
  fx/no_data_chunk.wav fx/s24s.wav fx/flac16s.flac fx/odd_chunk_unpadded.wav fx/data_odd16.wav
t "batch bad inputs present verbose" --with fx/b16s.wav --out-dir out --jobs 1 --verbose \
  fx/not_wav.wav fx/empty.wav fx/truncated_mid_frame.wav fx/a16s.wav fx/rifx.wav fx/zero_rate.wav
t "batch with is missing" --with fx/missing.wav --out-dir out --jobs 2 fx/flat
t "batch with is not wav" --with fx/not_wav.wav --out-dir out --jobs 2 fx/flat
t "batch with is a folder" --with fx/folder.wav --out-dir out --jobs 2 fx/flat
t "batch with is header only" --with fx/header_only.wav --out-dir out --jobs 2 fx/flat
t "batch with is an input" --with fx/flat/a/f01.wav --out-dir out --jobs 2 fx/flat
t "batch out dir is input folder" --with fx/a16s.wav --out-dir fx/flat --jobs 2 fx/flat
t "batch out dir inside input folder" --with fx/a16s.wav --out-dir fx/flat/a/out --jobs 2 \
  fx/flat
SETUP='touch out' t "batch out dir is a file" --with fx/a16s.wav --out-dir out fx/flat
SETUP='touch file' t "batch out dir under a file" --with fx/a16s.wav --out-dir file/out fx/flat
t "batch out dir nested missing" --with fx/a16s.wav --out-dir new/deeper/out --jobs 2 fx/flat
SETUP='mkdir -p out/a && cp fx/c16s.wav out/a/f01.wav && cp fx/a16m.wav out/keep.wav' \
  t "batch out dir holds older outputs" --with fx/a16s.wav --out-dir out --jobs 2 fx/flat
SETUP='mkdir -p out/a/f02.wav' \
  t "batch output is a folder" --with fx/a16s.wav --out-dir out --jobs 2 fx/flat
SETUP='mkdir -p out && touch out/b' \
  t "batch output folder is a file" --with fx/a16s.wav --out-dir out --jobs 2 fx/flat
t "batch no inputs" --with fx/a16s.wav --out-dir out
t "batch empty folder" --with fx/a16s.wav --out-dir out fx/tree/empty_folder
t "batch missing folder" --with fx/a16s.wav --out-dir out fx/nowhere/
t "batch usage no with" --out-dir out fx/flat
t "batch usage no out dir" --with fx/a16s.wav fx/flat
t "batch usage jobs 0" --with fx/a16s.wav --out-dir out --jobs 0 fx/flat
t "batch usage jobs word" --with fx/a16s.wav --out-dir out --jobs two fx/flat
t "batch usage jobs huge" --with fx/a16s.wav --out-dir out --jobs 100000 fx/flat
t "batch usage shard 2/2" --with fx/a16s.wav --out-dir out --shard 2/2 fx/flat
t "batch usage shard word" --with fx/a16s.wav --out-dir out --shard half fx/flat
t "batch usage shard 0/0" --with fx/a16s.wav --out-dir out --shard 0/0 fx/flat
t "batch usage ext slash" --with fx/a16s.wav --out-dir out --ext a/b fx/flat
t "batch usage ext empty" --with fx/a16s.wav --out-dir out --ext '' fx/flat
t "batch usage null without list" --with fx/a16s.wav --out-dir out -0 fx/flat
t "batch usage gain first" --with fx/a16s.wav --out-dir out --gain-first -3 fx/flat
t "batch usage length first" --with fx/a16s.wav --out-dir out --length first fx/flat
t "batch shard alone" --shard 0/2 fx/flat

# Batches over --files-from lists.
t "list flat jobs 1" --with fx/c16s.wav --out-dir out --jobs 1 --files-from lists/flat.txt
t "list flat jobs 2" --with fx/c16s.wav --out-dir out --jobs 2 --files-from lists/flat.txt
t "list flat nul jobs 2" --with fx/c16s.wav --out-dir out --jobs 2 -0 \
  --files-from lists/flat0.txt
t "list flat nul long option" --with fx/c16s.wav --out-dir out --jobs 1 --null \
  --files-from lists/flat0.txt
t "list flat shard 1/3" --with fx/c16s.wav --out-dir out --jobs 2 --shard 1/3 \
  --files-from lists/flat.txt
t "list flat nul shard 0/4" --with fx/c16s.wav --out-dir out --jobs 2 --shard 0/4 -0 \
  --files-from lists/flat0.txt
t "list mixed jobs 1" --with fx/c16s.wav --out-dir out --jobs 1 --files-from lists/mixed.txt
t "list mixed jobs 2 verbose" --with fx/c16s.wav --out-dir out --jobs 2 --verbose \
  --files-from lists/mixed.txt
t "list mixed present jobs 1" --with fx/c16s.wav --out-dir out --jobs 1 \
  --files-from lists/mixed_present.txt
t "list mixed present jobs 2 verbose" --with fx/c16s.wav --out-dir out --jobs 2 --verbose \
  --files-from lists/mixed_present.txt
t "list mixed present shard 1/2" --with fx/c16s.wav --out-dir out --jobs 2 --shard 1/2 \
  --files-from lists/mixed_present.txt
t "list crlf" --with fx/c16s.wav --out-dir out --jobs 2 --files-from lists/flat_crlf.txt
t "list nul in lines" --with fx/c16s.wav --out-dir out --files-from lists/nul_in_lines.txt
t "list newline read as nul" --with fx/c16s.wav --out-dir out -0 --files-from lists/flat.txt
t "list no final newline" --with fx/c16s.wav --out-dir out --files-from lists/no_final_newline.txt
t "list empty" --with fx/c16s.wav --out-dir out --files-from lists/empty.txt
t "list missing" --with fx/c16s.wav --out-dir out --files-from lists/missing.txt
t "list is a folder" --with fx/c16s.wav --out-dir out --files-from lists
t "list absolute paths" --with fx/c16s.wav --out-dir out --jobs 2 --files-from lists/absolute.txt
t "list and arguments" --with fx/c16s.wav --out-dir out --jobs 2 --files-from lists/flat.txt \
  fx/a16s.wav fx/tree
STDIN=lists/flat.txt t "list from stdin" --with fx/c16s.wav --out-dir out --jobs 2 \
  --files-from -
STDIN=lists/flat0.txt t "list from stdin nul shard" --with fx/c16s.wav --out-dir out \
  --jobs 2 -0 --shard 1/2 --files-from -

# Converted batches.
t "batch convert gains" --with fx/s24s.wav --out-dir out --jobs 2 --gain-with -12 \
  --gain-input 0 fx/flat
t "batch convert loop" --with fx/d16s.wav --out-dir out --jobs 2 --loop fx/flat
t "batch convert loop length with" --with fx/d16s.wav --out-dir out --jobs 1 --loop \
  --length with fx/flat
t "batch convert length input" --with fx/c16s.wav --out-dir out --jobs 2 --length input fx/flat
t "batch convert length longer" --with fx/c16s.wav --out-dir out --jobs 2 --length longer \
  --bits 24 fx/flat
t "batch convert format" --with fx/a16m.wav --out-dir out --jobs 2 --bits float --rate 48000 \
  --channels 1 fx/flat
t "batch convert clipping" --with fx/a16s.wav --out-dir out --jobs 2 --gain-with 6 \
  --gain-input 6 fx/flat
t "batch convert clipping float" --with fx/a16s.wav --out-dir out --jobs 2 --gain-with 6 \
  --gain-input 6 --bits float fx/flat
t "batch convert clipping ties jobs 1" --with fx/a16s.wav --out-dir out --jobs 1 \
  --gain-with 6 --gain-input 6 fx/flat/a/f11.wav fx/tree/one.wav fx/a16s.wav
t "batch convert tree" --with fx/vorbis.ogg --out-dir out --jobs 2 --bits 16 --verbose fx/tree
t "batch convert tree jobs 1" --with fx/flac16s.flac --out-dir out --jobs 1 --rate 22050 fx/tree
t "batch convert list mixed" --with fx/rf64_24m.wav --out-dir out --jobs 2 --channels 2 \
  --files-from lists/mixed.txt
t "batch convert list mixed present" --with fx/rf64_24m.wav --out-dir out --jobs 2 \
  --channels 2 --files-from lists/mixed_present.txt
t "batch convert bad inputs" --with fx/s24s.wav --out-dir out --jobs 2 --bits 24 \
  fx/not_wav.wav fx/empty.wav fx/header_only.wav fx/truncated.wav fx/a16s.wav fx/zero_rate.wav
t "batch convert shard" --with fx/w64_16s.w64 --out-dir out --jobs 2 --shard 1/2 --bits 32 \
  --files-from lists/flat.txt
t "batch convert ext flac" --with fx/s24s.wav --out-dir out --jobs 2 --ext flac --bits 24 fx/tree
t "batch convert with missing" --with fx/missing.wav --out-dir out --bits 24 fx/flat
t "batch convert bad bits" --with fx/a16s.wav --out-dir out --bits 8 fx/flat

# The names must be unique: they are how a failure is told.
if dup=$(printf '%s\n' "${names[@]}" | sort | uniq -d | grep .); then
  fail "case names used twice: $dup"
fi
printf '%s\n' "${names[@]}" | nl -w1 -s' ' -v0 >"$work/cases.txt"

# ---------------------------------------------------------------------------------------------
# Running.

# run_side SIDE BINARY: every case through BINARY, results in res/SIDE/INDEX/: status, stdout,
# stderr, files/ (what the case left in its folder) and, when fixtures changed, inputs.
run_side() {
  local side=$1 binary=$2 i d status entry state left
  ln -sfn "$binary" "$work/bin/tessaloom-mix"
  for i in "${!names[@]}"; do
    d=$work/res/$side/$i
    mkdir -p "$d/files/in-fixtures"
    status=0
    (
      eval "${setups[i]}"
      eval "set -- ${args[i]}"
      exec timeout -k 5 120 "$work/bin/tessaloom-mix" "$@" \
        <"${stdins[i]}" >"$d/stdout" 2>"$d/stderr"
    ) || status=$?
    echo "$status" >"$d/status"
    # What the case left behind, out of the way of the next one.
    left=()
    for entry in * .*; do
      case $entry in . | .. | fx | lists) ;; *) [ -e "$entry" ] || [ -L "$entry" ] && left+=("$entry") ;; esac
    done
    [ ${#left[@]} = 0 ] || mv -t "$d/files" -- "${left[@]}"
    state=$(fixture_state)
    if [ "$state" != "$pristine_state" ]; then
      # Told in inputs; what was written or changed there is kept with the case's files.
      {
        diff -rq --no-dereference "$work/pristine" . || true
        diff <(echo "$pristine_state" | cut -d' ' -f1-4,7) <(echo "$state" | cut -d' ' -f1-4,7) |
          grep '^[<>]' || true
      } | sed "s|$work/pristine|pristine|" >"$d/inputs"
      # A change of times alone (a file made and removed again) is not told.
      [ -s "$d/inputs" ] || rm "$d/inputs"
      sed -n -e 's|^Only in \(\./.*\): \(.*\)$|\1/\2|p' -e 's|^Files .* and \(\./.*\) differ$|\1|p' \
        "$d/inputs" | while IFS= read -r entry; do
        cp -a --parents "$entry" "$d/files/in-fixtures/"
      done
      rm -rf fx lists
      cp -a "$work/pristine/fx" "$work/pristine/lists" .
      pristine_state=$(fixture_state)
    fi
  done
  # The messages as compared: the batch summary's time left out.
  find "$work/res/$side" -name stderr -exec sed -i -E 's/ written in [0-9]+\.[0-9]+ s\)/ written in … s)/' {} +
}

# What each side left: one line per path (case number first), with its type, size, mode and link.
listing() {
  (cd "$work/res/$1" && find . -mindepth 1 -printf '%P %y %s %m %l\n' | LC_ALL=C sort)
}

# Says what differs in one stream, with its first differing lines.
stream_difference() {
  local label=$1 a=$2 b=$3 first
  if ! cmp -s "$a" "$b"; then
    first=$(diff "$a" "$b" | grep -m2 '^[<>]' | cut -c1-200 | sed 's/^</old:/; s/^>/new:/' |
      paste -sd'|' -)
    echo "$label differs ($first)"
  fi
}

# compare INDEX: prints what differs between the two sides of case INDEX.
compare() {
  local i=$1 a=$work/res/old/$1 b=$work/res/new/$1 file text what=()
  [ "$(cat "$a/status")" = "$(cat "$b/status")" ] ||
    what+=("exit $(cat "$a/status") vs $(cat "$b/status")")
  for file in stdout stderr; do
    text=$(stream_difference "$file" "$a/$file" "$b/$file")
    [ -z "$text" ] || what+=("$text")
  done
  text=$(diff <(grep "^$i/files/" "$work/listing.old") <(grep "^$i/files/" "$work/listing.new") |
    grep -m2 '^[<>]' | sed "s/^< $i\/files\//old: /; s/^> $i\/files\//new: /" | paste -sd'|' -) ||
    true
  [ -z "$text" ] || what+=("files differ ($text)")
  while IFS= read -r file; do
    [ -f "$b/files/$file" ] || continue
    if ! text=$(cmp "$a/files/$file" "$b/files/$file" 2>&1); then
      what+=("bytes of $file differ (${text##*: })")
    fi
  done < <(cd "$a/files" && find . -mindepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
  if [ -e "$a/inputs" ] || [ -e "$b/inputs" ]; then
    what+=("inputs changed (old: $(paste -sd' ' "$a/inputs" 2>/dev/null | cut -c1-100);" \
      "new: $(paste -sd' ' "$b/inputs" 2>/dev/null | cut -c1-100))")
  fi
  [ ${#what[@]} -gt 0 ] || what=("differs (see the case's folders under res/)")
  text=$(printf '%s; ' "${what[@]}")
  echo "FAIL ${names[i]}: ${text%; }"
}

echo "equivalence: ${#names[@]} cases, $old against $new" >&2
run_side old "$old"
run_side new "$new"
# The cases that differ in anything: their number is the first part of each path that does.
listing old >"$work/listing.old"
listing new >"$work/listing.new"
mapfile -t differing < <(
  {
    diff "$work/listing.old" "$work/listing.new" || true
    diff -rq --no-dereference "$work/res/old" "$work/res/new" 2>&1 || true
  } | sed -n -e 's/^[<>] \([0-9]*\)\/.*/\1/p' -e "s|.*$work/res/[a-z]*/\([0-9]*\).*|\1|p" |
    sort -nu
)
for i in "${differing[@]}"; do
  compare "$i"
done
failed=${#differing[@]}
echo "$((${#names[@]} - failed)) passed, $failed failed"
[ "$failed" = 0 ]
