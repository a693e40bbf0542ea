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
# Environment:
#   EQUIVALENCE_EXPECTED=FILE  the cases expected to differ (a binary changed on purpose), one a
#       line as "CASE NAME | REASON" (blank lines and lines starting with # left out; every name
#       must be a case). Such a case that differs is printed as EXPECTED, with its reason and
#       what differs, and not counted as failed; one that does not differ fails. The last line
#       then reads "N passed, M failed, K expected differences".
#   EQUIVALENCE_CASES=REGEX  run only the cases whose names match (grep -E).
#
# The cases: --info (also --json) on every fixture; two-file mixes of 16-bit pairs of one layout
# (equal and different lengths, mono and stereo, extra, odd-sized and misplaced chunks, odd data
# sizes, RF64, damaged files); converted pairs (8/24/32-bit PCM, float, A-law, u-law, extensible,
# other rates and channel counts, RF64, Wave64, FLAC, AIFF, Ogg Vorbis) under a table of level,
# length, loop and format options, and under a table of --at (also negative), --fade-in,
# --fade-out, --snr and --loudness; results in FLAC, Ogg Vorbis and AIFF; standard input as an
# input (a file, a pipe, streams whose sizes were never filled in) and standard output as the
# output (also one whose reader is gone); refused inputs and outputs and bad options; batches
# over a folder tree and over --files-from lists (newline and NUL separated, from standard
# input), with --jobs 1 and 2, --shard, --ext, --verbose, --quiet and the converted mix's
# options; banks (--with more than once, a folder) with --pick random and cycle, --seed,
# --with-start random, --loop, ranges LOW:HIGH of --gain-with, --at and --snr, over --jobs 1 and
# 2, --shard, --manifest (JSON Lines and CSV), --summary-json and --dry-run; --skip-existing (a
# batch run twice into one folder), --base and --sync.
#
# Both binaries run in turn as WORK_DIR/bin/tessaloom-mix (a link), from the same folder, with
# the same relative paths, so that their messages compare directly. Every case starts from the
# same folder: the fixtures, and nothing else. Fixtures are made here, by sox and by
# bench/equivalence_fixtures.py. What is changed before comparing:
# - the batch summary's time ("written in 0.12 s", and "seconds" of --summary-json);
# - an Ogg Vorbis result, whose stream serial number is random, is compared by the samples sox
#   decodes from it (decode_ogg);
# - the time of writing in a PEAK chunk (libsndfile's float AIFF results) is zeroed;
# - in the few cases marked NOSEED, batches that draw without --seed: the seed told is masked,
#   and so is all that was drawn from it (the results' samples and sizes, the drawn fields of a
#   manifest and a summary); each side checks instead that --seed with the seed told gives the
#   same files again. Every other case that draws gives --seed and is compared byte for byte.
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
expected_file=${EQUIVALENCE_EXPECTED:-}
if [ -n "$expected_file" ]; then
  [ -f "$expected_file" ] || fail "EQUIVALENCE_EXPECTED names no file: '$expected_file'"
  expected_file=$(realpath "$expected_file")
fi
# One locale and time zone for both binaries and for the tools here.
export LC_ALL=C.UTF-8 TZ=UTC

if [ $# = 3 ]; then
  mkdir -p "$3"
  work=$(realpath "$3")
  keep_work=1
  rm -rf "${work:?}/run" "${work:?}/res" "${work:?}/pristine" "${work:?}/bin" "${work:?}/tmp"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tessaloom-equivalence-XXXXXX")
  keep_work=0
fi
remove_work() {
  [ "$keep_work" = 1 ] || rm -rf "$work"
}
trap remove_work EXIT
mkdir -p "$work/run/fx" "$work/run/lists" "$work/bin" "$work/res" "$work/pristine" "$work/tmp"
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
# Longer files, for times, fades and loudness (measured over blocks of 0.4 s).
SECS=1.2 FREQ=330 sx long16s.wav -r 44100 -c 2 -b 16
SECS=0.9 FREQ=250 LEVEL=-10 sx long24m.wav -r 48000 -c 1 -b 24
# A WAV stream as sox writes it into a pipe, sizes and all.
sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 0.3 sine 520 gain -4 >fx/sox_pipe.wav

# A bank of files to mix in (the folder's WAV files; the FLAC file only with --ext), each at its
# own level, length and format.
mkdir fx/bank fx/formats
SECS=0.2 FREQ=900 LEVEL=-12 sx bank/n1.wav -r 44100 -c 2 -b 16
SECS=0.45 FREQ=1200 LEVEL=-14 sx bank/n2.wav -r 44100 -c 1 -b 16
SECS=0.35 FREQ=1500 LEVEL=-16 sx bank/n3.flac -r 48000 -c 2 -b 24
SECS=0.6 FREQ=700 LEVEL=-10 sx bank/n4.wav -r 22050 -c 2 -b 16
# A folder of inputs in every container a result can take (a batch's result keeps its input's).
cp fx/flac16s.flac fx/formats/one.flac
cp fx/aiff16s.aiff fx/formats/two.aiff
cp fx/vorbis.ogg fx/formats/three.ogg
cp fx/a16s.wav fx/formats/four.wav
cp fx/s24s.wav fx/formats/five.wav
SECS=0.3 FREQ=520 sx formats/six.aif -r 44100 -c 1 -b 16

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
# The table. `t NAME ARGS...` adds a case; for one call may be set SETUP (a command run in the
# case's folder first; `tessaloom-mix` there is the binary under test), STDIN (a file, default
# /dev/null), HOW (pipe-in: STDIN comes through a pipe; closed-out: standard output is a pipe
# whose reader is already gone) and NOSEED (the batch draws a seed of its own: see below).

names=() args=() setups=() stdins=() hows=() noseeds=()
t() {
  local name=$1
  shift
  names+=("$name")
  args+=("$(printf '%q ' "$@")")
  setups+=("${SETUP:-}")
  stdins+=("${STDIN:-/dev/null}")
  hows+=("${HOW:-}")
  noseeds+=("${NOSEED:-}")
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

# --info --json on every fixture of the top folder and of the bank and formats folders.
while IFS= read -r file; do
  t "info json ${file#fx/}" --info --json "$file"
done < <(find fx -maxdepth 1 \( -type f -o -type l \) | LC_ALL=C sort)
while IFS= read -r file; do
  t "info ${file#fx/}" --info "$file"
done < <(find fx/bank fx/formats -type f | LC_ALL=C sort)
t "info json several" --info --json fx/a16s.wav fx/missing.wav fx/vorbis.ogg fx/not_wav.wav \
  fx/folder.wav
t "info json none" --info --json
t "info stdin refused" --info -

# pair_to NAME FIRST SECOND OUTPUT [OPTION...]: FIRST and SECOND (in fx/) mixed into out/OUTPUT.
pair_to() {
  local name=$1 first=$2 second=$3 output=$4
  shift 4
  SETUP='mkdir out' t "$name" "$@" "fx/$first" "fx/$second" "out/$output"
}

# Two files placed (--at), faded, levelled to a ratio (--snr) and to a loudness.
placement_pairs=(
  "a16s.wav long16s.wav" "long16s.wav a16s.wav" "c16s.wav long24m.wav" "s24m_long.wav c16m.wav"
  "flac16s.flac long16s.wav" "a16m.wav c16s.wav" "long24m.wav vorbis.ogg"
  "r48000s_b.wav silence16s.wav"
)
placement_sets=(
  "--at 0.1" "--at -0.1" "--at 0.25 --length first" "--at 0.2 --length second" "--at 0.5"
  "--at 0.1 --loop" "--at -0.05 --loop --length first" "--fade-in 0.1" "--fade-out 0.15"
  "--fade-in 0.05 --fade-out 0.05 --at 0.1" "--fade-in 2" "--snr 10" "--snr -5 --at 0.05"
  "--snr 0 --loop" "--loudness -23" "--loudness -30 --snr 6" "--loudness -1 --bits 16"
  "--gain-first -3 --at 0.1 --fade-in 0.1" "--at 0.1 --bits float --rate 48000 --channels 1"
)
for p in "${placement_pairs[@]}"; do
  read -r first second <<<"$p"
  for o in "${placement_sets[@]}"; do
    read -r -a opts <<<"$o"
    pair "place $first $second $o" "$first" "$second" "${opts[@]}"
  done
done
pair "place at just inside first" a16s.wav b16s.wav --at 0.299 --length first
pair "place at a frame" a16s.wav b16s.wav --at 0.0000226
pair "place at zero" a16s.wav b16s.wav --at 0
pair "place at minus zero" a16s.wav b16s.wav --at -0
pair "place exact pair faded" a16s.wav b16s.wav --fade-in 0.01
pair "place nonfinite snr" nonfinite_f32s.wav a16s.wav --snr 3
pair "place nonfinite loudness" long16s.wav nonfinite_f32s.wav --loudness -20
pair "place silence loudness" silence16s.wav silence16s.wav --loudness -23
pair "place silence snr" silence16s.wav c16s.wav --snr 3
pair "place never together" a16s.wav b16s.wav --at 0.29 --snr 3 --length second
pair "place 5.1 loudness" ext_float_51.wav ch6.wav --loudness -23 --channels 6
pair "place snr verbose" long16s.wav c16s.wav --snr 6 --verbose
pair "place snr quiet" long16s.wav c16s.wav --snr 6 --quiet

# Results in other containers: FLAC, Ogg Vorbis (compared by decoded samples) and AIFF.
container_pairs=(
  "a16s.wav b16s.wav" "s24s.wav a16m.wav" "f32s.wav u8m.wav" "alaw.wav ulaw.wav"
  "ch6.wav ch1.wav" "vorbis.ogg flac24m.flac"
)
container_outputs=(mix.flac mix.ogg mix.aiff MIX.AIF mix.oga)
container_sets=("" "--bits 24" "--bits float" "--rate 22050 --gain-first 6 --gain-second 6")
for p in "${container_pairs[@]}"; do
  read -r first second <<<"$p"
  for output in "${container_outputs[@]}"; do
    for o in "${container_sets[@]}"; do
      read -r -a opts <<<"$o"
      pair_to "container $first $second $output${o:+ $o}" "$first" "$second" "$output" \
        "${opts[@]}"
    done
  done
done
pair_to "container flac bits 16" s24s.wav a16s.wav mix.flac --bits 16
pair_to "container flac bits 32" s24s.wav a16s.wav mix.flac --bits 32
pair_to "container ogg bits 16" s24s.wav a16s.wav mix.ogg --bits 16
pair_to "container flac u8" u8m.wav u8_odd.wav mix.flac
pair_to "container aiff u8" u8m.wav u8_odd.wav mix.aiff
pair_to "container aiff 32" s32s.wav a16s.wav mix.aiff
pair_to "container flac 9 channels" ch6.wav ch3.wav mix.flac --channels 9
pair_to "container ogg placed" long16s.wav c16s.wav mix.ogg --at 0.2 --fade-in 0.1 --snr 6
pair_to "container flac loudness" long16s.wav c16s.wav mix.flac --loudness -18
pair_to "container aiff fades" long24m.wav c16m.wav mix.aiff --fade-out 0.2 --loop
SETUP='mkdir out && cp fx/c16s.wav out/mix.flac' \
  t "container replaces older" fx/a16s.wav fx/b16s.wav out/mix.flac
t "container output is input flac" fx/flac16s.flac fx/a16s.wav fx/flac16s.flac

# Standard input as an input, standard output as the output.
STDIN=fx/a16s.wav t "stdin first" - fx/b16s.wav mix.wav
STDIN=fx/b16s.wav t "stdin second" fx/a16s.wav - mix.wav
STDIN=fx/flac16s.flac t "stdin flac" - fx/a16s.wav mix.wav
STDIN=fx/vorbis.ogg t "stdin ogg" fx/c16s.wav - mix.wav
STDIN=fx/aiff16s.aiff t "stdin aiff" - fx/s24s.wav mix.wav
STDIN=fx/sox_pipe.wav t "stdin sox pipe sizes" - fx/a16s.wav mix.wav
STDIN=fx/stream_sizes_zero.wav t "stdin sizes zero" - fx/a16s.wav mix.wav
STDIN=fx/stream_sizes_ff.wav t "stdin sizes ffffffff" fx/c16s.wav - mix.wav
STDIN=fx/truncated.wav t "stdin truncated" - fx/c16s.wav mix.wav
STDIN=fx/not_wav.wav t "stdin not sound" - fx/a16s.wav mix.wav
STDIN=fx/not_wav.wav t "stdin not sound converted" - fx/a16s.wav mix.wav --bits 24
t "stdin empty" - fx/a16s.wav mix.wav
STDIN=fx/a16s.wav t "stdin both inputs" - - mix.wav
STDIN=fx/a16s.wav t "stdin at negative" - fx/long16s.wav mix.wav --at -0.1
STDIN=fx/a16s.wav t "stdin placed past its end" fx/long16s.wav - mix.wav --at -1
STDIN=fx/a16s.wav t "stdin placed past first" fx/c16s.wav - mix.wav --at 5 --length first
STDIN=fx/long16s.wav t "stdin snr loudness" - fx/c16s.wav mix.flac --snr 6 --loudness -20
HOW=pipe-in STDIN=fx/a16s.wav t "stdin pipe first" - fx/b16s.wav mix.wav
HOW=pipe-in STDIN=fx/sox_pipe.wav t "stdin pipe converted" - fx/s24s.wav mix.wav --bits 24
HOW=pipe-in STDIN=fx/vorbis.ogg t "stdin pipe ogg" fx/a16m.wav - mix.aiff
HOW=pipe-in STDIN=fx/flac24m.flac t "stdin pipe flac to stdout" - fx/long24m.wav -
HOW=pipe-in STDIN=fx/not_wav.wav t "stdin pipe not sound" - fx/a16s.wav mix.wav
t "stdout exact" fx/a16s.wav fx/b16s.wav -
t "stdout exact longer second" fx/a16s.wav fx/c16s.wav -
t "stdout converted" fx/s24s.wav fx/a16m.wav - --rate 48000
t "stdout flac inputs" fx/flac16s.flac fx/flac24m.flac -
t "stdout placed" fx/long16s.wav fx/c16s.wav - --at 0.2 --fade-in 0.1 --snr 3
t "stdout bits 32" --bits 32 fx/a16s.wav fx/b16s.wav -
t "stdout verbose" fx/a16s.wav fx/s24s.wav - --verbose
t "stdout failed mix" fx/a16s.wav fx/missing.wav -
t "stdout not sound" fx/not_wav.wav fx/a16s.wav -
t "stdout header only" fx/header_only.wav fx/a16s.wav -
STDIN=fx/c16s.wav t "stdin to stdout" - fx/a16s.wav -
STDIN=fx/c16s.wav t "stdin to stdout loudness" fx/long24m.wav - - --loudness -20
HOW=closed-out t "stdout reader gone" fx/a16s.wav fx/b16s.wav -
HOW=closed-out t "stdout reader gone converted" fx/s24s.wav fx/b16s.wav - --bits 24
SETUP='cp fx/a16s.wav ./-' t "dot slash dash file" fx/b16s.wav ./- mix.wav
t "dot slash dash output" fx/a16s.wav fx/b16s.wav ./-
t "dash in batch" --with fx/a16s.wav --out-dir out -
t "dash as with" --with - --out-dir out fx/flat
t "dash as out dir" --with fx/a16s.wav --out-dir - fx/flat
t "dash as base" --with fx/a16s.wav --out-dir out --base - fx/a16s.wav
t "dash as manifest" --with fx/a16s.wav --out-dir out --manifest - fx/flat
STDIN=lists/flat.txt t "dash and list from stdin" --with fx/a16s.wav --out-dir out \
  --files-from - -
SETUP='cp fx/a16s.wav ./-' t "dash file in batch" --with fx/b16s.wav --out-dir out ./-

# Usage errors of the options for placement, levels, banks and draws.
u() { # u NAME OPTION... : a usage case of two files
  local name=$1
  shift
  t "usage $name" "$@" fx/a16s.wav fx/b16s.wav mix.wav
}
ub() { # ub NAME OPTION... : a usage case of a batch over fx/flat
  local name=$1
  shift
  t "batch usage $name" --with fx/c16s.wav --out-dir out "$@" fx/flat
}
u "at nan" --at nan
u "at inf" --at inf
u "at word" --at soon
u "at empty" --at ''
u "at past a year" --at 40000000
u "at range for pair" --at 0:0.1
u "at skips whole second" --at -1
u "at skips exactly second" --at -0.3
u "at past first length first" --at 0.3 --length first
u "fade in negative" --fade-in -0.1
u "fade out word" --fade-out long
u "fade in range" --fade-in 0:1
u "fade out nan" --fade-out nan
u "snr above" --snr 61
u "snr below" --snr -60.5
u "snr with gain second" --snr 3 --gain-second -6
u "snr range for pair" --snr 0:10
u "snr word" --snr loud
u "loudness above" --loudness 1
u "loudness below" --loudness -71
u "loudness range" --loudness -30:-20
u "loudness word" --loudness loud
u "with start for pair" --with-start random
u "gain second range" --gain-second -10:0
u "gain first nan" --gain-first nan
u "gain with range for pair" --gain-with -10:0
u "seed for pair" --seed 3
u "pick for pair" --pick cycle
u "dry run for pair" --dry-run
u "skip existing for pair" --skip-existing
u "manifest for pair" --manifest man.jsonl
u "summary for pair" --summary-json sum.json
u "base for pair" --base fx
u "jobs for pair" --jobs 2
u "shard for pair" --shard 0/2
u "json without info" --json
t "usage bits 32 into flac" --bits 32 fx/a16s.wav fx/b16s.wav mix.flac
t "usage bits float into flac" --bits float fx/a16s.wav fx/b16s.wav mix.FLAC
t "usage bits into ogg" --bits 24 fx/a16s.wav fx/b16s.wav mix.ogg
ub "at range reversed" --at 0.2:0.1 --seed 1
ub "at range nan" --at nan:1 --seed 1
ub "at skips whole with" --at -1
ub "at drawn skips whole" --at -2:-1 --seed 1 --jobs 2
ub "at past bank" --with fx/c16s.wav --with fx/a16s.wav --pick cycle --at -0.4 --jobs 1
ub "snr with gain with" --snr 3 --gain-with -6
ub "snr range with gain with" --snr 0:3 --gain-with -6 --seed 1
ub "snr range reversed" --snr 10:0 --seed 1
ub "snr range above" --snr 0:70 --seed 1
ub "loudness range" --loudness -30:-20
ub "loudness above" --loudness 0.5
ub "with start word" --with-start middle
ub "with start empty" --with-start ''
ub "gain with range reversed" --gain-with 0:-10 --seed 1
ub "gain with range above" --gain-with -10:70 --seed 1
ub "gain with range word" --gain-with low:high --seed 1
ub "gain input range" --gain-input -10:0
ub "pick one file" --pick random
ub "pick word" --pick shuffle --with fx/a16s.wav
ub "bank without pick" --with fx/a16s.wav
ub "bank folder without pick" --with fx/bank
ub "bank folder holds none" --with fx/tree/empty_folder --pick cycle
ub "bank folder holds none of ext" --with fx/bank --ext aiff --pick cycle
ub "bank file missing" --with fx/missing.wav --pick cycle
ub "bank file not sound" --with fx/bank --with fx/not_wav.wav --pick random --seed 1
ub "bank file header only" --with fx/bank --with fx/header_only.wav --pick cycle
ub "bank with empty name" --with '' --pick cycle
ub "seed negative" --seed -1
ub "seed too large" --seed 18446744073709551616
ub "seed word" --seed lucky
ub "seed empty" --seed ''
ub "seed hex" --seed 0x10
ub "manifest empty" --manifest ''
ub "summary empty" --summary-json ''
ub "base empty" --base ''
ub "manifest over input" --manifest fx/flat/a/f01.wav
ub "manifest over with" --manifest fx/c16s.wav
ub "manifest over result" --manifest out/a/f02.wav
ub "summary over input" --summary-json fx/flat/b/f03.wav
ub "summary over with" --summary-json ./fx/c16s.wav
ub "summary and manifest same" --summary-json same.json --manifest same.json
ub "manifest over bank file" --with fx/bank --pick cycle --manifest fx/bank/n2.wav
ub "json in batch" --json
t "batch usage manifest over list" --with fx/c16s.wav --out-dir out \
  --files-from lists/flat.txt --manifest lists/flat.txt
t "batch usage base without inputs" --with fx/c16s.wav --out-dir out --base fx

# Randomised batches and the options for levels and times, over every way of running a batch.
draw_sets=(
  "--with fx/bank --pick random --seed 7"
  "--with fx/bank --pick cycle"
  "--with fx/bank/n1.wav --with fx/bank/n2.wav --pick random --seed 11"
  "--with fx/bank/n4.wav --with fx/bank/n1.wav --with fx/bank/n1.wav --pick cycle"
  "--with fx/bank --ext * --pick random --seed 12"
  "--with fx/c16s.wav --with-start random --seed 3"
  "--with fx/c16s.wav --with-start random --loop --seed 3"
  "--with fx/bank --pick random --with-start random --loop --seed 2026"
  "--with fx/c16s.wav --gain-with -20:0 --seed 5"
  "--with fx/c16s.wav --gain-with -9 --gain-input -3 --seed 5"
  "--with fx/c16s.wav --at 0:0.2 --seed 5"
  "--with fx/long16s.wav --at -0.5:0.1 --loop --seed 9"
  "--with fx/c16s.wav --at 0.15"
  "--with fx/long16s.wav --at -0.2 --length with"
  "--with fx/c16s.wav --snr 0:20 --seed 5"
  "--with fx/c16s.wav --snr 10 --loudness -23"
  "--with fx/bank --pick cycle --gain-with -12:-3 --at 0.05:0.1 --seed 1"
  "--with fx/c16s.wav --at 0.1 --fade-in 0.05 --fade-out 0.05"
  "--with fx/long16s.wav --fade-in 0.1 --fade-out 0.3 --loop --bits 24"
  "--with fx/c16s.wav --loudness -20 --gain-input 0 --seed 0"
  "--with fx/bank --pick random --seed 18446744073709551615 --snr -5:5 --with-start random"
  "--with fx/bank --pick cycle --loudness -30 --at 0.1 --rate 48000"
  "--with fx/silence16s.wav --snr 5 --seed 4"
  "--with fx/a16s.wav --loudness -10 --gain-with 0 --gain-input 0"
)
run_sets=(
  "--jobs 1" "--jobs 2" "--jobs 2 --shard 1/3" "--jobs 1 --manifest man.jsonl"
  "--jobs 2 --manifest man.csv --summary-json sum.json" "--jobs 2 --dry-run"
)
for d in "${draw_sets[@]}"; do
  read -r -a drawn <<<"$d"
  for r in "${run_sets[@]}"; do
    read -r -a run <<<"$r"
    t "draw $d $r" "${drawn[@]}" --out-dir out "${run[@]}" fx/flat
  done
done
t "draw tree manifest verbose" --with fx/bank --pick random --seed 3 --out-dir out --jobs 2 \
  --manifest man.jsonl --summary-json sum.json --verbose fx/tree
t "draw tree manifest csv" --with fx/bank --pick cycle --gain-with -10:-2 --seed 3 --out-dir out \
  --jobs 1 --manifest man.csv fx/tree
t "draw tree quiet" --with fx/c16s.wav --at 0:0.3 --seed 3 --out-dir out --jobs 2 --quiet \
  --manifest man.jsonl fx/tree
t "draw list mixed summary to stdout" --with fx/bank --pick cycle --seed 3 --out-dir out \
  --jobs 2 --files-from lists/mixed_present.txt --manifest man.jsonl --summary-json -
t "draw list mixed missing" --with fx/bank --pick cycle --seed 3 --out-dir out \
  --files-from lists/mixed.txt --manifest man.jsonl
STDIN=lists/flat0.txt t "draw list from stdin" --with fx/c16s.wav --snr -3:3 --seed 21 \
  --out-dir out --jobs 2 -0 --files-from - --manifest man.csv
t "draw shards put together 0/2" --with fx/bank --pick random --with-start random --seed 77 \
  --out-dir out --jobs 2 --shard 0/2 --manifest man-0.jsonl fx/flat
t "draw shards put together 1/2" --with fx/bank --pick random --with-start random --seed 77 \
  --out-dir out --jobs 2 --shard 1/2 --manifest man-1.jsonl fx/flat
t "draw order of inputs" --with fx/bank --pick random --seed 77 --out-dir out --jobs 2 \
  fx/flat/b fx/flat/a
t "draw seed without draws" --with fx/c16s.wav --seed 42 --out-dir out --manifest man.jsonl \
  --summary-json sum.json fx/flat
t "draw manifest without seed or draws" --with fx/c16s.wav --out-dir out --manifest man.csv \
  --summary-json sum.json fx/flat
t "draw manifest in a new folder" --with fx/c16s.wav --seed 1 --out-dir out \
  --manifest new/man.jsonl fx/flat
t "draw manifest name with comma" --with fx/c16s.wav --seed 1 --out-dir out \
  --manifest 'a,b "c".csv' fx/flat
SETUP='mkdir -p "q,\"x\"" && cp fx/a16s.wav "q,\"x\"/take, one.wav"' \
  t "draw manifest quoted csv fields" --with fx/c16s.wav --seed 1 --out-dir out \
  --manifest man.csv 'q,"x"'
t "draw manifest upper csv" --with fx/c16s.wav --seed 1 --out-dir out --manifest MAN.CSV fx/flat
t "draw summary failures" --with fx/a16s.wav --out-dir out --summary-json sum.json --jobs 2 \
  fx/not_wav.wav fx/empty.wav fx/a16s.wav fx/truncated.wav fx/tree
t "draw summary clipped" --with fx/a16s.wav --out-dir out --gain-with 6 --gain-input 6 \
  --summary-json sum.json --manifest man.jsonl fx/flat

# A batch's results in every container its inputs have.
t "formats batch jobs 1" --with fx/a16s.wav --out-dir out --jobs 1 --ext '*' fx/formats
t "formats batch jobs 2" --with fx/a16s.wav --out-dir out --jobs 2 --ext '*' fx/formats
t "formats batch shard" --with fx/a16s.wav --out-dir out --jobs 2 --ext '*' --shard 1/2 \
  fx/formats
t "formats batch bits 24" --with fx/a16s.wav --out-dir out --jobs 2 --ext '*' --bits 24 \
  fx/formats
t "formats batch bits 32" --with fx/a16s.wav --out-dir out --jobs 2 --ext '*' --bits 32 \
  fx/formats
t "formats batch float" --with fx/s24s.wav --out-dir out --jobs 1 --ext '*' --bits float \
  fx/formats
t "formats batch ext flac" --with fx/a16s.wav --out-dir out --ext flac fx/formats
t "formats batch ext ogg" --with fx/c16s.wav --out-dir out --ext ogg fx/formats
t "formats batch loop manifest" --with fx/long16s.wav --out-dir out --jobs 2 --ext '*' --loop \
  --manifest man.jsonl fx/formats
t "formats batch bank" --with fx/bank --ext '*' --pick cycle --out-dir out --jobs 2 fx/formats
t "formats batch placed" --with fx/c16s.wav --out-dir out --jobs 2 --ext '*' --at 0.05 \
  --fade-in 0.1 --fade-out 0.1 fx/formats
t "formats batch snr" --with fx/c16s.wav --out-dir out --jobs 2 --ext '*' --snr 6 fx/formats
t "formats batch loudness" --with fx/long16s.wav --out-dir out --jobs 2 --ext '*' \
  --loudness -20 --length with fx/formats
t "formats batch with ogg" --with fx/vorbis.ogg --out-dir out --jobs 2 --ext '*' fx/formats
t "formats batch with flac verbose" --with fx/flac24m.flac --out-dir out --jobs 1 --ext '*' \
  --verbose fx/formats

# --skip-existing: the batch is run once by SETUP (its messages and status kept as first.*) and
# again by the case, into the same folder.
first_run() { # first_run ARGS...: a SETUP that runs the batch once
  printf 'tessaloom-mix %s >first.out 2>first.err; echo $? >first.status' "$(printf '%q ' "$@")"
}
skip_sets=(
  "--with fx/c16s.wav --out-dir out fx/flat"
  "--with fx/c16s.wav --gain-with -20:0 --seed 4 --out-dir out fx/flat"
  "--with fx/bank --pick random --seed 8 --with-start random --out-dir out --manifest man.jsonl fx/flat"
  "--with fx/c16s.wav --out-dir out --manifest man.csv --summary-json sum.json fx/flat"
  "--with fx/a16s.wav --out-dir out --ext * fx/formats"
  "--with fx/a16s.wav --out-dir out fx/tree"
)
for s in "${skip_sets[@]}"; do
  read -r -a batch_args <<<"$s"
  SETUP=$(first_run "${batch_args[@]}" --skip-existing --jobs 2) \
    t "skip twice $s" "${batch_args[@]}" --skip-existing --jobs 2
  SETUP=$(first_run "${batch_args[@]}" --jobs 2) \
    t "skip twice jobs 1 $s" "${batch_args[@]}" --skip-existing --jobs 1
  SETUP=$(first_run "${batch_args[@]}" --jobs 1) \
    t "skip twice shard 1/2 $s" "${batch_args[@]}" --skip-existing --jobs 2 --shard 1/2
  SETUP=$(first_run "${batch_args[@]}") t "skip twice dry run $s" "${batch_args[@]}" \
    --skip-existing --dry-run
done
SETUP=$(first_run --with fx/c16s.wav --out-dir out --jobs 2 --shard 0/2 fx/flat) \
  t "skip after a shard" --with fx/c16s.wav --out-dir out --jobs 2 --skip-existing \
  --manifest man.jsonl --summary-json sum.json fx/flat
SETUP="$(first_run --with fx/c16s.wav --out-dir out fx/flat) && touch -d @946684800 out/a/f01.wav out/b/f06.wav" \
  t "skip remixes older results" --with fx/c16s.wav --out-dir out --skip-existing \
  --manifest man.jsonl fx/flat
SETUP='mkdir -p out/a && echo not a mix >out/a/f02.wav' \
  t "skip keeps a newer file" --with fx/c16s.wav --out-dir out --skip-existing fx/flat
SETUP=$(first_run --with fx/c16s.wav --out-dir out --seed 1 --gain-with -10:0 fx/flat) \
  t "skip other seed second" --with fx/c16s.wav --out-dir out --seed 2 --gain-with -10:0 \
  --skip-existing --manifest man.jsonl fx/flat
SETUP=$(first_run --with fx/c16s.wav --out-dir out fx/flat) \
  t "skip without the option" --with fx/c16s.wav --out-dir out --jobs 2 fx/flat
SETUP=$(first_run --with fx/c16s.wav --out-dir out fx/flat) \
  t "skip quiet" --with fx/c16s.wav --out-dir out --skip-existing --quiet fx/flat

# --dry-run, and a batch whose results clash.
t "dry run flat" --dry-run --with fx/c16s.wav --out-dir out fx/flat
t "dry run tree verbose" --dry-run --with fx/c16s.wav --out-dir out --verbose fx/tree
t "dry run quiet shard" --dry-run --with fx/c16s.wav --out-dir out --quiet --shard 2/3 fx/flat
t "dry run out dir is input folder" --dry-run --with fx/a16s.wav --out-dir fx/flat fx/flat
SETUP='mkdir x && cp fx/a16s.wav x/f01.wav' \
  t "dry run name clash" --dry-run --with fx/c16s.wav --out-dir out fx/flat/a/f01.wav x/f01.wav
SETUP='mkdir x && cp fx/a16s.wav x/f01.wav' \
  t "batch name clash" --with fx/c16s.wav --out-dir out fx/flat/a/f01.wav x/f01.wav
t "dry run base fails" --dry-run --with fx/c16s.wav --out-dir out --base fx/flat \
  fx/flat/a/f01.wav fx/a16s.wav
t "dry run summary and manifest" --dry-run --with fx/c16s.wav --out-dir out \
  --summary-json sum.json --manifest man.jsonl fx/flat
STDIN=lists/flat.txt t "dry run list from stdin" --dry-run --with fx/c16s.wav --out-dir out \
  --files-from -
t "dry run missing input" --dry-run --with fx/c16s.wav --out-dir out fx/missing.wav fx/flat

# --base: named and listed files keep their paths below it.
t "base flat list" --with fx/c16s.wav --out-dir out --base fx --files-from lists/flat.txt
t "base flat named" --with fx/c16s.wav --out-dir out --base fx/flat fx/flat/a/f01.wav \
  fx/flat/b/f03.wav
t "base not below" --with fx/c16s.wav --out-dir out --base fx/flat --jobs 2 fx/flat/a/f01.wav \
  fx/a16s.wav fx/tree/one.wav
t "base not below shard 1/2" --with fx/c16s.wav --out-dir out --base fx/flat --shard 1/2 \
  fx/flat/a/f01.wav fx/a16s.wav fx/flat/a/f02.wav
t "base not below manifest" --with fx/c16s.wav --out-dir out --base fx/flat \
  --manifest man.jsonl --summary-json sum.json fx/flat/a/f01.wav fx/a16s.wav
t "base trailing slash" --with fx/c16s.wav --out-dir out --base fx/flat/ fx/flat/a/f01.wav
t "base dot" --with fx/c16s.wav --out-dir out --base . fx/flat/a/f01.wav ./fx/a16s.wav
t "base dot dot" --with fx/c16s.wav --out-dir out --base fx/flat/a/.. fx/flat/a/f01.wav
t "base and folder input" --with fx/c16s.wav --out-dir out --base fx fx/flat fx/a16s.wav
t "base missing folder" --with fx/c16s.wav --out-dir out --base nowhere fx/a16s.wav
t "base absolute list" --with fx/c16s.wav --out-dir out --base "$work/run" \
  --files-from lists/absolute.txt
t "base relative for absolute list" --with fx/c16s.wav --out-dir out --base fx \
  --files-from lists/absolute.txt
SETUP='mkdir x && cp fx/a16s.wav x/f01.wav' \
  t "base keeps same names apart" --with fx/c16s.wav --out-dir out --base . fx/flat/a/f01.wav \
  x/f01.wav
t "base mixed list verbose" --with fx/c16s.wav --out-dir out --base fx --jobs 1 --verbose \
  --files-from lists/mixed_present.txt
t "base link" --with fx/c16s.wav --out-dir out --base fx fx/link_a16s.wav fx/tree/sub/link.wav

# --sync.
pair "sync pair" a16s.wav b16s.wav --sync
pair "sync pair converted" s24s.wav b16s.wav --sync --bits 16
SETUP='mkdir out && cp fx/c16s.wav out/mix.wav' t "sync pair replaces" --sync fx/a16s.wav \
  fx/b16s.wav out/mix.wav
t "sync batch" --with fx/c16s.wav --out-dir out --sync --jobs 2 --manifest man.jsonl fx/flat
SETUP='mkdir -p out/a && cp fx/c16s.wav out/a/f01.wav' \
  t "sync batch replaces" --with fx/c16s.wav --out-dir out --sync --jobs 2 fx/flat

# Batches that draw a seed of their own. With NOSEED=reproduce each side runs the case again
# with --seed and the seed it told, and records whether that gives the same files again; with
# either NOSEED the told seed is then masked, and so is everything drawn from it (the results'
# samples and sizes, the drawn fields of a manifest: see bench/equivalence_mask.py).
NOSEED=reproduce t "noseed pick random" --with fx/bank --pick random --out-dir out --jobs 2 \
  fx/flat
NOSEED=reproduce t "noseed gain range manifest" --with fx/c16s.wav --gain-with -20:-6 \
  --out-dir out --jobs 2 --manifest man.jsonl fx/flat
NOSEED=reproduce t "noseed with start csv summary" --with fx/long16s.wav --with-start random \
  --loop --out-dir out --manifest man.csv --summary-json sum.json fx/flat
NOSEED=reproduce t "noseed at range shard" --with fx/c16s.wav --at 0:0.2 --out-dir out \
  --shard 1/2 --jobs 2 fx/flat
NOSEED=mask t "noseed quiet" --with fx/c16s.wav --snr -3:3 --out-dir out --quiet \
  --manifest man.jsonl fx/flat
NOSEED=mask SETUP=$(first_run --with fx/c16s.wav --gain-with -20:-6 --out-dir out fx/flat) \
  t "noseed skip twice" --with fx/c16s.wav --gain-with -20:-6 --out-dir out --skip-existing \
  --manifest man.jsonl fx/flat
NOSEED=mask SETUP=$(first_run --with fx/c16s.wav --gain-with -20:-6 --out-dir out fx/flat) \
  t "noseed then seed skip" --with fx/c16s.wav --gain-with -20:-6 --out-dir out --seed 5 \
  --skip-existing --jobs 2 fx/flat

# The names must be unique: they are how a failure is told.
if dup=$(printf '%s\n' "${names[@]}" | sort | uniq -d | grep .); then
  fail "case names used twice: $dup"
fi
if bar=$(printf '%s\n' "${names[@]}" | grep -F ' | '); then
  fail "case names holding ' | ', which parts a name from its reason: $bar"
fi
# Every case of the whole table, for the check of the names EQUIVALENCE_EXPECTED lists.
declare -A is_case=()
for name in "${names[@]}"; do
  is_case[$name]=1
done
# EQUIVALENCE_CASES, when set, keeps only the cases whose names it matches (grep -E).
if [ -n "${EQUIVALENCE_CASES:-}" ]; then
  mapfile -t kept < <(printf '%s\n' "${names[@]}" | grep -nE -- "$EQUIVALENCE_CASES" |
    cut -d: -f1 | awk '{ print $1 - 1 }')
  [ ${#kept[@]} -gt 0 ] || fail "EQUIVALENCE_CASES matches no case: '$EQUIVALENCE_CASES'"
  for table in names args setups stdins hows noseeds; do
    declare -n column=$table
    whole=("${column[@]}")
    column=()
    for i in "${kept[@]}"; do
      column+=("${whole[i]}")
    done
    unset -n column
  done
fi
printf '%s\n' "${names[@]}" | nl -w1 -s' ' -v0 >"$work/cases.txt"

# The cases listed as expected to differ (EQUIVALENCE_EXPECTED): "CASE NAME | REASON" a line,
# blank lines and lines starting with # left out. Every name must be a case of the table; one
# that EQUIVALENCE_CASES leaves out is not run, and so not told.
declare -A expected_reason=()
if [ -n "$expected_file" ]; then
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    case $line in '' | '#'*) continue ;; esac
    case $line in
      *' | '*) ;;
      *) fail "$expected_file:$line_number: give CASE NAME | REASON (not '$line')" ;;
    esac
    name=${line%% | *} reason=${line#* | }
    [ -n "${is_case[$name]:-}" ] || fail "$expected_file:$line_number: no case is named '$name'"
    [ -n "$reason" ] || fail "$expected_file:$line_number: '$name' is listed without a reason"
    expected_reason[$name]=$reason
  done <"$expected_file"
fi

# ---------------------------------------------------------------------------------------------
# Running.

# run_side SIDE BINARY: every case through BINARY, results in res/SIDE/INDEX/: status, stdout,
# stderr, files/ (what the case left in its folder) and, when fixtures changed, inputs.
run_side() {
  local side=$1 binary=$2 i d status entry state
  ln -sfn "$binary" "$work/bin/tessaloom-mix"
  for i in "${!names[@]}"; do
    d=$work/res/$side/$i
    mkdir -p "$d/files/in-fixtures"
    status=0
    run_case "$i" "$d" || status=$?
    echo "$status" >"$d/status"
    take_what_was_left "$d/files"
    [ -z "${noseeds[i]}" ] || drawn_seed "$i" "$d"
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
  mask_times "$work/res/$side"
}

# mask_times FOLDER: the batch summary's time left out of what is compared, in its words and in
# the JSON summary ("seconds" between "bytes" and "clipped_samples"; a manifest's "seconds", the
# length of a result, is kept), in every stream and kept message below FOLDER.
mask_times() {
  find "$1" \( -name stderr -o -name '*.err' \) -type f \
    -exec sed -i -E 's/ written in [0-9]+\.[0-9]+ s\)/ written in … s)/' {} +
  find "$1" \( -name stdout -o -name '*.out' -o -name '*.json' \) -type f \
    -exec sed -i -E 's/(,"seconds":)[0-9]+\.[0-9]+(,"clipped_samples":)/\1"…"\2/' {} +
}

# run_case INDEX FOLDER [OPTION...]: runs case INDEX (its SETUP, then the binary, with OPTION...
# after its arguments) in the current folder, its streams into FOLDER; returns its exit status.
# The binary is found as `tessaloom-mix` and its temporary folder (TMPDIR) is $work/tmp.
run_case() {
  local i=$1 d=$2
  shift 2
  (
    export PATH=$work/bin:$PATH TMPDIR=$work/tmp
    eval "${setups[i]}"
    [ $# = 0 ] || set -- "$(printf '%q ' "$@")"
    eval "set -- ${args[i]} ${1:-}"
    case ${hows[i]} in
      pipe-in)
        cat -- "${stdins[i]}" | timeout -k 5 120 tessaloom-mix "$@" >"$d/stdout" 2>"$d/stderr"
        exit "${PIPESTATUS[1]}"
        ;;
      closed-out)
        # The reader of standard output is gone before the program starts.
        exec python3 -c '
import os, signal, sys
reader, writer = os.pipe()
os.close(reader)
os.dup2(writer, 1)
os.close(writer)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])' timeout -k 5 120 tessaloom-mix "$@" \
          <"${stdins[i]}" 2>"$d/stderr"
        ;;
      *)
        exec timeout -k 5 120 tessaloom-mix "$@" <"${stdins[i]}" >"$d/stdout" 2>"$d/stderr"
        ;;
    esac
  )
}

# take_what_was_left FOLDER: moves what the case left in the current folder (all but the
# fixtures) and in the temporary folder (as in-tmp/) into FOLDER, out of the way of the next
# case. An Ogg file is kept as its decoded samples (see decode_ogg), and a PEAK chunk's time of
# writing is zeroed (bench/equivalence_mask.py --peak-time).
take_what_was_left() {
  local into=$1 entry left=() file
  for entry in * .*; do
    case $entry in . | .. | fx | lists) ;; *) [ -e "$entry" ] || [ -L "$entry" ] && left+=("$entry") ;; esac
  done
  [ ${#left[@]} = 0 ] || mv -t "$into" -- "${left[@]}"
  if [ -n "$(ls -A "$work/tmp")" ]; then
    mkdir -p "$into/in-tmp"
    mv -t "$into/in-tmp" -- "$work/tmp"/* "$work/tmp"/.[!.]* 2>/dev/null || true
  fi
  while IFS= read -r -d '' file; do
    decode_ogg "$file"
  done < <(find "$into" -type f \( -iname '*.ogg' -o -iname '*.oga' \) -print0)
  # The time a PEAK chunk says it was written (libsndfile's float results) is zeroed.
  { find "$into" -type f \( -iname '*.aif' -o -iname '*.aiff' -o -iname '*.aifc' -o \
    -iname '*.wav' \) -size -20M -exec grep -lZF PEAK {} + || true; } |
    xargs -0 -r python3 "$root/bench/equivalence_mask.py" --peak-time
}

# decode_ogg FILE: an Ogg Vorbis file holds a stream serial number drawn at random, so two equal
# encodings differ in bytes. When FILE is one (it starts with "OggS") its bytes are replaced by
# what sox decodes: a WAV file of 32-bit float samples, at its rate and channels, or sox's
# message. The file keeps its name, inode and mode.
decode_ogg() {
  local file=$1 decoded
  [ "$(head -c 4 "$file")" = OggS ] || return 0
  decoded=$(mktemp "$work/decoded-XXXXXX.wav")
  sox -V1 -t ogg "$file" -e floating-point -b 32 "$decoded" 2>"$decoded.err" || true
  cat "$decoded" "$decoded.err" >"$file"
  rm -f "$decoded" "$decoded.err"
}

# drawn_seed INDEX FOLDER: for a case that draws a seed of its own (NOSEED). The seeds it told
# ("seed N (--seed N draws the same again)", also in first.err of a SETUP) are found; with
# NOSEED=reproduce the case is run again with --seed and the first of them, and whether that
# gives the same stdout and files is recorded in FOLDER/seeded. Then the seeds are masked, with
# what was drawn from them: the results' samples and sizes (every sound file is emptied) and the
# drawn fields of a manifest or a summary (bench/equivalence_mask.py).
drawn_seed() {
  local i=$1 d=$2 seeds text
  seeds=$(find "$d/stderr" "$d/files" -maxdepth 1 -type f \( -name stderr -o -name '*.err' \) \
    -exec cat {} + |
    sed -n -E 's/^tessaloom-mix: seed ([0-9]+) \(--seed [0-9]+ draws the same again\)$/\1/p' |
    sort -u | paste -sd, -)
  if [ "${noseeds[i]}" = reproduce ]; then
    if [ -z "$seeds" ]; then
      echo "no seed was told" >"$d/seeded"
    else
      mkdir -p "$d/again/files/in-fixtures"
      run_case "$i" "$d/again" --seed "${seeds%%,*}" || true
      take_what_was_left "$d/again/files"
      mask_times "$d"
      if text=$(diff -rq --no-dereference "$d/files" "$d/again/files" 2>&1) &&
        cmp -s "$d/stdout" "$d/again/stdout"; then
        echo "--seed with the seed told gives the same files again" >"$d/seeded"
      else
        echo "--seed with the seed told gives other files: ${text//$d\//}" | head -c 500 \
          >"$d/seeded"
      fi
      rm -rf "$d/again"
    fi
  fi
  find "$d/files" -type f \( -iname '*.wav' -o -iname '*.flac' -o -iname '*.aif' -o \
    -iname '*.aiff' -o -iname '*.ogg' -o -iname '*.oga' \) -exec truncate -s 0 {} +
  find "$d" -maxdepth 1 \( -name stdout -o -name stderr \) -print0 |
    xargs -0 python3 "$root/bench/equivalence_mask.py" "$seeds"
  find "$d/files" -type f \( -name '*.json' -o -name '*.jsonl' -o -iname '*.csv' -o \
    -name '*.err' -o -name '*.out' \) -print0 |
    xargs -0 -r python3 "$root/bench/equivalence_mask.py" "$seeds"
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

# compare INDEX: says what differs between the two sides of case INDEX.
compare() {
  local i=$1 a=$work/res/old/$1 b=$work/res/new/$1 file text what=()
  [ "$(cat "$a/status")" = "$(cat "$b/status")" ] ||
    what+=("exit $(cat "$a/status") vs $(cat "$b/status")")
  for file in stdout stderr seeded; do
    [ "$file" != seeded ] || [ -e "$a/$file" ] || [ -e "$b/$file" ] || continue
    text=$(stream_difference "$file" "$a/$file" "$b/$file" 2>&1)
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
  echo "${text%; }"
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
# A case that differs fails unless it is listed as expected to differ; a listed case that does
# not differ fails too.
failed=0 expected_count=0
declare -A differs=()
for i in "${differing[@]}"; do
  differs[$i]=1
  if [ -n "${expected_reason[${names[i]}]+listed}" ]; then
    echo "EXPECTED ${names[i]} (${expected_reason[${names[i]}]}): $(compare "$i")"
    expected_count=$((expected_count + 1))
  else
    echo "FAIL ${names[i]}: $(compare "$i")"
    failed=$((failed + 1))
  fi
done
for i in "${!names[@]}"; do
  if [ -n "${expected_reason[${names[i]}]+listed}" ] && [ -z "${differs[$i]:-}" ]; then
    echo "FAIL ${names[i]}: listed as expected to differ (${expected_reason[${names[i]}]})," \
      "but both sides behave alike"
    failed=$((failed + 1))
  fi
done
echo "$((${#names[@]} - failed - expected_count)) passed, $failed failed${expected_file:+, $expected_count expected differences}"
[ "$failed" = 0 ]
