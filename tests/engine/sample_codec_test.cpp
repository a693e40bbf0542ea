// The sample encodings: each fast block decoder against the plain reference decoder on every
// encoding, over blocks that start and end at odd places; known values of each encoding; the
// encoders' rounding, clamping and G.711 codes; the full-scale codes.
#include "engine/sample_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tessaloom {
namespace {

// Checks the sample codec against itself and against fixed values. StoredSamples builds
// little-endian bytes for one encoding and feeds two tests. One decodes each sample singly with
// DecodeSample as the reference and compares DecodeSamples over many block sizes. The other
// decodes the whole run with DecodeSamples and encodes it back with EncodeSamples. Table tests pin
// DecodeSample and SampleAtFullScale to exact values, and EncodeSamples and RoundClamped to their
// rounding and clamping; the last test runs the 256 G.711 codes through their linear values and
// back.
constexpr SampleEncoding kEncodings[] = {SampleEncoding::Unsigned8, SampleEncoding::Signed16,
                                         SampleEncoding::Signed24,  SampleEncoding::Signed32,
                                         SampleEncoding::Float32,   SampleEncoding::Float64,
                                         SampleEncoding::Alaw,      SampleEncoding::Ulaw};

// Stored samples of `encoding`: every code of the 8- and 16-bit encodings, the extreme and
// neighbouring codes of the others, special floats (zeros, infinities, NaN, subnormals), and
// random bits.
std::vector<std::byte> StoredSamples(SampleEncoding encoding) {
    const int width = BytesPerSample(encoding);
    std::vector<std::byte> bytes;
    // Appends the low `width` bytes of `bits`, least significant first: for a 3-byte encoding,
    // 0x800000 is stored as 00 00 80 and any higher bits are dropped.
    auto put = [&](std::uint64_t bits) {
        for (int k = 0; k < width; ++k) {
            bytes.push_back(static_cast<std::byte>(bits >> (8 * k)));
        }
    };
    // For 1- and 2-byte encodings every code is listed, 256 or 65536 samples, and nothing else is
    // added.
    if (width <= 2) {
        for (std::uint64_t code = 0; code < (std::uint64_t{1} << (8 * width)); ++code) {
            put(code);
        }
        return bytes;
    }
    // For width 3, signBit is 0x800000, so the list gives 0, 1, the most negative code, the most
    // positive, the one above the most negative, and all ones, which put cuts to the width.
    const std::uint64_t signBit = std::uint64_t{1} << (8 * width - 1);
    for (std::uint64_t bits : {std::uint64_t{0}, std::uint64_t{1}, signBit, signBit - 1,
                               signBit + 1, ~std::uint64_t{0}}) {
        put(bits);
    }
    // The float encodings also get chosen values; the all-ones pattern above already lands on a
    // NaN for them.
    if (encoding == SampleEncoding::Float32) {
        for (float value :
             {1.0f, -1.0f, 0.5f, -0.0f, std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
              std::numeric_limits<float>::denorm_min(), 3.5f}) {
            put(std::bit_cast<std::uint32_t>(value));
        }
    }
    if (encoding == SampleEncoding::Float64) {
        for (double value : {1.0, -1.0, 0.5, -0.0, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min(), -2.25}) {
            put(std::bit_cast<std::uint64_t>(value));
        }
    }
    // A fixed seed makes each run the same; Signed32 and Float32 are both 4 bytes wide and so get
    // the same random bits.
    std::mt19937_64 random(static_cast<std::uint64_t>(width) * 7919);
    for (int i = 0; i < 5000; ++i) {
        put(random());
    }
    return bytes;
}

TEST(SampleCodec, EachBlockDecoderGivesTheReferenceValuesOnEveryEncoding) {
    for (SampleEncoding encoding : kEncodings) {
        SCOPED_TRACE(SampleEncodingName(encoding));
        const std::vector<std::byte> stored = StoredSamples(encoding);
        const auto width = static_cast<std::size_t>(BytesPerSample(encoding));
        const std::size_t count = stored.size() / width;
        // Reference values are kept as bit patterns so that a NaN compares equal to itself and
        // -0.0 differs from 0.0.
        std::vector<std::uint64_t> reference(count);
        for (std::size_t i = 0; i < count; ++i) {
            reference[i] =
                std::bit_cast<std::uint64_t>(DecodeSample(encoding, stored.data() + i * width));
        }
        // Blocks of every size from 1 to 67 samples, then the rest at once, from odd first
        // samples: each value compared bit for bit (NaN too).
        for (std::size_t first : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            // Starting at sample 1 or 3 shifts every block's start by one or three sample widths.
            std::size_t at = first;
            for (std::size_t size = 1; at < count; ++size) {
                // Sizes grow by one per block, each cut to what is left; from size 68 the whole
                // rest is one block. For Unsigned8's 256 samples from 0, sizes 1 to 22 take 253
                // and size 23 takes the last 3.
                const std::size_t take = size > 67 ? count - at : std::min(size, count - at);
                // One extra element holds 42.0, which must still be there after the call.
                std::vector<double> block(take + 1, 42.0);
                DecodeSamples(encoding, stored.data() + at * width, take, block.data());
                for (std::size_t i = 0; i < take; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(block[i]), reference[at + i])
                        << "sample " << at + i << " in a block of " << take;
                }
                ASSERT_EQ(block[take], 42.0) << "written past the block";
                at += take;
            }
        }
    }
}

std::vector<std::byte> Stored(std::initializer_list<int> bytes) {
    std::vector<std::byte> stored;
    for (int b : bytes) {
        stored.push_back(static_cast<std::byte>(b));
    }
    return stored;
}

TEST(SampleCodec, KnownValuesOfEachEncoding) {
    struct Case {
        SampleEncoding encoding;
        std::vector<std::byte> bytes;
        double value;
        bool fullScale;
    };
    // In this table the integer encodings reach full scale only at their two end codes, and the
    // floats at -1.0 and at 2.0 but not at 0.5.
    const Case cases[] = {
        {SampleEncoding::Unsigned8, Stored({0x00}), -1.0, true},
        {SampleEncoding::Unsigned8, Stored({0x80}), 0.0, false},
        {SampleEncoding::Unsigned8, Stored({0x01}), -127.0 / 128, false},
        {SampleEncoding::Unsigned8, Stored({0xFF}), 127.0 / 128, true},
        {SampleEncoding::Signed16, Stored({0x00, 0x80}), -1.0, true},
        {SampleEncoding::Signed16, Stored({0xFF, 0x7F}), 32767.0 / 32768, true},
        {SampleEncoding::Signed16, Stored({0xFF, 0xFF}), -1.0 / 32768, false},
        {SampleEncoding::Signed24, Stored({0x00, 0x00, 0x80}), -1.0, true},
        {SampleEncoding::Signed24, Stored({0xFF, 0xFF, 0x7F}), 8388607.0 / 8388608, true},
        {SampleEncoding::Signed24, Stored({0x01, 0x00, 0x00}), 1.0 / 8388608, false},
        {SampleEncoding::Signed32, Stored({0x00, 0x00, 0x00, 0x80}), -1.0, true},
        {SampleEncoding::Signed32, Stored({0xFF, 0xFF, 0xFF, 0x7F}), 2147483647.0 / 2147483648.0,
         true},
        {SampleEncoding::Signed32, Stored({0x00, 0x00, 0x00, 0x40}), 0.5, false},
        {SampleEncoding::Float32, Stored({0x00, 0x00, 0x00, 0x3F}), 0.5, false},
        {SampleEncoding::Float32, Stored({0x00, 0x00, 0x80, 0xBF}), -1.0, true},
        {SampleEncoding::Float32, Stored({0x00, 0x00, 0x00, 0x40}), 2.0, true},
        {SampleEncoding::Float64, Stored({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}), 0.5, false},
        {SampleEncoding::Float64, Stored({0, 0, 0, 0, 0, 0, 0xF0, 0xBF}), -1.0, true},
        // G.711: 0xD5 and 0x55 are A-law's smallest steps, 0xAA and 0x2A its largest; u-law's
        // 0xFF is zero, 0x80 and 0x00 its largest.
        {SampleEncoding::Alaw, Stored({0xD5}), 8.0 / 32768, false},
        {SampleEncoding::Alaw, Stored({0x55}), -8.0 / 32768, false},
        {SampleEncoding::Alaw, Stored({0xAA}), 32256.0 / 32768, true},
        {SampleEncoding::Alaw, Stored({0x2A}), -32256.0 / 32768, true},
        {SampleEncoding::Ulaw, Stored({0xFF}), 0.0, false},
        {SampleEncoding::Ulaw, Stored({0x80}), 32124.0 / 32768, true},
        {SampleEncoding::Ulaw, Stored({0x00}), -32124.0 / 32768, true},
        {SampleEncoding::Ulaw, Stored({0xFE}), 8.0 / 32768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SampleEncodingName(c.encoding)) + " " +
                     std::to_string(static_cast<int>(c.bytes.back())));
        // Each row must hold exactly one sample of its encoding.
        ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(BytesPerSample(c.encoding)));
        // Exact equality works because each expected value is an integer over a power of two,
        // which a double holds exactly.
        EXPECT_EQ(DecodeSample(c.encoding, c.bytes.data()), c.value);
        EXPECT_EQ(SampleAtFullScale(c.encoding, c.bytes.data()), c.fullScale);
    }
    // A NaN sample does not count as full scale.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::byte nanBytes[4];
    std::memcpy(nanBytes, &nan, sizeof nan);
    EXPECT_FALSE(SampleAtFullScale(SampleEncoding::Float32, nanBytes));
    // Unsupported has no width and decodes to 0.0; nanBytes only gives the call a readable
    // pointer.
    EXPECT_EQ(BytesPerSample(SampleEncoding::Unsupported), 0);
    EXPECT_EQ(DecodeSample(SampleEncoding::Unsupported, nanBytes), 0.0);
}

TEST(SampleCodec, EveryCodeDecodedAndEncodedAgainIsTheSameCode) {
    for (SampleEncoding encoding : kEncodings) {
        SCOPED_TRACE(SampleEncodingName(encoding));
        const std::vector<std::byte> stored = StoredSamples(encoding);
        const auto width = static_cast<std::size_t>(BytesPerSample(encoding));
        const std::size_t count = stored.size() / width;
        std::vector<double> values(count);
        // The whole run is decoded in one call and encoded in one call, so the round trip goes
        // through the block paths.
        DecodeSamples(encoding, stored.data(), count, values.data());
        // One byte past the samples holds 0x5A to catch a write beyond the last sample.
        std::vector<std::byte> encoded(stored.size() + 1, std::byte{0x5A});
        EncodeSamples(encoding, values.data(), count, encoded.data());
        EXPECT_EQ(encoded.back(), std::byte{0x5A}) << "written past the samples";
        for (std::size_t i = 0; i < count; ++i) {
            const std::byte* in = stored.data() + i * width;
            const std::byte* out = encoded.data() + i * width;
            if (std::isnan(values[i])) {
                continue;  // NaN keeps no payload through a double
            }
            if (encoding == SampleEncoding::Ulaw && in[0] == std::byte{0x7F}) {
                EXPECT_EQ(out[0], std::byte{0xFF});  // u-law's negative zero stored as zero
                continue;
            }
            // Every other code, float infinities, subnormals and end codes included, must come
            // back byte for byte.
            ASSERT_EQ(std::memcmp(in, out, width), 0) << "sample " << i;
        }
    }
}

TEST(SampleCodec, EncodersRoundHalfwayToEvenAndClamp) {
    struct Case {
        SampleEncoding encoding;
        double value;
        std::vector<std::byte> bytes;
    };
    // At 1/32768 a step, 1.5 and 2.5 steps both round to 2 and -2.5 to -2 (FF FE); 1.0 clamps to
    // 32767, and -3.0 and NaN to -32768. Float32 keeps 2.0 as it is.
    const Case cases[] = {
        {SampleEncoding::Signed16, 1.5 / 32768, Stored({0x02, 0x00})},
        {SampleEncoding::Signed16, 2.5 / 32768, Stored({0x02, 0x00})},
        {SampleEncoding::Signed16, -2.5 / 32768, Stored({0xFE, 0xFF})},
        {SampleEncoding::Signed16, 1.0, Stored({0xFF, 0x7F})},
        {SampleEncoding::Signed16, -3.0, Stored({0x00, 0x80})},
        {SampleEncoding::Signed16, std::numeric_limits<double>::quiet_NaN(), Stored({0x00, 0x80})},
        {SampleEncoding::Unsigned8, 0.0, Stored({0x80})},
        {SampleEncoding::Unsigned8, 2.0, Stored({0xFF})},
        {SampleEncoding::Signed24, 0.5, Stored({0x00, 0x00, 0x40})},
        {SampleEncoding::Signed32, 1.0, Stored({0xFF, 0xFF, 0xFF, 0x7F})},
        {SampleEncoding::Float32, 2.0, Stored({0x00, 0x00, 0x00, 0x40})},
        {SampleEncoding::Alaw, 1.0, Stored({0xAA})},
        {SampleEncoding::Ulaw, -1.0, Stored({0x00})},
        {SampleEncoding::Ulaw, 0.0, Stored({0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SampleEncodingName(c.encoding)) + " " + std::to_string(c.value));
        std::vector<std::byte> out(c.bytes.size());
        EncodeSamples(c.encoding, &c.value, 1, out.data());
        EXPECT_EQ(out, c.bytes);
    }
    // With 1.0 as the second argument, ties go to the even integer (0.5 to 0, 1.5 to 2, -0.5 to
    // 0), and values past the last two arguments, infinity included, stop at them.
    EXPECT_EQ(RoundClamped(0.5, 1.0, -10, 10), 0);
    EXPECT_EQ(RoundClamped(1.5, 1.0, -10, 10), 2);
    EXPECT_EQ(RoundClamped(-0.5, 1.0, -10, 10), 0);
    EXPECT_EQ(RoundClamped(11.0, 1.0, -10, 10), 10);
    EXPECT_EQ(RoundClamped(-std::numeric_limits<double>::infinity(), 1.0, -10, 10), -10);
}

TEST(SampleCodec, G711CodesAgreeWithTheirLinearValues) {
    // A-law gives back each of the 256 codes; u-law gives back all but 0x7F, which the round-trip
    // test shows is encoded again as 0xFF.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto c = static_cast<std::uint8_t>(code);
        EXPECT_EQ(LinearToAlaw(AlawToLinear(c)), c);
        if (code != 0x7F) {
            EXPECT_EQ(LinearToUlaw(UlawToLinear(c)), c);
        }
    }
}

}  // namespace
}  // namespace tessaloom
