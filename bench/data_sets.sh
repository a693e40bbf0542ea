# shellcheck shell=bash
# The data sets the batch benchmarks share, made in the current folder by sox once and reused
# while they are whole: bench/batch_compare.sh, bench/random_batch_compare.sh and
# bench/compare_binaries.sh measure the same files.

# set/: FILES one-second 16-bit stereo 44.1 kHz files, ten different sines copied round-robin.
make_batch_set() {
  local files=$1 i
  if [ "$(find set -name '*.wav' 2>/dev/null | wc -l)" -ne "$files" ]; then
    rm -rf set && mkdir -p set/templates
    for i in $(seq 0 9); do
      sox -n -r 44100 -c 2 -b 16 "set/templates/t$i.wav" synth 1 sine $((220 + 55 * i)) gain -3
    done
    for i in $(seq 1 "$files"); do
      cp "set/templates/t$((i % 10)).wav" "set/f$(printf %05d "$i").wav"
    done
    rm -rf set/templates
  fi
}

# bank/: SIZE noises of 1 to 3 seconds (white, pink and brown in turn), 16-bit stereo 44.1 kHz.
make_noise_bank() {
  local size=$1 i
  local colours=(whitenoise pinknoise brownnoise)
  if [ "$(find bank -name '*.wav' 2>/dev/null | wc -l)" -ne "$size" ]; then
    rm -rf bank && mkdir -p bank
    for i in $(seq 0 $((size - 1))); do
      sox -n -r 44100 -c 2 -b 16 "bank/n$(printf %02d "$i").wav" \
        synth "$((1 + i % 3)).$((i % 10))" "${colours[i % 3]}" gain -6
    done
  fi
}
