// The word kernel and its copies for each kind of processor (see engine/word_kernel.h).
#include "engine/word_kernel.h"

#include <bit>
#include <cstring>

#include "engine/mix_types.h"

namespace tessaloom {

namespace {

[[maybe_unused]] std::int16_t SwapBytes(std::int16_t word) {
    auto bits = static_cast<std::uint16_t>(word);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8));
}

[[gnu::always_inline]] inline std::int16_t LoadWord(const std::byte* at) {
    std::int16_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = SwapBytes(word);
    }
    return word;
}

// The mix itself: each word is the sum of both inputs' words, each halved first (truncating
// toward zero), stored little-endian.
[[gnu::always_inline]] inline std::int16_t MixWord(const std::byte* first,
                                                   const std::byte* second) {
    auto word = static_cast<std::int16_t>(LoadWord(first) / 2 + LoadWord(second) / 2);
    if constexpr (std::endian::native == std::endian::big) {
        word = SwapBytes(word);
    }
    return word;
}

// One block of words: a loop of fixed length over buffers that do not overlap, which compilers
// turn into vector instructions even at -O2 (a loop of run-time length stays scalar there, at
// more than twice the time).
[[gnu::always_inline]] inline void MixBlock(const std::byte* __restrict first,
                                            const std::byte* __restrict second,
                                            std::int16_t* __restrict mixed) {
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        mixed[i] = MixWord(first + 2 * i, second + 2 * i);
    }
}

// The whole kernel: whole blocks first, then the words left over.
[[gnu::always_inline]] inline void MixWordsBody(const std::byte* first, const std::byte* second,
                                                std::int16_t* mixed, std::size_t count) {
    std::size_t i = 0;
    for (; i + kBlockWords <= count; i += kBlockWords) {
        MixBlock(first + 2 * i, second + 2 * i, mixed + i);
    }
    for (; i < count; ++i) {
        mixed[i] = MixWord(first + 2 * i, second + 2 * i);
    }
}

}  // namespace

void MixWordsPlain(const std::byte* first, const std::byte* second, std::int16_t* mixed,
                   std::size_t count) {
    MixWordsBody(first, second, mixed, count);
}

// Where the processor has AVX2 (x86-64 Linux), the copy built for it is chosen on the first mix:
// twice as fast on buffers in the cache. (Chosen by the program, not by the loader through an
// ifunc: a resolver runs before the sanitizers' run times are ready, and crashes under them.)
#ifdef TESSALOOM_AVX2_COPY
__attribute__((target("avx2"))) void MixWordsAvx2(const std::byte* first, const std::byte* second,
                                                  std::int16_t* mixed, std::size_t count) {
    MixWordsBody(first, second, mixed, count);
}

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

void MixWords(const std::byte* first, const std::byte* second, std::int16_t* mixed,
              std::size_t count) {
    static const MixWordsFunction picked = CpuHasAvx2() ? MixWordsAvx2 : MixWordsPlain;
    picked(first, second, mixed, count);
}
#else
bool CpuHasAvx2() {
    return false;
}

void MixWords(const std::byte* first, const std::byte* second, std::int16_t* mixed,
              std::size_t count) {
    MixWordsPlain(first, second, mixed, count);
}
#endif

}  // namespace tessaloom
