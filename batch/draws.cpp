/*
 * Implements the reproducible draws: FNV-1a folds the seed's bytes, the listing key, a NUL and the
 * quantity's name into a SplitMix64 starting state. DrawBetween and DrawBelow turn that
 * generator's 64-bit outputs into a real or whole number in a range.
 */
#include "batch/draws.h"

#include <algorithm>

namespace tessaloom {

std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash) {
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t SplitMix64::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

SplitMix64 DrawStream(std::uint64_t seed, std::string_view key, std::string_view what) {
    char seedBytes[8];
    for (int i = 0; i < 8; ++i) {
        seedBytes[i] = static_cast<char>((seed >> (8 * i)) & 0xFF);
    }
    std::uint64_t hash = Fnv1a64(std::string_view(seedBytes, 8));
    hash = Fnv1a64(key, hash);
    // The NUL keeps key "ab" with `what` "c" apart from key "a" with `what` "bc".
    hash = Fnv1a64(std::string_view("\0", 1), hash);
    return SplitMix64(Fnv1a64(what, hash));
}

double DrawBetween(SplitMix64& generator, double low, double high) {
    // The top 53 bits fill a double's mantissa exactly, so u runs from 0 to 1 - 2^-53.
    const double u = static_cast<double>(generator.next() >> 11) * 0x1.0p-53;
    if (!(high > low)) {
        return low;
    }
    // Rounding may give `high` itself, never more.
    return std::min(low + (high - low) * u, high);
}

std::uint64_t DrawBelow(SplitMix64& generator, std::uint64_t count) {
    // 2^64 mod count: the low halves below it would favour some results.
    const std::uint64_t threshold = (0 - count) % count;
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(generator.next()) * count;
        if (static_cast<std::uint64_t>(product) >= threshold) {
            // The high half is floor(next × count / 2^64), always below count.
            return static_cast<std::uint64_t>(product >> 64);
        }
    }
}

}  // namespace tessaloom
