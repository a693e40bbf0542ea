/*
 * Converts between stored little-endian samples of each SampleEncoding and doubles that are
 * fractions of full scale, both ways. DecodeSample is the plain one-sample reader built on
 * LittleEndianBits and SignedValue; DecodeSamples reads whole blocks with fixed shifts, a plain
 * memcpy for doubles on little-endian hosts, and, for G.711, a table of AlawToLinear and
 * UlawToLinear results divided by 32768, so both readers give the same values. EncodeSamples goes
 * the other way: integer and G.711 encodings pass through RoundClamped, G.711 by way of a 16-bit
 * linear value, and floats are stored bit for bit. The only shared state is that G.711 table,
 * built once on first use.
 */
#include "engine/sample_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace tessaloom {
namespace {

// Widened to unsigned so that the block decoder's shifts, up to 24 bits, are done in unsigned
// arithmetic and a top byte of 0xFF does not overflow an int.
unsigned Byte(const std::byte* bytes, std::size_t at) {
    return static_cast<unsigned>(bytes[at]);
}

// The stored bits of a little-endian field of `width` bytes.
std::uint64_t LittleEndianBits(const std::byte* bytes, int width) {
    // Byte k lands at bits 8k and up, the first byte lowest: bytes 0x34 0x12 give 0x1234. Width is
    // at most 8.
    std::uint64_t bits = 0;
    for (int k = 0; k < width; ++k) {
        bits |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
    }
    return bits;
}

// A `width`-byte two's complement integer.
std::int64_t SignedValue(const std::byte* bytes, int width) {
    const std::uint64_t bits = LittleEndianBits(bytes, width);
    // The top stored bit. For width 3 it is 0x800000, so stored bits 0xFFFFFF read as 16777215 −
    // 16777216 = −1.
    const std::uint64_t signBit = std::uint64_t{1} << (8 * width - 1);
    return bits & signBit ? static_cast<std::int64_t>(bits) - static_cast<std::int64_t>(2 * signBit)
                          : static_cast<std::int64_t>(bits);
}

// Each G.711 code's linear value, looked up by the block decoder.
struct G711Tables {
    // Indexed by the code byte itself, so the block decoder needs one lookup per sample.
    std::array<double, 256> alaw{};
    std::array<double, 256> ulaw{};
    G711Tables() {
        for (int code = 0; code < 256; ++code) {
            alaw[code] = AlawToLinear(static_cast<std::uint8_t>(code)) / 32768.0;
            ulaw[code] = UlawToLinear(static_cast<std::uint8_t>(code)) / 32768.0;
        }
    }
};
const G711Tables& Tables() {
    // Built on the first call and kept for the rest of the run.
    static const G711Tables tables;
    return tables;
}

// Stores the low `bytes` bytes of `bits`, the lowest first, and drops the rest. A negative value
// cast to uint64 therefore stores its two's complement: −1 in 2 bytes is FF FF.
void PutLe(std::byte* at, std::uint64_t bits, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        at[k] = static_cast<std::byte>(bits >> (8 * k));
    }
}

void PutLe32(std::byte* at, std::uint32_t bits) {
    // On a little-endian host the value's own bytes are already in file order, so one copy does
    // what PutLe does.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &bits, sizeof bits);
    } else {
        PutLe(at, bits, 4);
    }
}

}  // namespace

const char* SampleEncodingName(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            return "8-bit";
        case SampleEncoding::Signed16:
            return "16-bit";
        case SampleEncoding::Signed24:
            return "24-bit";
        case SampleEncoding::Signed32:
            return "32-bit";
        case SampleEncoding::Float32:
            return "32-bit float";
        case SampleEncoding::Float64:
            return "64-bit float";
        case SampleEncoding::Alaw:
            return "A-law";
        case SampleEncoding::Ulaw:
            return "u-law";
        case SampleEncoding::Unsupported:
            break;
    }
    // Reached for Unsupported, or for a value that matches no enumerator.
    return "";
}

int BytesPerSample(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
        case SampleEncoding::Alaw:
        case SampleEncoding::Ulaw:
            return 1;
        case SampleEncoding::Signed16:
            return 2;
        case SampleEncoding::Signed24:
            return 3;
        case SampleEncoding::Signed32:
        case SampleEncoding::Float32:
            return 4;
        case SampleEncoding::Float64:
            return 8;
        case SampleEncoding::Unsupported:
            break;
    }
    return 0;
}

// Floats, G.711 and Unsupported all fall to the default and give false.
bool DecodesExactly(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
        case SampleEncoding::Signed16:
        case SampleEncoding::Signed24:
        case SampleEncoding::Signed32:
            return true;
        default:
            return false;
    }
}

// G.711 A-law: the code's even bits inverted, then a 3-bit segment and a 4-bit step; the sign
// bit set for positive values.
std::int16_t AlawToLinear(std::uint8_t code) {
    const int bits = code ^ 0x55;
    // Bits 4 to 6 of the inverted code choose the segment, and bits 0 to 3 the step within it.
    const int segment = (bits & 0x70) >> 4;
    int magnitude = (bits & 0x0F) << 4;
    // Segment 0 is linear with no leading bit: a step of 16 plus half a step, 8.
    if (segment == 0) {
        magnitude += 8;
    } else {
        // Adds the segment's leading bit (0x100) and half a step (8), then doubles once per
        // segment above 1. For code 0xAA: bits 0xFF, segment 7, (0xF0 + 0x108) << 6 = 32256.
        magnitude = (magnitude + 0x108) << (segment - 1);
    }
    return static_cast<std::int16_t>(bits & 0x80 ? magnitude : -magnitude);
}

// G.711 u-law: the code inverted, then a 3-bit segment and a 4-bit step over a bias of 0x84;
// the sign bit set for negative values.
std::int16_t UlawToLinear(std::uint8_t code) {
    // Code 0x80 gives bits 0x7F: ((15 << 3) + 0x84) << 7 = 32256, minus the bias gives 32124. Code
    // 0xFF gives 0x84 − 0x84 = 0.
    const int bits = ~code & 0xFF;
    const int magnitude = (((bits & 0x0F) << 3) + 0x84) << ((bits & 0x70) >> 4);
    return static_cast<std::int16_t>(bits & 0x80 ? 0x84 - magnitude : magnitude - 0x84);
}

std::uint8_t LinearToUlaw(int sample) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int sign = sample < 0 ? 0x80 : 0;
    // The bias is added after clipping, so the magnitude is at most 32635 + 132 = 32767, which
    // fits in bits 0 to 14.
    int magnitude = std::min(sample < 0 ? -sample : sample, kClip) + kBias;
    int exponent = 7;
    // The exponent is the place of the highest set bit from bit 14 down to bit 7, less 7, and it
    // stops at 0. For sample 0 the magnitude is 132 (bit 7), so the exponent is 0 and the mantissa
    // is (132 >> 3) & 0x0F = 0, giving code 0xFF.
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) {
        --exponent;
    }
    int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    // The whole code is inverted, and the cast keeps its low 8 bits.
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

std::uint8_t LinearToAlaw(int sample) {
    // The shift keeps the sign, so negative samples stay negative here.
    int value = sample >> 3;  // 13 bits
    int mask = 0xD5;
    // A negative value becomes its ones' complement magnitude, so samples −1 to −8 give 0. The
    // mask with the sign bit clear marks it negative.
    if (value < 0) {
        mask = 0x55;
        value = -value - 1;
    }
    static constexpr int kSegmentEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int segment = 0;
    // The first segment whose upper end holds the value. A 16-bit sample never goes past 0xFFF
    // (32767 >> 3 = 4095).
    while (segment < 8 && value > kSegmentEnds[segment]) {
        ++segment;
    }
    // Only a sample beyond the 16-bit range gets here; it is stored as the largest code of its
    // sign.
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    // Segments 0 and 1 share one step size. Sample 32767 gives value 4095, segment 7, step (4095
    // >> 7) & 0x0F = 15, code 0x7F ^ 0xD5 = 0xAA, which decodes to 32256.
    int code = segment << 4 | ((segment < 2 ? value >> 1 : value >> segment) & 0x0F);
    return static_cast<std::uint8_t>(code ^ mask);
}

double DecodeSample(SampleEncoding encoding, const std::byte* bytes) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            // Code 128 is 0, code 0 is −1, and code 255 is 127/128.
            return (static_cast<int>(bytes[0]) - 128) / 128.0;
        case SampleEncoding::Signed16:
            return static_cast<double>(SignedValue(bytes, 2)) / 32768.0;
        case SampleEncoding::Signed24:
            return static_cast<double>(SignedValue(bytes, 3)) / 8388608.0;
        case SampleEncoding::Signed32:
            return static_cast<double>(SignedValue(bytes, 4)) / 2147483648.0;
        case SampleEncoding::Float32:
            return std::bit_cast<float>(static_cast<std::uint32_t>(LittleEndianBits(bytes, 4)));
        case SampleEncoding::Float64:
            return std::bit_cast<double>(LittleEndianBits(bytes, 8));
        case SampleEncoding::Alaw:
            return AlawToLinear(static_cast<std::uint8_t>(bytes[0])) / 32768.0;
        case SampleEncoding::Ulaw:
            return UlawToLinear(static_cast<std::uint8_t>(bytes[0])) / 32768.0;
        case SampleEncoding::Unsupported:
            break;
    }
    return 0.0;
}

// Each integer times a power of two (exact in a double): the same values as dividing.
void DecodeSamples(SampleEncoding encoding, const std::byte* in, std::size_t count, double* out) {
    constexpr bool kLittle = std::endian::native == std::endian::little;
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            for (std::size_t i = 0; i < count; ++i) {
                // 1.0/128 is a power of two, so multiplying gives the same bits as the reference
                // decoder's division.
                out[i] = (static_cast<int>(Byte(in, i)) - 128) * (1.0 / 128);
            }
            break;
        case SampleEncoding::Signed16:
            for (std::size_t i = 0; i < count; ++i) {
                const auto bits =
                    static_cast<std::uint16_t>(Byte(in, 2 * i) | Byte(in, 2 * i + 1) << 8);
                out[i] = static_cast<std::int16_t>(bits) * (1.0 / 32768);
            }
            break;
        case SampleEncoding::Signed24:
            // The three bytes at the top of a 32-bit word, shifted down with their sign.
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t bits =
                    Byte(in, 3 * i) << 8 | Byte(in, 3 * i + 1) << 16 | Byte(in, 3 * i + 2) << 24;
                // The arithmetic shift of a signed 32-bit value copies the sign down. Bytes FF FF
                // FF give 0xFFFFFF00, which is −256, and −256 >> 8 is −1.
                out[i] = (static_cast<std::int32_t>(bits) >> 8) * (1.0 / 8388608);
            }
            break;
        case SampleEncoding::Signed32:
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t bits = Byte(in, 4 * i) | Byte(in, 4 * i + 1) << 8 |
                                           Byte(in, 4 * i + 2) << 16 | Byte(in, 4 * i + 3) << 24;
                out[i] = static_cast<std::int32_t>(bits) * (1.0 / 2147483648.0);
            }
            break;
        case SampleEncoding::Float32:
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, in + 4 * i, sizeof bits);
                // On a big-endian host the bytes copied above are replaced by the same bytes read
                // in little-endian order.
                if constexpr (!kLittle) {
                    bits = static_cast<std::uint32_t>(LittleEndianBits(in + 4 * i, 4));
                }
                out[i] = std::bit_cast<float>(bits);
            }
            break;
        case SampleEncoding::Float64:
            if constexpr (kLittle) {
                // The stored bytes are already a host double, so the block is copied as it is.
                std::memcpy(out, in, count * sizeof(double));
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = std::bit_cast<double>(LittleEndianBits(in + 8 * i, 8));
                }
            }
            break;
        case SampleEncoding::Alaw:
        case SampleEncoding::Ulaw: {
            const auto& table = encoding == SampleEncoding::Alaw ? Tables().alaw : Tables().ulaw;
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = table[Byte(in, i)];
            }
            break;
        }
        case SampleEncoding::Unsupported:
            break;
    }
}

bool SampleAtFullScale(SampleEncoding encoding, const std::byte* bytes) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            // 0 and 255 are the two extreme codes.
            return bytes[0] == std::byte{0} || bytes[0] == std::byte{0xFF};
        case SampleEncoding::Signed16:
        case SampleEncoding::Signed24:
        case SampleEncoding::Signed32: {
            const int width = BytesPerSample(encoding);
            const std::int64_t value = SignedValue(bytes, width);
            // For width 2 the extremes are 32767 and −32768.
            const std::int64_t high = (std::int64_t{1} << (8 * width - 1)) - 1;
            return value == -high - 1 || value == high;
        }
        case SampleEncoding::Float32:
        case SampleEncoding::Float64:
            // A NaN fails the test and counts as not at full scale; either infinity counts.
            return std::fabs(DecodeSample(encoding, bytes)) >= 1.0;
        case SampleEncoding::Alaw: {
            // The codes of the largest magnitude, either sign, differ only in the sign bit.
            const auto code = static_cast<std::uint8_t>(bytes[0]);
            // Code 0xAA decodes to 32256, the largest A-law magnitude.
            return std::abs(AlawToLinear(code)) == AlawToLinear(0xAA);
        }
        case SampleEncoding::Ulaw: {
            const auto code = static_cast<std::uint8_t>(bytes[0]);
            // Code 0x80 decodes to 32124, the largest u-law magnitude.
            return std::abs(UlawToLinear(code)) == UlawToLinear(0x80);
        }
        case SampleEncoding::Unsupported:
            break;
    }
    return false;
}

std::size_t SilenceNonFinite(double* samples, std::size_t count) {
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0;
            ++replaced;
        }
    }
    return replaced;
}

std::int64_t RoundClamped(double value, double scale, std::int64_t low, std::int64_t high) {
    const double scaled = value * scale;
    // Every comparison with NaN is false, so NaN takes this branch as well.
    if (!(scaled >= static_cast<double>(low))) {  // also NaN
        return low;
    }
    if (scaled >= static_cast<double>(high)) {
        return high;
    }
    // Adding and taking away 1.5 × 2^52 leaves the nearest integer, halfway cases to even (the
    // default rounding), for magnitudes below 2^51: the same as nearbyint, without a call.
    constexpr double kRounder = 6755399441055744.0;
    // The clamps keep the magnitude under 2^51 for the bounds used in this file (at most 2^31):
    // 2.5 gives 2, and 3.5 gives 4.
    return static_cast<std::int64_t>((scaled + kRounder) - kRounder);
}

void EncodeSamples(SampleEncoding encoding, const double* samples, std::size_t count,
                   std::byte* out) {
    switch (encoding) {
        case SampleEncoding::Unsigned8:
            for (std::size_t i = 0; i < count; ++i) {
                // −1.0 rounds to −128 and is stored as 0; 1.0 is clamped to 127 and stored as 255.
                out[i] = static_cast<std::byte>(RoundClamped(samples[i], 128.0, -128, 127) + 128);
            }
            break;
        case SampleEncoding::Signed16:
            for (std::size_t i = 0; i < count; ++i) {
                PutLe(out + 2 * i,
                      static_cast<std::uint64_t>(RoundClamped(samples[i], 32768.0, -32768, 32767)),
                      2);
            }
            break;
        case SampleEncoding::Signed24:
            // Four bytes stored at once, the fourth overwritten by the next sample; the last
            // sample as its three.
            for (std::size_t i = 0; i < count; ++i) {
                const auto bits = static_cast<std::uint64_t>(
                    RoundClamped(samples[i], 8388608.0, -8388608, 8388607));
                if (i + 1 < count) {
                    // Writes one byte past this sample, into the next sample's first byte, which
                    // that sample then overwrites.
                    PutLe32(out + 3 * i, static_cast<std::uint32_t>(bits));
                } else {
                    // Three bytes only, so nothing is written past out + 3 × count.
                    PutLe(out + 3 * i, bits, 3);
                }
            }
            break;
        case SampleEncoding::Signed32:
            for (std::size_t i = 0; i < count; ++i) {
                PutLe(out + 4 * i,
                      static_cast<std::uint64_t>(
                          RoundClamped(samples[i], 2147483648.0, -2147483648LL, 2147483647LL)),
                      4);
            }
            break;
        case SampleEncoding::Float32:
            for (std::size_t i = 0; i < count; ++i) {
                // The narrowing follows the float conversion's rounding, so a double too large for
                // a float becomes an infinity and a NaN stays a NaN.
                PutLe(out + 4 * i, std::bit_cast<std::uint32_t>(static_cast<float>(samples[i])), 4);
            }
            break;
        case SampleEncoding::Float64:
            for (std::size_t i = 0; i < count; ++i) {
                PutLe(out + 8 * i, std::bit_cast<std::uint64_t>(samples[i]), 8);
            }
            break;
        case SampleEncoding::Ulaw:
            for (std::size_t i = 0; i < count; ++i) {
                // Rounded to a 16-bit linear value first, then coded, so 1.0 is clamped to 32767.
                out[i] = static_cast<std::byte>(LinearToUlaw(
                    static_cast<int>(RoundClamped(samples[i], 32768.0, -32768, 32767))));
            }
            break;
        case SampleEncoding::Alaw:
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = static_cast<std::byte>(LinearToAlaw(
                    static_cast<int>(RoundClamped(samples[i], 32768.0, -32768, 32767))));
            }
            break;
        case SampleEncoding::Unsupported:
            break;
    }
}

}  // namespace tessaloom
