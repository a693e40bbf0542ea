// The word kernel of the word mix (engine/word_mix.h): the per-word rule over a stretch of
// words, in a copy for any processor and one for processors with AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaloom {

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

// Any of the copies above.
using MixWordsFunction = void (*)(const std::byte*, const std::byte*, std::int16_t*, std::size_t);

}  // namespace tessaloom
