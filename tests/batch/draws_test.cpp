// The draws of randomised batches: the generator and the hash against their published values,
// and the mapping to ranges and counts.
#include "batch/draws.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace tessaloom {
namespace {

// FNV-1a 64 of "", "a" and "foobar", as the FNV authors list them.
TEST(Draws, Fnv1aGivesThePublishedHashes) {
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(Fnv1a64("bar", Fnv1a64("foo")), Fnv1a64("foobar")) << "continued";
}

// SplitMix64 from the state 0: the first outputs of the reference implementation.
TEST(Draws, SplitMix64GivesTheReferenceSequence) {
    SplitMix64 generator(0);
    EXPECT_EQ(generator.next(), 0xe220a8397b1dcdafull);
    EXPECT_EQ(generator.next(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(generator.next(), 0x06c45d188009454full);
}

// A stream is the seed's bytes, the key, a NUL and the name, hashed: another seed, key or name
// is another stream, and the same ones the same stream.
TEST(Draws, EachSeedKeyAndNameHasItsOwnStream) {
    auto first = [](std::uint64_t seed, const char* key, const char* what) {
        return DrawStream(seed, key, what).next();
    };
    EXPECT_EQ(first(7, "a/x.wav", "at"), first(7, "a/x.wav", "at"));
    std::set<std::uint64_t> seen = {first(7, "a/x.wav", "at"), first(8, "a/x.wav", "at"),
                                    first(7, "b/x.wav", "at"), first(7, "a/x.wav", "gain-with"),
                                    first(7, "a/x.wa", "vat")};
    EXPECT_EQ(seen.size(), 5u) << "the NUL keeps the key and the name apart";
    // The seed's bytes, least significant first, then the key, a NUL and the name.
    const char bytes[] = {7, 0, 0, 0, 0, 0, 0, 0, 'k', 0, 'a', 't'};
    EXPECT_EQ(first(7, "k", "at"), SplitMix64(Fnv1a64(std::string_view(bytes, 12))).next());
}

// Numbers stay from LOW to HIGH and fill the range; whole numbers below the count are each
// drawn about as often.
TEST(Draws, ValuesStayInTheirRangeAndSpreadOverIt) {
    SplitMix64 generator(42);
    double least = 1e9;
    double most = -1e9;
    for (int i = 0; i < 10000; ++i) {
        const double value = DrawBetween(generator, -20.0, 0.0);
        least = std::min(least, value);
        most = std::max(most, value);
    }
    EXPECT_GE(least, -20.0);
    EXPECT_LT(least, -19.9);
    EXPECT_LE(most, 0.0);
    EXPECT_GT(most, -0.1);
    EXPECT_EQ(DrawBetween(generator, 3.5, 3.5), 3.5);
    std::vector<int> counts(7);
    for (int i = 0; i < 70000; ++i) {
        const std::uint64_t value = DrawBelow(generator, 7);
        ASSERT_LT(value, 7u);
        ++counts[value];
    }
    for (int count : counts) {
        EXPECT_NEAR(count, 10000, 500);
    }
    EXPECT_EQ(DrawBelow(generator, 1), 0u);
}

}  // namespace
}  // namespace tessaloom
