// Reproducible draws for randomised batches. Every value drawn for a listing comes from the
// batch's seed, the listing's key (its result's path below the output folder) and the name of
// what is drawn, never from the order in which the listings are mixed: the same seed, inputs and
// options draw the same values whatever the number of workers, the shard, the machine or the
// order the inputs were named in. The generator and the mapping to ranges are written here, not
// taken from the standard library, whose distributions differ from one library to another.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessaloom {

// FNV-1a, 64 bits, of `bytes`, continuing from `hash` (the offset basis starts it).
inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis);

// SplitMix64 (Steele, Lea and Flood): each next() adds 0x9e3779b97f4a7c15 to the state and
// returns the state mixed.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t state) : state_(state) {}
    std::uint64_t next();

  private:
    std::uint64_t state_;
};

// The generator of `what` ("gain-with", "at", "with-start", "pick"...) for the listing `key` in a
// batch of `seed`: SplitMix64 started from FNV-1a 64 of the seed's 8 bytes (least significant
// first), the key, a NUL byte and `what`. Each drawn quantity has a generator of its own, so a
// quantity added to a batch leaves the others' draws as they were.
SplitMix64 DrawStream(std::uint64_t seed, std::string_view key, std::string_view what);

// A number from `low` to `high`, uniformly: low + (high - low) × u, u = (next() >> 11) × 2^-53
// (53 random bits in [0, 1)); `low` when both are equal.
double DrawBetween(SplitMix64& generator, double low, double high);

// A whole number from 0 to count - 1 (count > 0), uniformly: the high 64 bits of next() × count,
// drawn again while the low 64 bits fall in the biased part (Lemire's method).
std::uint64_t DrawBelow(SplitMix64& generator, std::uint64_t count);

}  // namespace tessaloom
