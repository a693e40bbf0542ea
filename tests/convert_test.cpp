// The converted mix: pairs of differing sample formats, channel counts and rates, checked
// against a mix computed here in double precision from the values the inputs were built from.
#include "engine/convert.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "mix_recorder.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::MixRecorder;
using testing::Put16;
using testing::Put32;
using testing::PutText;
using testing::ReadAll;
using testing::TempFolder;
using testing::WavBuilder;

// Sample encodings of the files built here.
enum class Kind { U8, S16, S24, S32, F32, F64, Ulaw, Alaw };

// Bytes one sample takes in a file of that kind; every 8-bit and companded kind takes one, so a
// frame of c channels takes c * BytesOf(kind) bytes, the block size FormatBody writes.
int BytesOf(Kind kind) {
    switch (kind) {
        case Kind::U8:
        case Kind::Ulaw:
        case Kind::Alaw:
            return 1;
        case Kind::S16:
            return 2;
        case Kind::S24:
            return 3;
        case Kind::S32:
        case Kind::F32:
            return 4;
        case Kind::F64:
            return 8;
    }
    // Reached only for a value outside the enum, since the switch covers each of its eight kinds.
    return 0;
}

// G.711 decoding, written from the standard's tables.
int UlawToLinear(std::uint8_t code) {
    // The code byte is stored inverted; after the flip, bit 7 is the sign, bits 4-6 the exponent
    // and bits 0-3 the mantissa. Example: 0xFF becomes 0x00, exponent 0, magnitude (0 + 0x84) -
    // 0x84 = 0.
    code = static_cast<std::uint8_t>(~code);
    int exponent = (code >> 4) & 7;
    // The bias 0x84 is added before shifting by the exponent and removed after, so the steps
    // double in size from one segment to the next.
    int magnitude = (((code & 0x0F) << 3) + 0x84) << exponent;
    magnitude -= 0x84;
    return (code & 0x80) ? -magnitude : magnitude;
}
int AlawToLinear(std::uint8_t code) {
    // Alternate bits are inverted by XOR with 0x55. Example: 0xD5 becomes 0x80, so segment 0 gives
    // value 8, and the set top bit keeps it positive, the reverse of the mu-law sign.
    code ^= 0x55;
    int value = (code & 0x0F) << 4;
    int segment = (code & 0x70) >> 4;
    if (segment == 0) {
        value += 8;
    } else {
        value = (value + 0x108) << (segment - 1);
    }
    return (code & 0x80) ? value : -value;
}

// The sample at `at` as a fraction of full scale (float samples as stored).
double Decode(Kind kind, const std::uint8_t* at) {
    // Assembles the first `bytes` bytes at `at` as a little-endian unsigned integer.
    auto le = [&](int bytes) {
        std::uint64_t bits = 0;
        for (int k = 0; k < bytes; ++k) {
            bits |= static_cast<std::uint64_t>(at[k]) << (8 * k);
        }
        return bits;
    };
    // Sign-extends by flipping the top bit and subtracting it, then divides by it. Example with
    // two bytes: 0xFFFF becomes 0x7FFF - 0x8000 = -1, so -1/32768; 0x8000 becomes 0 - 0x8000,
    // exactly -1.0.
    auto signedOf = [&](int bytes) {
        std::uint64_t bits = le(bytes);
        std::uint64_t sign = 1ull << (8 * bytes - 1);
        return static_cast<double>(static_cast<std::int64_t>(bits ^ sign) -
                                   static_cast<std::int64_t>(sign)) /
               static_cast<double>(sign);
    };
    switch (kind) {
        case Kind::U8:
            // Unsigned 8-bit samples centre on 128: 0 decodes to -1.0 and 255 to 127/128.
            return (at[0] - 128) / 128.0;
        case Kind::S16:
            return signedOf(2);
        case Kind::S24:
            return signedOf(3);
        case Kind::S32:
            return signedOf(4);
        case Kind::F32:
            // Float kinds return the stored value itself, not a fraction of an integer scale.
            return std::bit_cast<float>(static_cast<std::uint32_t>(le(4)));
        case Kind::F64:
            return std::bit_cast<double>(le(8));
        case Kind::Ulaw:
            return UlawToLinear(at[0]) / 32768.0;
        case Kind::Alaw:
            return AlawToLinear(at[0]) / 32768.0;
    }
    return 0;
}

// Random sample bytes of `count` samples, and the values they hold.
struct Samples {
    Bytes bytes;
    std::vector<double> values;
};
// The seed is spread by a multiply-add, then each sample byte takes the top byte of a linear
// congruential step, so one seed always yields the same samples. Values are read back through
// Decode rather than kept from generation, so the expected mix sees exactly what was stored, float
// rounding included.
Samples RandomSamples(Kind kind, std::size_t count, int seed) {
    Samples samples;
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 12345u;
    const int width = BytesOf(kind);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t sample[8] = {};
        for (int k = 0; k < width; ++k) {
            state = state * 1664525u + 1013904223u;
            sample[k] = static_cast<std::uint8_t>(state >> 24);
        }
        // Random bytes can form any float, non-finite ones included, so float kinds overwrite them
        // from a fresh step scaled into [-1, 1); doubles are further scaled by 0.999.
        if (kind == Kind::F32) {
            state = state * 1664525u + 1013904223u;
            float value = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
            std::memcpy(sample, &value, 4);
        } else if (kind == Kind::F64) {
            state = state * 1664525u + 1013904223u;
            double value = static_cast<std::int32_t>(state) / 2147483648.0 * 0.999;
            std::memcpy(sample, &value, 8);
        }
        // Only `width` bytes are kept, so the zeroed rest of the 8-byte buffer never reaches the
        // file.
        samples.bytes.insert(samples.bytes.end(), sample, sample + width);
        samples.values.push_back(Decode(kind, sample));
    }
    return samples;
}

// Containers of the files built here.
enum class Container { Riff, Extensible, Rf64 };

// WAVE format tag for each kind: both float kinds share one tag, and every integer PCM kind falls
// to the default.
std::uint16_t FormatCode(Kind kind) {
    switch (kind) {
        case Kind::F32:
        case Kind::F64:
            return 3;
        case Kind::Alaw:
            return 6;
        case Kind::Ulaw:
            return 7;
        default:
            return 1;
    }
}

// Byte rate and block align come from the width: S24 stereo at 44100 Hz gives 44100 * 2 * 3 =
// 264600 bytes a second and 6 bytes a frame.
Bytes FormatBody(Kind kind, int channels, int rate, Container container) {
    Bytes body;
    const int width = BytesOf(kind);
    Put16(body, container == Container::Extensible ? 0xFFFE : FormatCode(kind));
    Put16(body, static_cast<std::uint16_t>(channels));
    Put32(body, static_cast<std::uint32_t>(rate));
    Put32(body, static_cast<std::uint32_t>(rate * channels * width));
    Put16(body, static_cast<std::uint16_t>(channels * width));
    Put16(body, static_cast<std::uint16_t>(8 * width));
    // The extensible form writes the tag 0xFFFE in place of the real code and appends 22 more
    // bytes: valid bits, a zero channel mask, then a 16-byte subformat identifier whose first two
    // bytes carry the real format code.
    if (container == Container::Extensible) {
        Put16(body, 22);
        Put16(body, static_cast<std::uint16_t>(8 * width));
        Put32(body, 0);  // no speaker positions
        Put16(body, FormatCode(kind));
        const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        body.insert(body.end(), guidTail, guidTail + 14);
    }
    return body;
}

// A file of the given samples with a LIST chunk after them, so that the tail shows.
struct Built {
    Bytes bytes;
    std::size_t dataStart = 0;
    std::vector<double> values;
};
// Two layouts come out: RF64 with ds64, fmt and data only, or a RIFF file from WavBuilder with
// fmt, an optional fact chunk, data and a LIST chunk. dataStart records where the sample bytes
// begin, so the test can compare everything around them byte for byte.
Built BuildSound(Kind kind, int channels, int rate, std::size_t frames, int seed,
                 Container container = Container::Riff) {
    Samples samples = RandomSamples(kind, frames * static_cast<std::size_t>(channels), seed);
    Bytes tail;
    // The LIST body is an INFO list holding one ICMT subchunk of six bytes: five letters and a
    // terminating zero.
    PutText(tail, "INFOICMT");
    Put32(tail, 6);
    PutText(tail, "tail!");
    tail.push_back(0);
    Built built;
    built.values = samples.values;
    if (container == Container::Rf64) {
        Bytes& b = built.bytes;
        const std::uint64_t dataBytes = samples.bytes.size();
        PutText(b, "RF64");
        // In RF64 the 32-bit RIFF and data sizes are set to 0xFFFFFFFF and the real 64-bit sizes
        // sit in the ds64 chunk, whose 28-byte body holds the RIFF size, data size, frame count
        // and a zero table length.
        Put32(b, 0xFFFFFFFF);
        PutText(b, "WAVE");
        PutText(b, "ds64");
        Put32(b, 28);
        // Counts every byte after the RIFF size field: 4 for WAVE, 8 + 28 for ds64, 8 + 16 for
        // fmt, 8 for the data header, then the samples and a pad byte when their count is odd.
        // Example: 1001 sample bytes give 4 + 36 + 24 + 8 + 1001 + 1 = 1074.
        const std::uint64_t riffBytes = 4 + 36 + 24 + 8 + dataBytes + (dataBytes & 1);
        Put32(b, static_cast<std::uint32_t>(riffBytes));
        Put32(b, static_cast<std::uint32_t>(riffBytes >> 32));
        Put32(b, static_cast<std::uint32_t>(dataBytes));
        Put32(b, static_cast<std::uint32_t>(dataBytes >> 32));
        Put32(b, static_cast<std::uint32_t>(frames));
        Put32(b, 0);
        Put32(b, 0);
        PutText(b, "fmt ");
        Put32(b, 16);
        // The plain 16-byte fmt body is written here whatever the kind, since this branch has no
        // extensible form.
        Bytes body = FormatBody(kind, channels, rate, Container::Riff);
        b.insert(b.end(), body.begin(), body.end());
        PutText(b, "data");
        Put32(b, 0xFFFFFFFF);
        built.dataStart = b.size();
        b.insert(b.end(), samples.bytes.begin(), samples.bytes.end());
        // Chunks start on even offsets, so an odd data size is followed by one zero byte that is
        // not a sample.
        if (dataBytes & 1) {
            b.push_back(0);
        }
        return built;
    }
    WavBuilder builder;
    builder.chunk("fmt ", FormatBody(kind, channels, rate, container));
    // A fact chunk holding the frame count goes only into files of float and companded kinds,
    // never integer PCM.
    if (kind != Kind::S16 && kind != Kind::U8 && kind != Kind::S24 && kind != Kind::S32) {
        Bytes fact;
        Put32(fact, static_cast<std::uint32_t>(frames));
        builder.chunk("fact", fact);
    }
    builder.data(samples.bytes).chunk("LIST", tail);
    built.bytes = builder.bytes();
    // The data chunk's body: find it by its tag ahead of the samples.
    for (std::size_t at = 12; at + 8 <= built.bytes.size();) {
        // The scan starts past the 12-byte RIFF header and hops by 8 plus each little-endian chunk
        // size plus a pad byte for odd sizes; if no data tag is found, dataStart stays 0.
        std::uint32_t size = built.bytes[at + 4] | built.bytes[at + 5] << 8 |
                             built.bytes[at + 6] << 16 | built.bytes[at + 7] << 24;
        if (std::memcmp(&built.bytes[at], "data", 4) == 0) {
            built.dataStart = at + 8;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return built;
}

// Channel rule of the converted mix, written out here on its own.
std::vector<double> MapFrame(const double* in, int from, int to) {
    // Mono input is copied to every output channel. Fewer output channels average inputs c, c +
    // to, c + 2*to and so on: six into two gives out[0] = (in0 + in2 + in4) / 3 and out[1] = (in1
    // + in3 + in5) / 3, six into one averages all six. More output channels copy the first `from`
    // and leave the rest at zero.
    std::vector<double> out(static_cast<std::size_t>(to), 0.0);
    for (int c = 0; c < to; ++c) {
        if (from == 1) {
            out[c] = in[0];
        } else if (from > to) {
            double sum = 0;
            int n = 0;
            for (int j = c; j < from; j += to, ++n) {
                sum += in[j];
            }
            out[c] = sum / n;
        } else if (c < from) {
            out[c] = in[c];
        }
    }
    return out;
}

// Largest difference allowed between a decoded output sample and the exact mix.
double Tolerance(Kind kind, double expected) {
    // Integer kinds allow half a quantisation step plus slack for rounding, 0.5 / 32768 for S16;
    // F32 allows a relative error near float precision, F64 a fixed tiny bound.
    switch (kind) {
        case Kind::U8:
            return 0.5 / 128 + 1e-12;
        case Kind::S16:
            return 0.5 / 32768 + 1e-12;
        case Kind::S24:
            return 0.5 / 8388608 + 1e-12;
        case Kind::S32:
            return 0.5 / 2147483648.0 + 1e-12;
        case Kind::F32:
            return std::abs(expected) * 1e-7 + 1e-30;
        case Kind::F64:
            return 1e-15;
        case Kind::Ulaw:
        case Kind::Alaw:
            // One step of the logarithmic code: 1/16 of the magnitude, at least 16/32768.
            return std::abs(expected) / 16 + 16.0 / 32768;
    }
    return 0;
}

struct Side {
    Kind kind;
    int channels;
    int rate;
    std::size_t frames;
    Container container = Container::Riff;
};

struct PairCase {
    const char* name;
    Side first;
    Side second;
    int model;  // whose format and length the output takes
};

// Each PairCase builds its two files from seeds 1 and 2, so the samples differ even when both
// sides share a kind.
class ConvertedPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(ConvertedPair, TakesTheLongerFormatAndMixesEverySampleAtHalfLevel) {
    const PairCase& c = GetParam();
    TempFolder folder;
    Built built[2] = {BuildSound(c.first.kind, c.first.channels, c.first.rate, c.first.frames, 1,
                                 c.first.container),
                      BuildSound(c.second.kind, c.second.channels, c.second.rate, c.second.frames,
                                 2, c.second.container)};
    const std::string first = folder.write("first.wav", built[0].bytes);
    const std::string second = folder.write("second.wav", built[1].bytes);
    const std::string merged = folder.file("merged.wav");

    MixRecorder recorder;
    MixResult result = MergeConverted(first, second, merged, recorder.events());
    // Every later check reads the merged file, so a failed write ends the test here; progress must
    // end at 100.
    ASSERT_TRUE(result.written);
    EXPECT_TRUE(recorder.failures.empty());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back(), 100);

    const Side& model = c.model == 0 ? c.first : c.second;
    const Side& other = c.model == 0 ? c.second : c.first;
    const Built& modelBuilt = built[c.model];
    const Built& otherBuilt = built[1 - c.model];
    Bytes out = ReadAll(merged);
    // Same length, same bytes outside the samples.
    ASSERT_EQ(out.size(), modelBuilt.bytes.size());
    const std::size_t dataBytes =
        model.frames * static_cast<std::size_t>(model.channels * BytesOf(model.kind));
    const std::size_t start = modelBuilt.dataStart;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start),
                           modelBuilt.bytes.begin()));
    EXPECT_TRUE(
        std::equal(out.begin() + static_cast<std::ptrdiff_t>(start + dataBytes), out.end(),
                   modelBuilt.bytes.begin() + static_cast<std::ptrdiff_t>(start + dataBytes)));

    // MapFrame does no resampling, so frame f of one side is paired with frame f of the other only
    // when the rates agree.
    ASSERT_EQ(model.rate, other.rate) << "this table holds pairs of one rate";
    int wrong = 0;
    for (std::size_t f = 0; f < model.frames; ++f) {
        std::vector<double> otherFrame(static_cast<std::size_t>(model.channels), 0.0);
        // Past the end of the other file its part is silence, so those output samples hold half
        // the model's value.
        if (f < other.frames) {
            otherFrame =
                MapFrame(&otherBuilt.values[f * other.channels], other.channels, model.channels);
        }
        for (int ch = 0; ch < model.channels; ++ch) {
            const std::size_t i = f * model.channels + ch;
            const double expected = 0.5 * modelBuilt.values[i] + 0.5 * otherFrame[ch];
            const double got = Decode(model.kind, &out[start + i * BytesOf(model.kind)]);
            // The counter rises only for a sample out of bounds; the first four are reported with
            // their place, and every one is counted for the check below.
            if (std::abs(got - expected) > Tolerance(model.kind, expected) && ++wrong < 5) {
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << got << " instead of "
                              << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Each case names its model by side index, and its name becomes the test's suffix.
// odd_data_size_u8 gives 1001 one-byte samples, so its data chunk carries a pad byte;
// six_channels_into_mono averages six channels into one.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConvertedPair,
    ::testing::Values(
        PairCase{"u8_with_s16", {Kind::U8, 1, 8000, 3000}, {Kind::S16, 1, 8000, 1000}, 0},
        PairCase{"s24_stereo_with_s16_mono",
                 {Kind::S24, 2, 44100, 2000},
                 {Kind::S16, 1, 44100, 1500},
                 0},
        PairCase{"s16_mono_with_longer_s24_stereo",
                 {Kind::S16, 1, 44100, 1500},
                 {Kind::S24, 2, 44100, 2000},
                 1},
        PairCase{"s32_with_float", {Kind::S32, 2, 48000, 1200}, {Kind::F32, 2, 48000, 1300}, 1},
        PairCase{"float_mono_with_s24_stereo",
                 {Kind::F32, 1, 22050, 900},
                 {Kind::S24, 2, 22050, 700},
                 0},
        PairCase{
            "six_channels_with_stereo", {Kind::S16, 6, 48000, 800}, {Kind::S24, 2, 48000, 500}, 0},
        PairCase{
            "stereo_with_six_channels", {Kind::S16, 2, 48000, 801}, {Kind::U8, 6, 48000, 300}, 0},
        PairCase{
            "six_channels_into_mono", {Kind::F32, 1, 96000, 700}, {Kind::S16, 6, 96000, 600}, 0},
        PairCase{"equal_lengths_take_the_first",
                 {Kind::S24, 1, 8000, 999},
                 {Kind::S16, 2, 8000, 999},
                 0},
        PairCase{"extensible_s24_with_s16",
                 {Kind::S24, 2, 48000, 1000, Container::Extensible},
                 {Kind::S16, 2, 48000, 900},
                 0},
        PairCase{"s16_with_extensible_float",
                 {Kind::S16, 2, 48000, 700},
                 {Kind::F32, 2, 48000, 900, Container::Extensible},
                 1},
        PairCase{"double_with_ulaw", {Kind::F64, 2, 8000, 1000}, {Kind::Ulaw, 1, 8000, 1000}, 0},
        PairCase{"ulaw_with_s16", {Kind::Ulaw, 1, 8000, 1200}, {Kind::S16, 1, 8000, 1000}, 0},
        PairCase{"alaw_with_s24", {Kind::Alaw, 1, 8000, 1200}, {Kind::S24, 1, 8000, 1000}, 0},
        PairCase{"rf64_s24_with_s16",
                 {Kind::S24, 2, 44100, 1000, Container::Rf64},
                 {Kind::S16, 2, 44100, 900},
                 0},
        PairCase{"s16_mono_with_rf64_float",
                 {Kind::S16, 1, 44100, 500},
                 {Kind::F32, 1, 44100, 901, Container::Rf64},
                 1},
        PairCase{"odd_data_size_u8", {Kind::U8, 1, 8000, 1001}, {Kind::S16, 1, 8000, 50}, 0}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaloom
