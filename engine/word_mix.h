// The word mix: every 16-bit word of the output's samples is the sum of both inputs' words,
// each halved first (truncating toward zero). The kernel for two matching 16-bit PCM files and
// for anything the converted mix cannot read (engine/merge_wave.h chooses); the rule in full is
// in engine/merge_wave.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/mix_source.h"
#include "engine/mix_types.h"

namespace tessaloom {

// Mixes two sources word by word, in the run frame (engine/mix_frame.h). What MergeWaveSources
// does for a pair it does not convert.
MixResult MixWordByWord(const MixSource& first, const MixSource& second,
                        const std::string& MergedFile, const MixEvents& events,
                        const MixOptions& options, MixWorkspace* workspace);

// The word kernel: mixed[i] = first[i] / 2 + second[i] / 2 for `count` little-endian words
// (`first` and `second` need no alignment). Two copies of one source give the same words:
//   MixWordsPlain   built for any processor of the target;
//   MixWordsAvx2    built for AVX2 (x86-64 Linux builds only, where kHaveAvx2Copy is true);
//                   call it only where CpuHasAvx2().
// MixWords is the copy picked for this processor on its first call; the mix calls it unless
// MixOptions::wordCopy asks for the plain one.
void MixWords(const std::byte* first, const std::byte* second, std::int16_t* mixed,
              std::size_t count);
void MixWordsPlain(const std::byte* first, const std::byte* second, std::int16_t* mixed,
                   std::size_t count);
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define TESSALOOM_AVX2_COPY 1
inline constexpr bool kHaveAvx2Copy = true;
void MixWordsAvx2(const std::byte* first, const std::byte* second, std::int16_t* mixed,
                  std::size_t count);
#else
inline constexpr bool kHaveAvx2Copy = false;
#endif
// True where this processor runs MixWordsAvx2.
bool CpuHasAvx2();

}  // namespace tessaloom
