// The converted mix: pairs of differing sample formats, channel counts and rates, checked
// against a mix computed here in double precision from the values the inputs were built from.
#include "engine/convert.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "mix_recorder.h"
#include "sound_fixture.h"
#include "wav_fixture.h"

// The bytes this program's own code asks of operator new while counting is on (libsndfile and
// libsoxr allocate with malloc, and are not counted): the test of the workspace below.
namespace {
std::atomic<bool> gCountNew{false};
std::atomic<std::size_t> gNewBytes{0};
}  // namespace

void* operator new(std::size_t bytes) {
    if (gCountNew.load(std::memory_order_relaxed)) {
        gNewBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
    if (void* memory = std::malloc(bytes ? bytes : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
// GCC takes the free() of the replaced operator delete, once inlined, for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::MixRecorder;
using testing::OutcomeUnderFileSizeLimit;
using testing::Put16;
using testing::Put32;
using testing::PutText;
using testing::ReadAll;
using testing::ReadSound;
using testing::Sound;
using testing::TempFolder;
using testing::WavBuilder;
using testing::WriteSound;

// Sample encodings of the files built here.
enum class Kind { U8, S16, S24, S32, F32, F64, Ulaw, Alaw };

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
    return 0;
}

// G.711 decoding, written from the standard's tables.
int UlawToLinear(std::uint8_t code) {
    code = static_cast<std::uint8_t>(~code);
    int exponent = (code >> 4) & 7;
    int magnitude = (((code & 0x0F) << 3) + 0x84) << exponent;
    magnitude -= 0x84;
    return (code & 0x80) ? -magnitude : magnitude;
}
int AlawToLinear(std::uint8_t code) {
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
    auto le = [&](int bytes) {
        std::uint64_t bits = 0;
        for (int k = 0; k < bytes; ++k) {
            bits |= static_cast<std::uint64_t>(at[k]) << (8 * k);
        }
        return bits;
    };
    auto signedOf = [&](int bytes) {
        std::uint64_t bits = le(bytes);
        std::uint64_t sign = 1ull << (8 * bytes - 1);
        return static_cast<double>(static_cast<std::int64_t>(bits ^ sign) -
                                   static_cast<std::int64_t>(sign)) /
               static_cast<double>(sign);
    };
    switch (kind) {
        case Kind::U8:
            return (at[0] - 128) / 128.0;
        case Kind::S16:
            return signedOf(2);
        case Kind::S24:
            return signedOf(3);
        case Kind::S32:
            return signedOf(4);
        case Kind::F32:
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
        if (kind == Kind::F32) {
            state = state * 1664525u + 1013904223u;
            float value = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
            std::memcpy(sample, &value, 4);
        } else if (kind == Kind::F64) {
            state = state * 1664525u + 1013904223u;
            double value = static_cast<std::int32_t>(state) / 2147483648.0 * 0.999;
            std::memcpy(sample, &value, 8);
        }
        samples.bytes.insert(samples.bytes.end(), sample, sample + width);
        samples.values.push_back(Decode(kind, sample));
    }
    return samples;
}

// Containers of the files built here.
enum class Container { Riff, Extensible, Rf64 };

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

Bytes FormatBody(Kind kind, int channels, int rate, Container container) {
    Bytes body;
    const int width = BytesOf(kind);
    Put16(body, container == Container::Extensible ? 0xFFFE : FormatCode(kind));
    Put16(body, static_cast<std::uint16_t>(channels));
    Put32(body, static_cast<std::uint32_t>(rate));
    Put32(body, static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) *
                                           static_cast<std::uint64_t>(channels * width)));
    Put16(body, static_cast<std::uint16_t>(channels * width));
    Put16(body, static_cast<std::uint16_t>(8 * width));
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
Built BuildSound(Kind kind, int channels, int rate, std::size_t frames, int seed,
                 Container container = Container::Riff) {
    Samples samples = RandomSamples(kind, frames * static_cast<std::size_t>(channels), seed);
    Bytes tail;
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
        Put32(b, 0xFFFFFFFF);
        PutText(b, "WAVE");
        PutText(b, "ds64");
        Put32(b, 28);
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
        Bytes body = FormatBody(kind, channels, rate, Container::Riff);
        b.insert(b.end(), body.begin(), body.end());
        PutText(b, "data");
        Put32(b, 0xFFFFFFFF);
        built.dataStart = b.size();
        b.insert(b.end(), samples.bytes.begin(), samples.bytes.end());
        if (dataBytes & 1) {
            b.push_back(0);
        }
        return built;
    }
    WavBuilder builder;
    builder.chunk("fmt ", FormatBody(kind, channels, rate, container));
    if (kind != Kind::S16 && kind != Kind::U8 && kind != Kind::S24 && kind != Kind::S32) {
        Bytes fact;
        Put32(fact, static_cast<std::uint32_t>(frames));
        builder.chunk("fact", fact);
    }
    builder.data(samples.bytes).chunk("LIST", tail);
    built.bytes = builder.bytes();
    // The data chunk's body: find it by its tag ahead of the samples.
    for (std::size_t at = 12; at + 8 <= built.bytes.size();) {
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

    ASSERT_EQ(model.rate, other.rate) << "this table holds pairs of one rate";
    int wrong = 0;
    for (std::size_t f = 0; f < model.frames; ++f) {
        std::vector<double> otherFrame(static_cast<std::size_t>(model.channels), 0.0);
        if (f < other.frames) {
            otherFrame =
                MapFrame(&otherBuilt.values[f * other.channels], other.channels, model.channels);
        }
        for (int ch = 0; ch < model.channels; ++ch) {
            const std::size_t i = f * model.channels + ch;
            const double expected = 0.5 * modelBuilt.values[i] + 0.5 * otherFrame[ch];
            const double got = Decode(model.kind, &out[start + i * BytesOf(model.kind)]);
            if (std::abs(got - expected) > Tolerance(model.kind, expected) && ++wrong < 5) {
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << got << " instead of "
                              << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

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

// ---------------------------------------------------------------------------------------------
// Sines of known frequencies, written by libsndfile's own writer.

// `frames` frames of a sine of `hz` at `amplitude` in every one of `channels` channels (with
// the channel number shifting the phase, so that channels differ).
std::vector<double> Sine(double hz, double amplitude, int rate, std::size_t frames, int channels) {
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[f * channels + c] =
                amplitude *
                std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate + 0.5 * c);
        }
    }
    return samples;
}

struct ResampleCase {
    const char* name;
    int modelFormat, modelChannels, modelRate;
    int otherFormat, otherChannels, otherRate;
    double modelHz, otherHz;
};

class ResampledPair : public ::testing::TestWithParam<ResampleCase> {};

// The longer input is a sine at its own rate, the shorter one a sine at another rate: the
// output must hold both sines, each at half level, the shorter one only for its own duration,
// with little else (the signal-to-noise ratio against the exact sum of the two sines).
TEST_P(ResampledPair, HoldsBothSinesAtHalfLevel) {
    const ResampleCase& c = GetParam();
    TempFolder folder;
    const double modelSeconds = 1.0;
    const double otherSeconds = 0.6;
    const auto modelFrames = static_cast<std::size_t>(modelSeconds * c.modelRate);
    const auto otherFrames = static_cast<std::size_t>(otherSeconds * c.otherRate);
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    WriteSound(first, c.otherFormat, c.otherChannels, c.otherRate,
               Sine(c.otherHz, 0.8, c.otherRate, otherFrames, 1 == c.otherChannels ? 1 : 1));
    if (c.otherChannels > 1) {  // every channel the same sine: any channel rule keeps it
        std::vector<double> mono = Sine(c.otherHz, 0.8, c.otherRate, otherFrames, 1);
        std::vector<double> many(otherFrames * c.otherChannels);
        for (std::size_t f = 0; f < otherFrames; ++f) {
            std::fill_n(&many[f * c.otherChannels], c.otherChannels, mono[f]);
        }
        WriteSound(first, c.otherFormat, c.otherChannels, c.otherRate, many);
    }
    WriteSound(second, c.modelFormat, c.modelChannels, c.modelRate,
               Sine(c.modelHz, 0.8, c.modelRate, modelFrames, c.modelChannels));
    const std::string merged = folder.file("merged.wav");

    MixRecorder recorder;
    ASSERT_TRUE(MergeConverted(first, second, merged, recorder.events()).written);
    EXPECT_TRUE(recorder.failures.empty());

    Sound out = ReadSound(merged);
    EXPECT_EQ(out.info.format, c.modelFormat);
    EXPECT_EQ(out.info.samplerate, c.modelRate);
    EXPECT_EQ(out.info.channels, c.modelChannels);
    ASSERT_EQ(out.info.frames, static_cast<sf_count_t>(modelFrames));

    std::vector<double> model = Sine(c.modelHz, 0.8, c.modelRate, modelFrames, c.modelChannels);
    std::vector<double> other = Sine(c.otherHz, 0.8, c.modelRate, modelFrames, 1);
    // Away from the shorter input's start and end, where the resampler's filter rings.
    const auto margin = static_cast<std::size_t>(0.02 * c.modelRate);
    const auto otherEnd = static_cast<std::size_t>(otherSeconds * c.modelRate);
    double signal[2] = {0, 0};
    double noise[2] = {0, 0};
    for (std::size_t f = margin; f + margin < modelFrames; ++f) {
        const int part = f + margin < otherEnd ? 0 : f > otherEnd + margin ? 1 : -1;
        if (part < 0) {
            continue;
        }
        for (int ch = 0; ch < c.modelChannels; ++ch) {
            const std::size_t i = f * c.modelChannels + ch;
            const double expected = 0.5 * model[i] + (part == 0 ? 0.5 * other[f] : 0.0);
            signal[part] += expected * expected;
            noise[part] += (out.samples[i] - expected) * (out.samples[i] - expected);
        }
    }
    const double snrWith = 10 * std::log10(signal[0] / noise[0]);
    const double snrAfter = 10 * std::log10(signal[1] / noise[1]);
    RecordProperty("snr_with", std::to_string(snrWith));
    RecordProperty("snr_after", std::to_string(snrAfter));
    EXPECT_GT(snrWith, 70) << "while both sound";
    EXPECT_GT(snrAfter, 70) << "after the shorter input's end";
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ResampledPair,
    ::testing::Values(
        ResampleCase{"s24_48k_stereo_with_s16_44k_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 1000, 3000},
        ResampleCase{"s16_44k_mono_with_float_8k", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                     SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 440, 1234},
        ResampleCase{"float_22k_stereo_with_s24_96k_six", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 22050,
                     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 96000, 700, 5000},
        ResampleCase{"s16_8k_with_float_48k_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                     SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 300, 1500},
        ResampleCase{"w64_double_96k_with_s32_44k", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 1, 96000,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 44100, 10000, 17000},
        ResampleCase{"rf64_s32_48k_with_s16_22k", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 2, 48000,
                     SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 22050, 2500, 9000}),
    [](const ::testing::TestParamInfo<ResampleCase>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// An output format of its own (or a model that is not a WAV file): libsndfile writes it.

// `frames` frames of one sine in every channel.
std::vector<double> SameSine(double hz, double amplitude, int rate, std::size_t frames,
                             int channels) {
    std::vector<double> mono = Sine(hz, amplitude, rate, frames, 1);
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        std::fill_n(&samples[f * channels], channels, mono[f]);
    }
    return samples;
}

struct FormatCase {
    const char* name;
    int modelFormat, modelChannels, modelRate;
    int otherFormat, otherChannels, otherRate;
    OutputSamples samples;
    int outRate, outChannels;  // 0: the model's
    int expectedFormat;
};

class WrittenFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WrittenFormat, HoldsBothSinesInTheFormatAskedFor) {
    const FormatCase& c = GetParam();
    TempFolder folder;
    const std::string model = folder.file("model.snd");
    const std::string other = folder.file("other.wav");
    const double modelHz = 440;
    const double otherHz = 1700;
    WriteSound(model, c.modelFormat, c.modelChannels, c.modelRate,
               SameSine(modelHz, 0.7, c.modelRate, static_cast<std::size_t>(c.modelRate),
                        c.modelChannels));
    WriteSound(other, c.otherFormat, c.otherChannels, c.otherRate,
               SameSine(otherHz, 0.7, c.otherRate, static_cast<std::size_t>(0.6 * c.otherRate),
                        c.otherChannels));
    ConvertOptions options;
    options.outputSamples = c.samples;
    options.outputRate = c.outRate;
    options.outputChannels = c.outChannels;
    const std::string merged = folder.file("merged.wav");
    MixRecorder recorder;
    ASSERT_TRUE(MergeConverted(other, model, merged, recorder.events(), options).written);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(recorder.progress.back(), 100);

    Sound out = ReadSound(merged);
    const int rate = c.outRate ? c.outRate : c.modelRate;
    const int channels = c.outChannels ? c.outChannels : c.modelChannels;
    EXPECT_EQ(out.info.format, c.expectedFormat);
    EXPECT_EQ(out.info.samplerate, rate);
    ASSERT_EQ(out.info.channels, channels);
    ASSERT_EQ(out.info.frames, rate) << "one second, as the model";
    const std::vector<double> a = Sine(modelHz, 0.7, rate, static_cast<std::size_t>(rate), 1);
    const std::vector<double> b = Sine(otherHz, 0.7, rate, static_cast<std::size_t>(rate), 1);
    const auto margin = static_cast<std::size_t>(0.02 * rate);
    const auto otherEnd = static_cast<std::size_t>(0.6 * rate);
    double signal = 0;
    double noise = 0;
    for (std::size_t f = margin; f + margin < static_cast<std::size_t>(rate); ++f) {
        if (f + margin >= otherEnd && f <= otherEnd + margin) {
            continue;
        }
        // Each input's channels, all one sine, brought to the output's channels.
        const std::vector<double> modelFrame(static_cast<std::size_t>(c.modelChannels), a[f]);
        const std::vector<double> otherFrame(static_cast<std::size_t>(c.otherChannels), b[f]);
        const std::vector<double> mappedModel =
            MapFrame(modelFrame.data(), c.modelChannels, channels);
        const std::vector<double> mappedOther =
            MapFrame(otherFrame.data(), c.otherChannels, channels);
        for (int ch = 0; ch < channels; ++ch) {
            const double expected =
                0.5 * mappedModel[ch] + (f < otherEnd ? 0.5 * mappedOther[ch] : 0.0);
            const double got = out.samples[f * channels + ch];
            signal += expected * expected;
            noise += (got - expected) * (got - expected);
        }
    }
    const double snr = 10 * std::log10(signal / noise);
    RecordProperty("snr", std::to_string(snr));
    EXPECT_GT(snr, 70);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WrittenFormat,
    ::testing::Values(
        FormatCase{"s32_22k_mono_from_s24_48k_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, OutputSamples::Pcm32, 22050, 1,
                   SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
        FormatCase{"float_96k_stereo_from_float_44k_mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1,
                   44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, OutputSamples::Float, 96000,
                   2, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        FormatCase{"s24_from_a_flac_model", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 44100,
                   SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, OutputSamples::Model, 0, 0,
                   SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        FormatCase{"s24_six_channels_from_an_aiff_model", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2,
                   32000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 32000, OutputSamples::Pcm24, 0, 6,
                   SF_FORMAT_WAVEX | SF_FORMAT_PCM_24}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Levels, lengths and looping.

// Levels per input, a sum past full scale clamped, the shorter input repeated to fill, and the
// output modelled on the input the caller names.
TEST(ConvertOptions, GainsClampAndLoopFollowTheOptions) {
    TempFolder folder;
    Built first = BuildSound(Kind::S16, 1, 8000, 1000, 3);
    Built second = BuildSound(Kind::S24, 2, 8000, 333, 4);
    const std::string a = folder.write("a.wav", first.bytes);
    const std::string b = folder.write("b.wav", second.bytes);
    struct Case {
        double gain0, gain1;
        MixLength length;
        bool loop;
        int model;
    };
    for (const Case& c :
         {Case{1.0, 1.0, MixLength::Longer, true, 0}, Case{0.25, 2.0, MixLength::First, false, 0},
          Case{0.7, 0.3, MixLength::Second, false, 1},
          Case{0.5, 0.5, MixLength::Second, true, 1}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.gain0 << " " << c.gain1 << " loop " << c.loop << " model " << c.model);
        ConvertOptions options;
        options.gain[0] = c.gain0;
        options.gain[1] = c.gain1;
        options.length = c.length;
        options.loop = c.loop;
        const std::string merged = folder.file("out.wav");
        ConvertReport report;
        ASSERT_TRUE(MergeConverted(a, b, merged, {}, options, {}, &report).written);
        const Built& model = c.model == 0 ? first : second;
        const Built& other = c.model == 0 ? second : first;
        const int modelChannels = c.model == 0 ? 1 : 2;
        const int otherChannels = 3 - modelChannels;
        const Kind kind = c.model == 0 ? Kind::S16 : Kind::S24;
        const std::size_t modelFrames = model.values.size() / modelChannels;
        const std::size_t otherFrames = other.values.size() / otherChannels;
        const double modelGain = c.model == 0 ? c.gain0 : c.gain1;
        const double otherGain = c.model == 0 ? c.gain1 : c.gain0;
        Bytes out = ReadAll(merged);
        ASSERT_EQ(out.size(), model.bytes.size());
        int wrong = 0;
        int clamped = 0;
        double peak = 0;
        for (std::size_t f = 0; f < modelFrames; ++f) {
            std::size_t g = c.loop ? f % otherFrames : f;
            std::vector<double> mapped(modelChannels, 0.0);
            if (g < otherFrames) {
                mapped = MapFrame(&other.values[g * otherChannels], otherChannels, modelChannels);
            }
            for (int ch = 0; ch < modelChannels; ++ch) {
                std::size_t i = f * modelChannels + ch;
                double exact = modelGain * model.values[i] + otherGain * mapped[ch];
                double expected =
                    std::clamp(exact, -1.0, 1.0 - 1.0 / (1 << (8 * BytesOf(kind) - 1)));
                clamped += expected != exact;
                peak = std::max(peak, std::abs(exact));
                double got = Decode(kind, &out[model.dataStart + i * BytesOf(kind)]);
                if (std::abs(got - expected) > Tolerance(kind, expected) && ++wrong < 5) {
                    ADD_FAILURE() << "frame " << f << ": " << got << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_NEAR(report.peak, peak, 1e-12);
        EXPECT_TRUE(report.clamps);
        if (c.gain0 + c.gain1 > 1.5) {
            EXPECT_GT(clamped, 0) << "the case must reach past full scale";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Failures: the engine's rules hold on the converted path too.

TEST(ConvertFailures, AFullDiskKeepsTheOlderOutputAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", BuildSound(Kind::S24, 2, 48000, 400'000, 5).bytes);
    const std::string b = folder.write("b.wav", BuildSound(Kind::U8, 1, 48000, 1000, 6).bytes);
    const Bytes older(5000, 0x42);
    const std::string merged = folder.write("out.wav", older);
    for (std::uint64_t limit : {20, 1'000'000}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(
            OutcomeUnderFileSizeLimit(
                limit, [&](MixEvents& events) { return MergeConverted(a, b, merged, events); }),
            "142 not-written");
        EXPECT_EQ(ReadAll(merged), older);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
    }
}

TEST(ConvertFailures, StoppingLeavesTheOlderOutputAndNoTemporaryFile) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", BuildSound(Kind::S24, 2, 48000, 100'000, 5).bytes);
    const std::string b = folder.write("b.wav", BuildSound(Kind::F32, 1, 44100, 1000, 6).bytes);
    const Bytes older(100, 0x42);
    const std::string merged = folder.write("out.wav", older);
    MixRecorder recorder;
    MixEvents events = recorder.events();
    events.stop = [&] { return !recorder.progress.empty(); };
    ConvertOptions options;
    options.bufferFrames = 1000;
    MixResult result = MergeConverted(a, b, merged, events, options);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(recorder.progress, std::vector<int>{1});
    EXPECT_EQ(ReadAll(merged), older);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

// An input cut short by someone else during the mix is a failed read: reported, and with
// keepOlderOnFailure the older output stays.
TEST(ConvertFailures, AnInputCutShortDuringTheMixIsReported) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", BuildSound(Kind::S24, 2, 48000, 200'000, 5).bytes);
    const std::string b = folder.write("b.wav", BuildSound(Kind::S16, 1, 44100, 1000, 6).bytes);
    const Bytes older(100, 0x42);
    const std::string merged = folder.write("out.wav", older);
    MixRecorder recorder;
    // Cut through the read seam: the reads find the file cut from that byte on.
    ReadFault cut;
    cut.cut = true;
    cut.from = 600'000;
    const MixSourcePtr sources[2] = {MixSource::OpenWithReadFault(a, cut), MixSource::Open(b)};
    ConvertOptions convert;
    convert.bufferFrames = 1000;
    MixOptions keep;
    keep.keepOlderOnFailure = true;
    const std::optional<MixResult> result =
        MergeConvertedSources(*sources[0], *sources[1], merged, recorder.events(), keep, convert);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->written);
    EXPECT_EQ(recorder.lines(), std::vector<int>{126});
    ASSERT_FALSE(recorder.failures.empty());
    EXPECT_NE(recorder.failures[0].description.find("became shorter"), std::string::npos);
    EXPECT_EQ(ReadAll(merged), older);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

// The same in a mix that goes on past failed steps, as the windows mix: the samples up to the
// cut are mixed and those after it read as silence, although the cut falls inside a block that
// is read while another one is being written. So the output equals the mix of an uncut file
// whose samples from the cut on are zero (the model's chunks after its samples were cut too).
TEST(ConvertFailures, AnInputCutInsideABlockReadsAsSilenceFromTheCutOn) {
    for (int cut : {0, 1}) {
        SCOPED_TRACE(cut == 0 ? "the model cut" : "the other input cut");
        TempFolder folder;
        const Built built[2] = {BuildSound(Kind::S24, 2, 48000, 200'000, 5),
                                BuildSound(Kind::S16, 1, 48000, 150'000, 6)};
        const std::size_t frameBytes = cut == 0 ? 6 : 2;
        const std::size_t cutAt = built[cut].dataStart + 100'500 * frameBytes;
        std::string inputs[2] = {folder.write("a.wav", built[0].bytes),
                                 folder.write("b.wav", built[1].bytes)};
        ConvertOptions convert;
        convert.bufferFrames = 1000;

        Bytes silenced = built[cut].bytes;
        std::fill(silenced.begin() + static_cast<std::ptrdiff_t>(cutAt), silenced.end(), 0);
        std::string uncut[2] = {inputs[0], inputs[1]};
        uncut[cut] = folder.write("silenced.wav", silenced);
        const std::string expected = folder.file("expected.wav");
        ASSERT_TRUE(MergeConverted(uncut[0], uncut[1], expected, {}, convert).written);

        // Cut through the read seam, at a byte chosen here: the reads that reach it find the
        // file cut, whichever thread makes them and whenever.
        ReadFault fault;
        fault.cut = true;
        fault.from = cutAt;
        MixSourcePtr sources[2] = {MixSource::Open(inputs[0]), MixSource::Open(inputs[1])};
        sources[cut] = MixSource::OpenWithReadFault(inputs[cut], fault);
        MixRecorder recorder;
        const std::string merged = folder.file("merged.wav");
        const std::optional<MixResult> result =
            MergeConvertedSources(*sources[0], *sources[1], merged, recorder.events(), {}, convert);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->written);
        // The reads of the cut input are reported; a cut model's chunks after its samples, copied
        // short, are reported at the copy of the model (114), as the word mix reports them.
        const std::vector<int> lines = recorder.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), cut == 0 ? 126 : 128), 1);
        EXPECT_EQ(lines.size(), cut == 0 ? 2u : 1u);
        if (cut == 0) {
            EXPECT_EQ(lines.back(), 114);
            EXPECT_EQ(recorder.failures.back().description,
                      "Cannot read '" + inputs[0] +
                          "': the file became shorter while it was being mixed");
        }
        EXPECT_EQ(recorder.progress.back(), 100);
        EXPECT_TRUE(ReadAll(merged) == ReadAll(expected));
    }
}

// The model's bytes after its samples, cut short after the inputs were opened and before the
// mix: both kernels report the model at its copy step (114) with the same sentence, the word
// mix as it always did and the converted mix since it shares the run frame (it used to write
// the missing bytes as silence without a word). Under keepOlderOnFailure the older output stays;
// otherwise the output is written with zeros for the missing bytes. The tail is long enough
// that nothing but the copy reaches the cut: no read of the samples (nor the word mix's last
// block past them), nor libsndfile's look at the chunks as it opens the file, which reads
// ahead in windows of 128 KiB.
TEST(ConvertFailures, AModelWhoseTailIsCutAfterOpeningIsReportedByBothKernels) {
    struct KernelCase {
        const char* name;
        Kind kinds[2];
        int channels[2];
    };
    const KernelCase cases[] = {{"word mix", {Kind::S16, Kind::S16}, {2, 2}},
                                {"converted mix", {Kind::S24, Kind::S16}, {2, 1}}};
    for (const KernelCase& c : cases) {
        for (bool keepOlder : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keepOlder ? ", keeping the older output" : ""));
            TempFolder folder;
            Built model = BuildSound(c.kinds[0], c.channels[0], 44100, 3000, 1);
            // A long chunk after the samples, and the RIFF size that counts it.
            Bytes pad;
            PutText(pad, "junk");
            Put32(pad, 300'000);
            pad.resize(pad.size() + 300'000, 0x5A);
            model.bytes.insert(model.bytes.end(), pad.begin(), pad.end());
            const auto riff = static_cast<std::uint32_t>(model.bytes.size() - 8);
            for (int i = 0; i < 4; ++i) {
                model.bytes[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
            }
            const std::string first = folder.write("first.wav", model.bytes);
            const std::string second = folder.write(
                "second.wav", BuildSound(c.kinds[1], c.channels[1], 44100, 2000, 2).bytes);
            const Bytes older(100, 0x42);
            const std::string merged = folder.write("out.wav", older);
            const MixSourcePtr sources[2] = {MixSource::Open(first), MixSource::Open(second)};
            ASSERT_EQ(IsExactPair(sources[0]->info(), sources[1]->info()),
                      std::string(c.name) == "word mix");
            const std::size_t cutAt = model.bytes.size() - 1000;
            std::filesystem::resize_file(first, cutAt);

            MixRecorder recorder;
            MixOptions options;
            options.keepOlderOnFailure = keepOlder;
            const MixResult result =
                MergeWaveSources(*sources[0], *sources[1], merged, recorder.events(), options);
            EXPECT_EQ(recorder.lines(), std::vector<int>{114});
            ASSERT_EQ(recorder.failures.size(), 1u);
            EXPECT_EQ(
                recorder.failures[0].description,
                "Cannot read '" + first + "': the file became shorter while it was being mixed");
            EXPECT_EQ(result.written, !keepOlder);
            const Bytes out = ReadAll(merged);
            if (keepOlder) {
                EXPECT_EQ(out, older);
            } else {
                ASSERT_EQ(out.size(), model.bytes.size());
                EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(cutAt), out.end(),
                                        [](std::uint8_t b) { return b == 0; }));
                EXPECT_TRUE(
                    std::equal(out.begin() + static_cast<std::ptrdiff_t>(cutAt - 3000),
                               out.begin() + static_cast<std::ptrdiff_t>(cutAt),
                               model.bytes.begin() + static_cast<std::ptrdiff_t>(cutAt - 3000)));
            }
            EXPECT_EQ(folder.entries(),
                      (std::vector<std::string>{"first.wav", "out.wav", "second.wav"}));
        }
    }
}

TEST(ConvertFailures, AnInputThatIsNotSoundIsReportedAndNothingIsWritten) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", BuildSound(Kind::S24, 2, 48000, 100, 5).bytes);
    const std::string b = folder.write("b.wav", Bytes(300, 'x'));
    MixRecorder recorder;
    EXPECT_FALSE(MergeConverted(a, b, folder.file("out.wav"), recorder.events()).written);
    EXPECT_EQ(recorder.lines(), std::vector<int>{108});
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// A recipe is checked once by the mix, whoever built it: a value outside what it may be (a gain,
// a time, a fade, a ratio, a loudness, a format) is refused at the first step with the value and
// its range, and nothing is written; the limits themselves are mixed.
TEST(ConvertRecipe, AValueOutsideItsRangeIsRefusedAndNothingIsWritten) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", BuildSound(Kind::S24, 2, 48000, 100, 5).bytes);
    const std::string b = folder.write("b.wav", BuildSound(Kind::S16, 1, 44100, 90, 6).bytes);
    struct Case {
        const char* name;
        void (*set)(MixRecipe&);
        const char* says;  // empty: mixed
    };
    const Case cases[] = {
        {"gain past +60 dB", [](MixRecipe& r) { r.gain[0] = 1001.0; },
         "the first input's gain is 60.0"},
        {"gain of nothing", [](MixRecipe& r) { r.gain[1] = 0.0; },
         "the second input's gain is -inf"},
        {"gain no number", [](MixRecipe& r) { r.gain[1] = std::nan(""); },
         "the second input's gain"},
        {"time past a year", [](MixRecipe& r) { r.at = 4e7; }, "the placement is 4e+07"},
        {"time no number", [](MixRecipe& r) { r.at = INFINITY; }, "the placement is inf"},
        {"negative fade", [](MixRecipe& r) { r.fadeIn = -1; }, "the fade in is -1"},
        {"ratio past 60 dB", [](MixRecipe& r) { r.snr = 61; }, "the SNR is 61"},
        {"loudness under -60", [](MixRecipe& r) { r.loudness = -70; },
         "the loudness target is -70"},
        {"rate past 4 MHz", [](MixRecipe& r) { r.outputRate = 5'000'000; }, "the output's rate"},
        {"placed third", [](MixRecipe& r) { r.placed = 2; }, "the first or the second"},
        {"gains at their limits", [](MixRecipe& r) { r.gain[0] = 1000.0, r.gain[1] = 1e-6; }, ""},
        {"times at a year", [](MixRecipe& r) { r.fadeOut = 366.0 * 24 * 3600; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixRecipe recipe;
        c.set(recipe);
        const std::string merged = folder.file("out.wav");
        MixRecorder recorder;
        const MixResult result = MergeConverted(a, b, merged, recorder.events(), recipe);
        if (*c.says == 0) {
            EXPECT_TRUE(result.written);
            EXPECT_TRUE(recorder.failures.empty());
            std::filesystem::remove(merged);
            continue;
        }
        EXPECT_FALSE(result.written);
        ASSERT_EQ(recorder.lines(), std::vector<int>{106});
        EXPECT_EQ(recorder.failures[0].description.rfind("Cannot mix as asked: ", 0), 0u)
            << recorder.failures[0].description;
        EXPECT_NE(recorder.failures[0].description.find(c.says), std::string::npos)
            << recorder.failures[0].description;
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
    }
}

// Which pairs are exact (mixed word by word): 16-bit PCM pairs of one rate and channel count.
TEST(ConvertDispatch, OnlyMatchingSixteenBitPcmPairsAreExact) {
    auto info = [](std::uint16_t code, int bits, int rate, int channels) {
        WaveInfo wave;
        wave.opened = wave.riffWave = wave.hasFormat = wave.hasData = true;
        wave.formatCode = code;
        wave.header.BitsPerSample = static_cast<std::int16_t>(bits);
        wave.header.SampleRate = rate;
        wave.header.Channels = static_cast<std::int16_t>(channels);
        return wave;
    };
    const WaveInfo pcm16 = info(1, 16, 44100, 2);
    EXPECT_TRUE(IsExactPair(pcm16, pcm16));
    EXPECT_TRUE(IsExactPair(pcm16, info(0xFFFE, 16, 44100, 2)));
    EXPECT_FALSE(IsExactPair(pcm16, WaveInfo{}));
    EXPECT_FALSE(IsExactPair(pcm16, info(1, 16, 48000, 2)));
    EXPECT_FALSE(IsExactPair(pcm16, info(1, 16, 44100, 1)));
    EXPECT_FALSE(IsExactPair(info(1, 24, 44100, 2), pcm16));
    EXPECT_FALSE(IsExactPair(pcm16, info(3, 16, 44100, 2)));
    EXPECT_FALSE(IsExactPair(info(1, 8, 44100, 2), info(1, 8, 44100, 2)));
}

// MergeWave, as the windows and the command line call it, converts a pair of differing formats
// and mixes a matching 16-bit pair, or a pair with a missing input, word by word.
TEST(ConvertDispatch, MergeWaveConvertsDifferingPairsAndKeepsTheRestWordByWord) {
    TempFolder folder;
    const std::string stereo =
        folder.write("stereo.wav", BuildSound(Kind::S16, 2, 44100, 3000, 1).bytes);
    const std::string mono =
        folder.write("mono.wav", BuildSound(Kind::S16, 1, 22050, 1000, 2).bytes);
    const std::string deep =
        folder.write("deep.wav", BuildSound(Kind::S24, 2, 44100, 500, 3).bytes);
    const std::string missing = folder.file("missing.wav");

    MixRecorder viaMergeWave;
    ASSERT_TRUE(MergeWave(mono, stereo, folder.file("a.wav"), viaMergeWave.events()).written);
    ASSERT_TRUE(MergeConverted(mono, stereo, folder.file("b.wav")).written);
    EXPECT_EQ(ReadAll(folder.file("a.wav")), ReadAll(folder.file("b.wav")));
    EXPECT_TRUE(viaMergeWave.failures.empty());
    EXPECT_EQ(viaMergeWave.progress.back(), 100);

    // A missing input: the other one at half level, word by word, with the open and the reads
    // reported, as before.
    MixRecorder withMissing;
    EXPECT_TRUE(MergeWave(deep, missing, folder.file("c.wav"), withMissing.events()).written);
    EXPECT_EQ(withMissing.lines(), (std::vector<int>{122, 128}));

    // The same pair where any failure keeps the older output: nothing is written.
    const MixSourcePtr first = MixSource::Open(deep);
    const MixSourcePtr second = MixSource::Open(missing);
    MixOptions keep;
    keep.keepOlderOnFailure = true;
    MixRecorder kept;
    EXPECT_FALSE(
        MergeWaveSources(*first, *second, folder.file("d.wav"), kept.events(), keep).written);
    EXPECT_FALSE(kept.failures.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("d.wav")));
}

// A file whose header libsndfile cannot read, mixed with a 24-bit file, is no pair for the word
// mix (its words would be noise): the mix reports it at its header's step and writes nothing,
// whichever input it is. The word mix takes such a file only where both headers declare 16-bit
// samples, as the two-file mix has always read them.
TEST(ConvertDispatch, AnInputLibsndfileCannotReadIsNotMixedWordByWordWithA24BitFile) {
    TempFolder folder;
    const std::string deep =
        folder.write("deep.wav", BuildSound(Kind::S24, 2, 44100, 700, 3).bytes);
    const Bytes samples = testing::SamplesToBytes(testing::Ramp(2000, 4));
    for (const testing::UnreadableFormat& format : testing::UnreadableFormats()) {
        SCOPED_TRACE(format.name);
        const std::string odd =
            folder.write(std::string(format.name) + ".wav",
                         WavBuilder().chunk("fmt ", format.body).data(samples).bytes());
        ASSERT_FALSE(InspectSound(odd).readable);
        for (int oddIndex = 0; oddIndex < 2; ++oddIndex) {
            const std::string merged = folder.file("merged.wav");
            MixRecorder told;
            const MixResult result = oddIndex == 0 ? MergeWave(odd, deep, merged, told.events())
                                                   : MergeWave(deep, odd, merged, told.events());
            EXPECT_FALSE(result.written);
            EXPECT_EQ(result.failures, 1);
            ASSERT_EQ(told.lines(), std::vector<int>{oddIndex == 0 ? 106 : 108});
            EXPECT_EQ(told.failures[0].description.rfind("Cannot read '" + odd + "' as sound: ", 0),
                      0u)
                << told.failures[0].description;
            EXPECT_FALSE(std::filesystem::exists(merged));
        }
    }

    // Both headers declaring 16 bits: the word mix stands, the first input's words halved and
    // added to the second's.
    const std::vector<std::int16_t> words = testing::Ramp(600, 5);
    const std::string rateless = folder.write(
        "rateless.wav",
        WavBuilder().chunk("fmt ", testing::FormatBody(1, 2, 0, 16)).data(words).bytes());
    const std::vector<std::int16_t> others = testing::Ramp(600, 6);
    const std::string plain = folder.write("plain.wav", testing::CanonicalWav(others, 2, 44100));
    ASSERT_FALSE(InspectSound(rateless).readable);
    MixRecorder told;
    ASSERT_TRUE(MergeWave(rateless, plain, folder.file("words.wav"), told.events()).written);
    EXPECT_TRUE(told.failures.empty());
    const Bytes mixed = ReadAll(folder.file("words.wav"));
    ASSERT_EQ(mixed.size(), ReadAll(rateless).size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(testing::WordAt(mixed, 44 + 2 * i), words[i] / 2 + others[i] / 2) << i;
    }
}

// A float WAV file of `channels` channels at `rate` holding `values` as 32-bit floats.
Bytes FloatWav(int channels, int rate, const std::vector<float>& values) {
    Bytes samples;
    for (float value : values) {
        Put32(samples, std::bit_cast<std::uint32_t>(value));
    }
    return WavBuilder()
        .chunk("fmt ", testing::FormatBody(3, static_cast<std::uint16_t>(channels),
                                           static_cast<std::uint32_t>(rate), 32))
        .data(samples)
        .bytes();
}

// Samples of a float input that are no numbers (NaN, +inf, -inf) are taken as silence as they
// are read, and counted: the output is the mix of the same file with zeros in their places,
// byte for byte, whichever way the file is read: as the model (read through libsndfile, the
// output in its layout), as the other input (resampled, where one NaN would spread over the
// whole output), and as a model libsndfile writes in another format.
TEST(ConvertNonFinite, NanAndInfinitiesAreMixedAsSilenceAndCounted) {
    TempFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values(2 * 3000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.5f;
    }
    std::vector<float> zeroed = values;
    const std::size_t places[] = {0, 1, 777, 778, 2500, 5999};
    const float odd[] = {nan, inf, -inf, nan, -inf, inf};
    for (std::size_t k = 0; k < std::size(places); ++k) {
        values[places[k]] = odd[k];
        zeroed[places[k]] = 0;
    }
    const std::string withOdd = folder.write("odd.wav", FloatWav(2, 8000, values));
    const std::string withZeros = folder.write("zeros.wav", FloatWav(2, 8000, zeroed));
    // Shorter, so that the float file is the model; and longer, at another rate.
    const std::string shortFloat =
        folder.write("short.wav", FloatWav(2, 8000, std::vector<float>(2 * 1000, 0.25f)));
    const std::string longPcm =
        folder.write("long.wav", BuildSound(Kind::S16, 2, 11025, 8000, 7).bytes);

    struct Case {
        const char* name;
        std::string other;  // mixed with the float file, which comes first
        ConvertOptions convert;
    };
    ConvertOptions toPcm16;
    toPcm16.outputSamples = OutputSamples::Pcm16;
    const Case cases[] = {
        {"float model, float output in its layout", shortFloat, {}},
        {"resampled other input", longPcm, {}},
        {"float model written by libsndfile as 16-bit", shortFloat, toPcm16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixRecorder told;
        const MixResult mixed =
            MergeConverted(withOdd, c.other, folder.file("mixed.wav"), told.events(), c.convert);
        ASSERT_TRUE(mixed.written);
        EXPECT_TRUE(told.failures.empty());
        EXPECT_EQ(mixed.nonFinite[0], std::size(places));
        EXPECT_EQ(mixed.nonFinite[1], 0u);
        const MixResult reference =
            MergeConverted(withZeros, c.other, folder.file("reference.wav"), {}, c.convert);
        ASSERT_TRUE(reference.written);
        EXPECT_EQ(reference.nonFinite[0], 0u);
        EXPECT_TRUE(ReadAll(folder.file("mixed.wav")) == ReadAll(folder.file("reference.wav")));
    }
    // The dispatcher converts a float pair and tells the count too, for the input it was in.
    const MixResult viaMergeWave = MergeWave(shortFloat, withOdd, folder.file("merged.wav"));
    ASSERT_TRUE(viaMergeWave.written);
    EXPECT_EQ(viaMergeWave.nonFinite[0], 0u);
    EXPECT_EQ(viaMergeWave.nonFinite[1], std::size(places));
}

// More than two channels into two, by where each channel sits: every channel holds a constant of
// its own, and the output's left and right are the table's weighted sums (normalised per side),
// at half level against a silent stereo float model. Channels of no known place (a WAV file
// without a channel mask, a place the table does not hold) keep the plain rule, and say so.
TEST(ConvertChannels, MoreThanTwoChannelsMixDownByTheirPlaces) {
    TempFolder folder;
    const double a = 1 / std::sqrt(2.0);
    const std::vector<double> levels = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
    auto constantFrames = [&](int channels) {
        std::vector<float> values;
        for (int f = 0; f < 100; ++f) {
            for (int c = 0; c < channels; ++c) {
                values.push_back(static_cast<float>(levels[static_cast<std::size_t>(c)]));
            }
        }
        return values;
    };
    auto floatBytes = [](const std::vector<float>& values) {
        Bytes bytes;
        for (float value : values) {
            Put32(bytes, std::bit_cast<std::uint32_t>(value));
        }
        return bytes;
    };
    auto extensible = [&](int channels, std::uint32_t mask) {
        return WavBuilder()
            .chunk("fmt ", testing::ExtensibleFormatBody(3, static_cast<std::uint16_t>(channels),
                                                         8000, 32, 32, mask))
            .data(floatBytes(constantFrames(channels)))
            .bytes();
    };
    // The sums of the plain rule: left the average of channels 0, 2, 4..., right of 1, 3, 5...
    auto plain = [&](int channels) {
        std::array<double, 2> sums{};
        for (int side = 0; side < 2; ++side) {
            int count = 0;
            for (int c = side; c < channels; c += 2, ++count) {
                sums[static_cast<std::size_t>(side)] += levels[static_cast<std::size_t>(c)];
            }
            sums[static_cast<std::size_t>(side)] /= count;
        }
        return sums;
    };
    const double fivePointOne[2] = {(0.1 + a * 0.3 + a * 0.5) / (1 + 2 * a),
                                    (0.2 + a * 0.3 + a * 0.6) / (1 + 2 * a)};
    struct Case {
        const char* name;
        Bytes bytes;
        std::array<double, 2> expected;
        bool plainRule;
    };
    std::vector<Case> cases = {
        {"5.1 with back surrounds (mask 0x3F)",
         extensible(6, 0x3F),
         {fivePointOne[0], fivePointOne[1]},
         false},
        {"5.1 with side surrounds (mask 0x60F)",
         extensible(6, 0x60F),
         {fivePointOne[0], fivePointOne[1]},
         false},
        {"quadraphonic (mask 0x33)",
         extensible(4, 0x33),
         {(0.1 + a * 0.3) / (1 + a), (0.2 + a * 0.4) / (1 + a)},
         false},
        {"3.0 (mask 0x7)",
         extensible(3, 0x7),
         {(0.1 + a * 0.3) / (1 + a), (0.2 + a * 0.3) / (1 + a)},
         false},
        {"six channels without a mask",
         WavBuilder()
             .chunk("fmt ", testing::FormatBody(3, 6, 8000, 32))
             .data(floatBytes(constantFrames(6)))
             .bytes(),
         plain(6), true},
        {"5.1 and a top centre, no place in the table", extensible(7, 0x83F), plain(7), true},
    };
    const std::string model =
        folder.write("model.wav", WavBuilder()
                                      .chunk("fmt ", testing::FormatBody(3, 2, 8000, 32))
                                      .data(floatBytes(std::vector<float>(2 * 200, 0.0f)))
                                      .bytes());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string many = folder.write("many.wav", c.bytes);
        const std::string merged = folder.file("merged.wav");
        MixRecorder told;
        const MixResult result = MergeWave(model, many, merged, told.events());
        ASSERT_TRUE(result.written);
        EXPECT_TRUE(told.failures.empty());
        EXPECT_FALSE(result.plainChannelRule[0]);
        EXPECT_EQ(result.plainChannelRule[1], c.plainRule);
        const Sound sound = ReadSound(merged);
        ASSERT_EQ(sound.info.channels, 2);
        ASSERT_EQ(sound.samples.size(), 400u);
        for (std::size_t f = 0; f < 100; f += 33) {
            EXPECT_NEAR(sound.samples[2 * f], 0.5 * c.expected[0], 1e-7) << f;
            EXPECT_NEAR(sound.samples[2 * f + 1], 0.5 * c.expected[1], 1e-7) << f;
        }
    }

    // A FLAC file of six channels lays them out as 5.1 (FL FR FC LFE BL BR) without a mask.
    const std::string flac = folder.file("six.flac");
    std::vector<double> flacValues;
    for (float value : constantFrames(6)) {
        flacValues.push_back(value);
    }
    WriteSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 6, 8000, flacValues);
    const Sound stored = ReadSound(flac);
    ASSERT_EQ(stored.samples.size(), 600u);
    const double* in = stored.samples.data();
    MixRecorder told;
    const MixResult result = MergeWave(model, flac, folder.file("flac.wav"), told.events());
    ASSERT_TRUE(result.written);
    EXPECT_FALSE(result.plainChannelRule[1]);
    const Sound sound = ReadSound(folder.file("flac.wav"));
    ASSERT_EQ(sound.samples.size(), 400u);
    EXPECT_NEAR(sound.samples[0], 0.5 * (in[0] + a * in[2] + a * in[4]) / (1 + 2 * a), 1e-7);
    EXPECT_NEAR(sound.samples[1], 0.5 * (in[1] + a * in[2] + a * in[5]) / (1 + 2 * a), 1e-7);
}

// A batch's worker mixes many converted pairs with one workspace: the buffers and the resampler
// are made on its first mix, so a later one allocates next to nothing, and gives the same bytes
// as a mix with buffers of its own. Both ways out: the model's layout, and libsndfile writing.
// The converted mix finds an RF64 model's samples with the one chunk walk the header reader
// uses: thousands of padding chunks ahead of them (past the 4,096 an older walk of its own gave
// up at) still give an output in the model's layout, its chunks kept.
TEST(ConvertLayout, AnRf64ModelPaddedWithThousandsOfChunksKeepsItsLayout) {
    Bytes padding;
    for (int i = 0; i < 5000; ++i) {
        PutText(padding, "pad ");
        Put32(padding, 0);
    }
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    }
    const Bytes model = testing::Rf64File(testing::FormatBody(1, 1, 8000, 16),
                                          testing::SamplesToBytes(samples), {}, padding);
    const std::size_t dataStart = 12 + 36 + 24 + padding.size() + 8;
    TempFolder folder;
    const std::string first = folder.write("padded.wav", model);
    const std::string second =
        folder.write("short.wav", testing::CanonicalWav(testing::Ramp(1000), 1, 8000));
    const SoundInfo info = InspectSound(first);
    ASSERT_TRUE(info.readable) << info.problem;
    EXPECT_EQ(info.dataStart, std::optional<std::uint64_t>(dataStart));
    EXPECT_EQ(info.chunks.size(), 5003u);

    const std::string merged = folder.file("merged.wav");
    MixRecorder recorder;
    ASSERT_TRUE(MergeConverted(first, second, merged, recorder.events()).written);
    const Bytes out = ReadAll(merged);
    ASSERT_EQ(out.size(), model.size());
    EXPECT_TRUE(std::equal(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(dataStart),
                           out.begin()));
    // The first frame: half of each input's first sample, rounded to even.
    const double mixed = 0.5 * samples[0] + 0.5 * testing::Ramp(1000)[0];
    EXPECT_EQ(testing::WordAt(out, dataStart), static_cast<std::int16_t>(std::nearbyint(mixed)));
}

TEST(ConvertWorkspace, LaterMixesReuseTheBuffersAndGiveTheSameBytes) {
    TempFolder folder;
    const MixSourcePtr model =
        MixSource::Open(folder.write("model.wav", BuildSound(Kind::S24, 2, 48000, 9600, 1).bytes));
    MixSourcePtr others[3];
    for (int k = 0; k < 3; ++k) {
        others[k] =
            MixSource::Open(folder.write("other" + std::to_string(k) + ".wav",
                                         BuildSound(Kind::S16, 1, 44100, 4410, 2 + k).bytes));
    }
    MixOptions options;
    options.keepOlderOnFailure = true;
    ConvertOptions asModel;
    ConvertOptions asFloat;
    asFloat.outputSamples = OutputSamples::Float;
    for (const ConvertOptions* convert : {&asModel, &asFloat}) {
        SCOPED_TRACE(convert == &asModel ? "the model's layout" : "written by libsndfile");
        MixWorkspace workspace;
        for (int k = 0; k < 3; ++k) {
            const std::string out = folder.file("out" + std::to_string(k) + ".wav");
            gNewBytes = 0;
            gCountNew = true;
            const std::optional<MixResult> result = MergeConvertedSources(
                *model, *others[k], out, {}, options, *convert, nullptr, &workspace);
            gCountNew = false;
            ASSERT_TRUE(result && result->written);
            if (k > 0) {
                EXPECT_LT(gNewBytes.load(), 64u << 10) << "mix " << k;
            }
            const std::string alone = folder.file("alone.wav");
            ASSERT_TRUE(
                MergeConvertedSources(*model, *others[k], alone, {}, options, *convert)->written);
            EXPECT_EQ(ReadAll(out), ReadAll(alone)) << "mix " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The fast paths of the converted mix beside the plain way: the reader thread, the direct
// decoding of the model's stored samples, the read window in front of libsndfile, a mono input
// passed on as one channel, inputs held in memory (as a batch holds its bank), the laid-out
// writer, and blocks of 64 frames (so that every pair crosses block edges many times). Every
// combination of the reader thread and the decoding, at every block size, with the other read
// paths on, and each of those alone, gives the bytes of the plain way (no reader thread,
// libsndfile decoding, no window, mono made two channels, the files read as they are mixed, the
// default block): these paths are exact, placed, started and faded inputs included.
// libsndfile's writer gives the same samples for integer PCM, float and u-law; for A-law its
// own table puts some samples one step of the code away from ours (within Tolerance).

struct PathCase {
    const char* name;
    Side first;
    Side second;
    OutputSamples samples = OutputSamples::Model;
    int outputRate = 0;
    bool loop = false;
    // The placed input (ConvertOptions): where it lands, from which of its frames, its fades.
    int placed = 1;
    double at = 0;
    std::uint64_t start = 0;
    double fadeIn = 0;
    double fadeOut = 0;
};

class ConvertedPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConvertedPaths, EveryFastPathGivesThePlainWaysOutput) {
    const PathCase& c = GetParam();
    TempFolder folder;
    const Side sides[2] = {c.first, c.second};
    // Each input read from its file, and held in memory.
    MixSourcePtr files[2];
    MixSourcePtr held[2];
    for (int k = 0; k < 2; ++k) {
        const Side& side = sides[k];
        const std::string path = folder.write(
            "in" + std::to_string(k) + ".wav",
            BuildSound(side.kind, side.channels, side.rate, side.frames, 7 + k, side.container)
                .bytes);
        files[k] = MixSource::Open(path);
        held[k] = MixSource::Open(path, {}, MixSource::kDefaultHoldBytes);
        ASSERT_TRUE(files[k]->heldBytes().empty());
        ASSERT_FALSE(held[k]->heldBytes().empty());
    }
    ConvertOptions plain;
    plain.outputSamples = c.samples;
    plain.outputRate = c.outputRate;
    plain.loop = c.loop;
    plain.placed = c.placed;
    plain.at = c.at;
    plain.start = c.start;
    plain.fadeIn = c.fadeIn;
    plain.fadeOut = c.fadeOut;
    plain.paths.readerThread = false;
    plain.paths.directDecoding = false;
    plain.paths.readWindow = false;
    plain.paths.monoAsOneChannel = false;
    MixOptions keep;
    keep.keepOlderOnFailure = true;
    auto mix = [&](const ConvertOptions& convert, const std::string& name,
                   std::vector<int>* progress, bool inMemory = false) {
        MixRecorder recorder;
        const std::string out = folder.file(name);
        const MixSourcePtr* sources = inMemory ? held : files;
        const std::optional<MixResult> result =
            MergeConvertedSources(*sources[0], *sources[1], out, recorder.events(), keep, convert);
        EXPECT_TRUE(result && result->written);
        EXPECT_TRUE(recorder.failures.empty());
        if (progress) {
            *progress = recorder.progress;
        }
        return ReadAll(out);
    };
    std::vector<int> plainProgress;
    const Bytes expected = mix(plain, "plain.wav", &plainProgress);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(plainProgress.back(), 100);

    for (bool readerThread : {false, true}) {
        for (bool directDecoding : {false, true}) {
            for (std::size_t frames : {std::size_t{64}, std::size_t{1000}, std::size_t{0}}) {
                SCOPED_TRACE(std::string(readerThread ? "reader thread" : "one thread") +
                             (directDecoding ? ", direct decoding" : ", libsndfile decoding") +
                             ", blocks of " + (frames ? std::to_string(frames) : "default"));
                ConvertOptions convert = plain;
                convert.paths.readerThread = readerThread;
                convert.paths.directDecoding = directDecoding;
                convert.paths.readWindow = true;
                convert.paths.monoAsOneChannel = true;
                convert.bufferFrames = frames;
                std::vector<int> progress;
                EXPECT_TRUE(mix(convert, "fast.wav", &progress, true) == expected);
                if (frames == 0) {
                    EXPECT_EQ(progress, plainProgress);
                }
            }
        }
    }
    // The read paths one at a time, in blocks of 64 frames.
    for (const char* alone : {"read window", "mono as one channel", "held in memory"}) {
        SCOPED_TRACE(alone);
        ConvertOptions convert = plain;
        convert.bufferFrames = 64;
        convert.paths.readWindow = alone == std::string("read window");
        convert.paths.monoAsOneChannel = alone == std::string("mono as one channel");
        EXPECT_TRUE(mix(convert, "alone.wav", nullptr, alone == std::string("held in memory")) ==
                    expected);
    }

    // libsndfile's writer: the same format and samples (within a step for A-law).
    ConvertOptions written = plain;
    written.paths.laidOutWriter = false;
    written.bufferFrames = 64;
    mix(written, "written.wav", nullptr);
    const Sound laidOut = ReadSound(folder.file("plain.wav"));
    const Sound other = ReadSound(folder.file("written.wav"));
    EXPECT_EQ(other.info.format & SF_FORMAT_SUBMASK, laidOut.info.format & SF_FORMAT_SUBMASK);
    EXPECT_EQ(other.info.samplerate, laidOut.info.samplerate);
    EXPECT_EQ(other.info.channels, laidOut.info.channels);
    ASSERT_EQ(other.samples.size(), laidOut.samples.size());
    const int encoding = laidOut.info.format & SF_FORMAT_SUBMASK;
    const bool alaw = encoding == SF_FORMAT_ALAW;
    int wrong = 0;
    for (std::size_t i = 0; i < laidOut.samples.size(); ++i) {
        const double want = laidOut.samples[i];
        const double got = other.samples[i];
        const bool close = alaw ? std::abs(got - want) <= Tolerance(Kind::Alaw, want) : got == want;
        if (!close && ++wrong < 5) {
            ADD_FAILURE() << "sample " << i << ": " << got << " instead of " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ConvertedPaths,
    ::testing::Values(
        PathCase{
            "s24_stereo_with_s16_mono", {Kind::S24, 2, 44100, 2000}, {Kind::S16, 1, 44100, 1500}},
        PathCase{"u8_with_s16", {Kind::U8, 1, 8000, 3001}, {Kind::S16, 1, 8000, 1000}},
        PathCase{"s16_mono_with_longer_s32_stereo",
                 {Kind::S16, 1, 44100, 1500},
                 {Kind::S32, 2, 44100, 2000}},
        PathCase{
            "float_with_six_channels", {Kind::F32, 2, 48000, 1300}, {Kind::S16, 6, 48000, 1200}},
        PathCase{"double_with_ulaw", {Kind::F64, 2, 8000, 1000}, {Kind::Ulaw, 1, 8000, 1000}},
        PathCase{"ulaw_with_s16", {Kind::Ulaw, 1, 8000, 1200}, {Kind::S16, 1, 8000, 1000}},
        PathCase{"alaw_with_s24", {Kind::Alaw, 1, 8000, 1200}, {Kind::S24, 1, 8000, 1000}},
        PathCase{"extensible_s24_with_s16",
                 {Kind::S24, 2, 48000, 1000, Container::Extensible},
                 {Kind::S16, 2, 48000, 900}},
        PathCase{"rf64_s24_with_s16",
                 {Kind::S24, 2, 44100, 1000, Container::Rf64},
                 {Kind::S16, 2, 44100, 900}},
        PathCase{
            "s16_resampled_into_s24", {Kind::S24, 2, 48000, 4800}, {Kind::S16, 1, 44100, 3000}},
        PathCase{"s16_looped_into_s24",
                 {Kind::S24, 2, 48000, 3000},
                 {Kind::S16, 2, 48000, 700},
                 OutputSamples::Model,
                 0,
                 true},
        PathCase{"both_resampled_as_float_at_32000",
                 {Kind::S24, 2, 48000, 4800},
                 {Kind::S16, 1, 44100, 3000},
                 OutputSamples::Float,
                 32000},
        PathCase{"mono_placed_late_and_faded_into_s24_stereo",
                 {Kind::S24, 2, 48000, 4000},
                 {Kind::S16, 1, 48000, 1500},
                 OutputSamples::Model,
                 0,
                 false,
                 1,
                 0.02,
                 0,
                 0.005,
                 0.01},
        PathCase{"resampled_mono_started_and_faded_after_a_lead",
                 {Kind::S16, 2, 48000, 5000},
                 {Kind::S24, 1, 44100, 2500},
                 OutputSamples::Model,
                 0,
                 true,
                 1,
                 0.013,
                 900,
                 0.004,
                 0.006},
        PathCase{"model_placed_with_its_start_skipped",
                 {Kind::S16, 1, 44100, 3000},
                 {Kind::S24, 2, 44100, 4000},
                 OutputSamples::Model,
                 0,
                 false,
                 0,
                 -0.01,
                 300,
                 0.01,
                 0.002}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Files made by other programs, checked against sox's own decoding and resampling.

bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The samples of `path` as sox decodes them, converted by sox to `rate` and `channels`.
std::vector<double> SoxSamples(const std::string& path, int rate, int channels,
                               const std::string& raw) {
    if (!RunQuietly("sox '" + path + "' -t f64 -r " + std::to_string(rate) + " -c " +
                    std::to_string(channels) + " '" + raw + "' rate -v")) {
        return {};
    }
    Bytes bytes = ReadAll(raw);
    std::vector<double> samples(bytes.size() / 8);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 8);
    return samples;
}

struct ToolCase {
    const char* name;
    std::string makeFirst;  // shell commands writing {} (the file)
    std::string makeSecond;
    int modelRate, modelChannels;
    double minimumSnr;
};

class ToolFiles : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolFiles, MixEqualsSoxDecodingAtHalfLevel) {
    const ToolCase& c = GetParam();
    if (!RunQuietly("command -v sox") || !RunQuietly("command -v ffmpeg")) {
        GTEST_SKIP() << "sox and ffmpeg are needed: ./scripts/install-deps installs them";
    }
    TempFolder folder;
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    auto make = [](std::string command, const std::string& path) {
        command.replace(command.find("{}"), 2, "'" + path + "'");
        return RunQuietly(command);
    };
    ASSERT_TRUE(make(c.makeFirst, first));
    ASSERT_TRUE(make(c.makeSecond, second));
    const std::string merged = folder.file("merged.wav");
    MixRecorder recorder;
    ASSERT_TRUE(MergeConverted(first, second, merged, recorder.events()).written);
    EXPECT_TRUE(recorder.failures.empty());

    std::vector<double> a = SoxSamples(first, c.modelRate, c.modelChannels, folder.file("a.raw"));
    std::vector<double> b = SoxSamples(second, c.modelRate, c.modelChannels, folder.file("b.raw"));
    std::vector<double> out =
        SoxSamples(merged, c.modelRate, c.modelChannels, folder.file("out.raw"));
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.size(), std::max(a.size(), b.size())) << "the longer input's length";
    a.resize(out.size());
    b.resize(out.size());
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        double expected = 0.5 * a[i] + 0.5 * b[i];
        signal += expected * expected;
        noise += (out[i] - expected) * (out[i] - expected);
    }
    const double snr = 10 * std::log10(signal / noise);
    RecordProperty("snr", std::to_string(snr));
    EXPECT_GT(snr, c.minimumSnr);
}

INSTANTIATE_TEST_SUITE_P(
    SoxAndFfmpeg, ToolFiles,
    ::testing::Values(
        // Same rate: only sox's rounding stands between the two.
        ToolCase{"sox_s24_stereo_with_sox_u8_mono",
                 "sox -n -r 48000 -c 2 -b 24 {} synth 1.2 sine 440 sine 660 gain -3",
                 "sox -n -r 48000 -c 1 -b 8 {} synth 0.7 pinknoise gain -6", 48000, 2, 100},
        ToolCase{"ffmpeg_s16_mono_with_sox_float_stereo",
                 "ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=22050:duration=1.5 "
                 "-c:a pcm_s16le {}",
                 "sox -n -r 22050 -c 2 -e floating-point -b 32 {} synth 0.5 sine 1200 gain -2",
                 22050, 1, 75},
        // Another rate: sox's resampler is the reference.
        ToolCase{"ffmpeg_s24_48k_with_sox_s16_44k",
                 "ffmpeg -v error -f lavfi -i sine=frequency=500:sample_rate=48000:duration=1 "
                 "-ac 2 -c:a pcm_s24le {}",
                 "sox -n -r 44100 -c 2 -b 16 {} synth 0.8 sine 2000 gain -3", 48000, 2, 90},
        ToolCase{"sox_ulaw_8k_with_ffmpeg_float_16k",
                 "sox -n -r 8000 -c 1 -e u-law {} synth 2 sine 300 gain -3",
                 "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=16000:duration=1 "
                 "-c:a pcm_f32le {}",
                 8000, 1, 35}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// A read that fails in the converted mix follows the word mix's rule: the input's samples of a
// block whose read fails stay as they were, those of the block before (silence in the first
// block); the failure is reported once at the input's read step, and the samples after the
// bytes not read keep their place. Failures are made through the read seam at chosen bytes, so
// the mix on one thread and the mix whose reader thread reads ahead meet them in the same
// blocks; with keepOlderOnFailure the failure ends the mix and the older output stays.
TEST(ConvertFailures, AFailedReadLeavesTheInputsBlockAsItWas) {
    TempFolder folder;
    constexpr std::size_t kBlock = 1000;  // frames of a block
    const Built built[2] = {BuildSound(Kind::S24, 2, 48000, 20'000, 5),
                            BuildSound(Kind::S16, 1, 48000, 15'000, 6)};
    const std::size_t frameBytes[2] = {6, 2};
    const std::string paths[2] = {folder.write("a.wav", built[0].bytes),
                                  folder.write("b.wav", built[1].bytes)};
    struct Case {
        const char* name;
        int input;
        std::size_t block;  // the block whose read fails, from one of its frames
        std::size_t frame;  // in the block
    };
    const Case cases[] = {
        {"the model, a later block", 0, 10, 200},
        {"the model, its first block", 0, 0, 999},
        {"the other input, a later block", 1, 7, 0},
    };
    const Bytes older(300, 0x42);
    for (const Case& c : cases) {
        // What the mix must give: the mix of the input whose failed block holds the block before.
        Bytes changed = built[c.input].bytes;
        const std::size_t blockBytes = kBlock * frameBytes[c.input];
        const std::size_t at = built[c.input].dataStart + c.block * blockBytes;
        for (std::size_t i = 0; i < blockBytes; ++i) {
            changed[at + i] = c.block == 0 ? 0 : changed[at - blockBytes + i];
        }
        std::string expectedInputs[2] = {paths[0], paths[1]};
        expectedInputs[c.input] = folder.write("changed.wav", changed);
        ConvertOptions convert;
        convert.bufferFrames = kBlock;
        const std::string expectedPath = folder.file("expected.wav");
        ASSERT_TRUE(MergeConverted(expectedInputs[0], expectedInputs[1], expectedPath, {}, convert)
                        .written);
        const Bytes expected = ReadAll(expectedPath);
        std::filesystem::remove(expectedPath);
        std::filesystem::remove(expectedInputs[c.input]);

        ReadFault fault;
        fault.from = at + c.frame * frameBytes[c.input];
        fault.to = fault.from + 1;
        for (bool readerThread : {false, true}) {
            for (bool keepOlder : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << (readerThread ? ", reader thread" : ", one thread")
                             << (keepOlder ? ", keeping the older" : ""));
                MixSourcePtr sources[2] = {MixSource::Open(paths[0]), MixSource::Open(paths[1])};
                sources[c.input] = MixSource::OpenWithReadFault(paths[c.input], fault);
                convert.paths.readerThread = readerThread;
                MixOptions options;
                options.keepOlderOnFailure = keepOlder;
                const std::string merged = folder.write("out.wav", older);
                MixRecorder recorded;
                const std::optional<MixResult> result = MergeConvertedSources(
                    *sources[0], *sources[1], merged, recorded.events(), options, convert);
                ASSERT_TRUE(result.has_value());
                EXPECT_EQ(recorded.lines(), std::vector<int>{c.input == 0 ? 126 : 128});
                ASSERT_EQ(recorded.failures.size(), 1u);
                EXPECT_EQ(recorded.failures[0].description,
                          "Cannot read '" + paths[c.input] + "': Input/output error");
                EXPECT_EQ(result->written, !keepOlder);
                EXPECT_TRUE(ReadAll(merged) == (keepOlder ? older : expected));
                EXPECT_EQ(folder.entries(),
                          (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// A FLAC file cut short (before the mix: its header still declares every frame) or with
// corrupted bytes in its frames: the samples libsndfile cannot give are a failed read, reported
// at the file's read step naming it; under keepOlderOnFailure (the command line) the older
// output stays. (Its missing samples used to be mixed as silence without a word.)
TEST(ConvertFailures, AFlacFileCutShortOrCorruptIsAFailedRead) {
    TempFolder folder;
    const std::size_t frames = 96'000;
    std::vector<double> tone(frames * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5 * std::sin(static_cast<double>(i / 2) * 0.05 + static_cast<double>(i % 2));
    }
    const std::string whole = folder.file("whole.flac");
    WriteSound(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, tone);
    const Bytes flac = ReadAll(whole);
    ASSERT_GT(flac.size(), 20'000u);
    Bytes corrupt = flac;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) {
        corrupt[i] ^= 0xA5;
    }
    const Bytes damaged[] = {
        Bytes(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() * 6 / 10)),
        corrupt};
    const char* names[] = {"cut short", "corrupt"};
    const std::string other = folder.write(
        "other.wav", BuildSound(Kind::S24, 1, 44100, 20'000, 3).bytes);  // the shorter one
    const Bytes older(100, 0x42);
    for (int d = 0; d < 2; ++d) {
        const std::string bad = folder.write("bad.flac", damaged[d]);
        for (bool flacFirst : {true, false}) {
            for (bool keepOlder : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << names[d] << (flacFirst ? ", first" : ", second")
                             << (keepOlder ? ", keeping the older" : ""));
                const std::string merged = folder.write("out.wav", older);
                MixRecorder recorder;
                MixOptions options;
                options.keepOlderOnFailure = keepOlder;
                const MixResult result =
                    flacFirst ? MergeConverted(bad, other, merged, recorder.events(), {}, options)
                              : MergeConverted(other, bad, merged, recorder.events(), {}, options);
                ASSERT_FALSE(recorder.failures.empty());
                EXPECT_EQ(recorder.lines().front(), flacFirst ? 126 : 128);
                EXPECT_EQ(recorder.failures.front().description.rfind(
                              "Cannot read the samples of '" + bad + "': ", 0),
                          0u)
                    << recorder.failures.front().description;
                EXPECT_EQ(result.written, !keepOlder);
                if (keepOlder) {
                    EXPECT_EQ(ReadAll(merged), older);
                } else {
                    // The output is as long as the header declares.
                    EXPECT_EQ(ReadSound(merged).info.frames, static_cast<sf_count_t>(frames));
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// The frames libsndfile decodes from a file, read to its end.
std::uint64_t DecodableFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return 0;
    }
    std::vector<double> buffer(4096 * static_cast<std::size_t>(info.channels));
    std::uint64_t frames = 0;
    for (sf_count_t got; (got = sf_readf_double(file, buffer.data(), 4096)) > 0;) {
        frames += static_cast<std::uint64_t>(got);
    }
    sf_close(file);
    return frames;
}

// An Ogg Vorbis file cut short has no length libsndfile can vouch for (it says the largest
// count): its length is found by reading it, so the mix is as long as its decodable part and no
// longer (it used to grow until the disk was full), whichever input it is and whatever the
// length rule.
TEST(ConvertLength, AnOggFileCutShortLastsAsLongAsItsDecodablePart) {
    TempFolder folder;
    const std::size_t frames = 5 * 44100;
    std::vector<double> noise(frames * 2);
    std::uint32_t state = 12345;
    for (double& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = 0.5 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
    }
    const std::string whole = folder.file("whole.ogg");
    WriteSound(whole, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, noise);
    const Bytes ogg = ReadAll(whole);
    const std::string cut = folder.write(
        "cut.ogg", Bytes(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 2)));
    const std::uint64_t decodable = DecodableFrames(cut);
    ASSERT_GT(decodable, 0u);
    ASSERT_LT(decodable, frames);
    EXPECT_EQ(InspectSound(cut).frames, static_cast<std::int64_t>(decodable));
    const std::string other =
        folder.write("other.wav", BuildSound(Kind::S16, 1, 44100, 1000, 3).bytes);
    for (MixLength length : {MixLength::Longer, MixLength::First}) {
        for (bool oggFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "length rule " << static_cast<int>(length)
                                              << (oggFirst ? ", the Ogg file first" : ""));
            ConvertOptions convert;
            convert.length = length;
            const std::string merged = folder.file("out.wav");
            MixRecorder recorder;
            const MixResult result =
                oggFirst ? MergeConverted(cut, other, merged, recorder.events(), convert)
                         : MergeConverted(other, cut, merged, recorder.events(), convert);
            EXPECT_TRUE(result.written);
            EXPECT_TRUE(recorder.failures.empty());
            const Sound sound = ReadSound(merged);
            const bool oggModel = length == MixLength::Longer || oggFirst;
            EXPECT_EQ(sound.info.frames, oggModel ? static_cast<sf_count_t>(decodable) : 1000);
        }
    }
}

// An MPEG stream's length is libsndfile's estimate, from its first frame's bit rate and the
// file's size: it is counted by reading, so that the mix lasts as long as the stream decodes.
// The bytes (found by the converted mix's fuzz target) begin with a Layer I frame header and
// decode to far fewer frames than the estimate.
TEST(ConvertLength, AnMpegStreamLastsAsLongAsItDecodes) {
    TempFolder folder;
    const std::string stream = folder.write(
        "stream.mp2",
        Bytes{
            0xff, 0xff, 0x00, 0x0f, 0x6c, 0xff, 0xff, 0x00, 0x00, 0x3e, 0x09, 0xfe, 0x00, 0x00,
            0x00, 0x00, 0xa8, 0x00, 0xaf, 0xad, 0xac, 0xab, 0xa9, 0xa8, 0xa6, 0x16, 0xa5, 0xa6,
            0xa8, 0xb2, 0xaf, 0xad, 0xac, 0xab, 0xa9, 0xa8, 0xa6, 0xac, 0xab, 0xaf, 0xff, 0xff,
            0xff, 0xbc, 0xa8, 0xa6, 0xac, 0xab, 0xa9, 0xa8, 0xa6, 0xac, 0xab, 0xa9, 0xa8, 0xa6,
            0xa8, 0xa6, 0x16, 0xa5, 0xa6, 0xa8, 0xb2, 0xaf, 0xff, 0xff, 0xbc, 0xa8, 0xa6, 0xac,
            0xab, 0xa9, 0xa8, 0xa6, 0xac, 0xab, 0xa9, 0xa8, 0xa6,
        });
    const std::uint64_t decodable = DecodableFrames(stream);
    EXPECT_EQ(InspectSound(stream).frames, static_cast<std::int64_t>(decodable));
    const std::string other =
        folder.write("other.wav", BuildSound(Kind::S16, 2, 44100, 100, 3).bytes);
    for (bool streamFirst : {true, false}) {
        SCOPED_TRACE(streamFirst ? "the stream first" : "the stream second");
        const std::string merged = folder.file("out.wav");
        const MixResult result = streamFirst ? MergeConverted(stream, other, merged, {}, {})
                                             : MergeConverted(other, stream, merged, {}, {});
        ASSERT_TRUE(result.written);
        EXPECT_EQ(static_cast<std::uint64_t>(ReadSound(merged).info.frames),
                  std::max<std::uint64_t>(decodable, 100));
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// An input shorter than one frame of the output is not looped (each pass would give less than
// a frame, and the passes would grow with the output without bound): the mix ends, and equals
// the mix without looping. Found by the converted mix's fuzz target.
TEST(ConvertOptions, AnInputShorterThanAnOutputFrameIsNotLooped) {
    TempFolder folder;
    const std::string model =
        folder.write("model.wav", BuildSound(Kind::S16, 2, 22050, 3000, 1).bytes);
    const std::string tiny =
        folder.write("tiny.wav", BuildSound(Kind::U8, 3, 1'200'000'000, 40, 2).bytes);
    ConvertOptions plain;
    plain.bufferFrames = 256;
    ConvertOptions looped = plain;
    looped.loop = true;
    ASSERT_TRUE(MergeConverted(model, tiny, folder.file("plain.wav"), {}, plain).written);
    ASSERT_TRUE(MergeConverted(model, tiny, folder.file("looped.wav"), {}, looped).written);
    EXPECT_TRUE(ReadAll(folder.file("looped.wav")) == ReadAll(folder.file("plain.wav")));
}

// ---------------------------------------------------------------------------------------------
// Placing and fading one input.

// A 16-bit mono WAV file at `rate`: `frames` frames of silence, or of `level` everywhere
// (`click` < 0), or with the one sample at frame `click` at `level`.
Bytes Pcm16Mono(int rate, std::size_t frames, std::int16_t level, std::int64_t click) {
    std::vector<std::int16_t> samples(frames, click < 0 ? level : std::int16_t{0});
    if (click >= 0) {
        samples[static_cast<std::size_t>(click)] = level;
    }
    return WavBuilder()
        .format(1, static_cast<std::uint32_t>(rate), 16)
        .data(testing::SamplesToBytes(samples))
        .bytes();
}

// A click in the placed input lands at its frame plus round(at x rate), the frames worked out
// by hand; the output lasts as long as the longer input where the placed one lands. The
// second input is placed, or the first (as a batch places its --with file), ahead of or after
// the other, at two rates, in blocks that split the silence ahead of it or not.
TEST(ConvertPlacement, AClickLandsAtItsFramePlusTheRoundedOffset) {
    TempFolder folder;
    struct Case {
        int rate;
        double at;
        int placed;
        std::size_t placedFrames, otherFrames;
        std::int64_t click;   // in the placed input
        std::int64_t lands;   // in the output
        std::int64_t frames;  // of the output
    };
    for (const Case& c : {
             Case{8000, 0.25, 1, 1000, 4000, 0, 2000, 4000},       // 2000 frames later
             Case{8000, 0.25, 1, 1000, 1000, 999, 2999, 3000},     // longer where it lands
             Case{44100, 0.01235, 1, 441, 44100, 0, 545, 44100},   // 544.635 frames
             Case{44100, 0.01234, 1, 441, 44100, 0, 544, 44100},   // 544.194 frames
             Case{44100, -0.00501, 1, 1000, 4410, 300, 79, 4410},  // -220.941: 221 skipped
             Case{8000, -0.1, 1, 3000, 500, 1000, 200, 2200},      // 800 skipped, still longer
             Case{44100, 0.5, 0, 100, 44100, 10, 22060, 44100},    // the first input placed
         }) {
        for (std::size_t block : {std::size_t{64}, std::size_t{0}}) {
            SCOPED_TRACE(::testing::Message() << c.rate << " Hz, at " << c.at << ", input "
                                              << c.placed << " placed, blocks of " << block);
            const std::string placed =
                folder.write("placed.wav", Pcm16Mono(c.rate, c.placedFrames, 16384, c.click));
            const std::string other =
                folder.write("other.wav", Pcm16Mono(c.rate, c.otherFrames, 0, -1));
            ConvertOptions options;
            options.at = c.at;
            options.placed = c.placed;
            options.bufferFrames = block;
            const std::string merged = folder.file("out.wav");
            ASSERT_TRUE(MergeConverted(c.placed == 1 ? other : placed,
                                       c.placed == 1 ? placed : other, merged, {}, options)
                            .written);
            const Sound out = ReadSound(merged);
            ASSERT_EQ(out.info.frames, c.frames);
            ASSERT_EQ(out.info.samplerate, c.rate);
            std::vector<std::int64_t> heard;
            for (std::size_t f = 0; f < out.samples.size(); ++f) {
                if (out.samples[f] != 0) {
                    heard.push_back(static_cast<std::int64_t>(f));
                    EXPECT_EQ(out.samples[f], 0.25) << "frame " << f;  // 16384 at half level
                }
            }
            EXPECT_EQ(heard, std::vector<std::int64_t>{c.lands});
        }
    }
}

// The placed input fades in over its first and out over its last frames as it lands, on half
// a cosine: 0.5 - 0.5 cos(pi n / N) at frame n of a fade of N frames, counted from its silent
// end. A constant second input at full level shows the envelope itself.
TEST(ConvertPlacement, FadesFollowHalfACosineWhereTheInputLands) {
    TempFolder folder;
    const int rate = 8000;
    const std::string first = folder.write("first.wav", Pcm16Mono(rate, 16000, 0, -1));
    const std::string second = folder.write("second.wav", Pcm16Mono(rate, 8000, 16384, -1));
    struct Case {
        double at;
        std::int64_t start, end;  // where the second lands in the output, [start, end)
        bool loop;
    };
    for (const Case& c :
         {Case{0.25, 2000, 10000, false}, Case{-0.5, 0, 4000, false}, Case{0.0, 0, 16000, true}}) {
        SCOPED_TRACE(::testing::Message() << "at " << c.at << (c.loop ? ", looped" : ""));
        ConvertOptions options;
        options.at = c.at;
        options.loop = c.loop;
        options.length = MixLength::First;
        options.fadeIn = 0.1;    // 800 frames
        options.fadeOut = 0.05;  // 400 frames
        options.gain[1] = 1.0;
        options.outputSamples = OutputSamples::Float;
        options.bufferFrames = 300;
        const std::string merged = folder.file("out.wav");
        ASSERT_TRUE(MergeConverted(first, second, merged, {}, options).written);
        const Sound out = ReadSound(merged);
        ASSERT_EQ(out.info.frames, 16000);
        auto envelope = [](double n, double frames) {
            return 0.5 - 0.5 * std::cos(std::numbers::pi * n / frames);
        };
        struct Point {
            std::int64_t frame;
            double level;
        };
        std::vector<Point> points = {{c.start, 0.0},
                                     {c.start + 200, 0.5 * envelope(200, 800)},
                                     {c.start + 400, 0.25},  // halfway: half the level
                                     {c.start + 799, 0.5 * envelope(799, 800)},
                                     {c.start + 800, 0.5},
                                     {c.end - 401, 0.5},
                                     {c.end - 400, 0.5 * envelope(399, 400)},
                                     {c.end - 201, 0.25},
                                     {c.end - 101, 0.5 * envelope(100, 400)},
                                     {c.end - 1, 0.0}};
        if (c.start > 0) {
            points.push_back({c.start - 1, 0.0});
        }
        if (c.end < 16000) {
            points.push_back({c.end, 0.0});
        }
        for (const Point& point : points) {
            EXPECT_NEAR(out.samples[static_cast<std::size_t>(point.frame)], point.level, 1e-6)
                << "frame " << point.frame;
        }
    }
    // Fades longer than half the input overlap: there both apply, each by its own formula, on
    // every frame (blocks of 300 frames cut across both fades and their overlap).
    ConvertOptions options;
    options.at = 0.125;  // lands at 1000, 8000 frames long
    options.length = MixLength::First;
    options.fadeIn = 0.75;  // 6000 frames
    options.fadeOut = 0.5;  // 4000 frames
    options.gain[1] = 1.0;
    options.outputSamples = OutputSamples::Float;
    options.bufferFrames = 300;
    const std::string merged = folder.file("overlap.wav");
    ASSERT_TRUE(MergeConverted(first, second, merged, {}, options).written);
    const Sound out = ReadSound(merged);
    ASSERT_EQ(out.info.frames, 16000);
    for (std::int64_t f = 0; f < 16000; ++f) {
        double level = 0;
        if (f >= 1000 && f < 9000) {
            const double in = f - 1000 < 6000
                                  ? 0.5 - 0.5 * std::cos(std::numbers::pi * (f - 1000) / 6000.0)
                                  : 1.0;
            const double outLevel =
                8999 - f < 4000 ? 0.5 - 0.5 * std::cos(std::numbers::pi * (8999 - f) / 4000.0)
                                : 1.0;
            level = 0.5 * in * outLevel;
        }
        ASSERT_NEAR(out.samples[static_cast<std::size_t>(f)], level, 1e-6) << "frame " << f;
    }
}

// ---------------------------------------------------------------------------------------------
// The level rules: passes that measure the inputs ahead of the pass that writes.

// --snr and --loudness measure in passes of their own: the result is the mix at the gains they
// found (the placed input at MixResult::snrGain, both inputs scaled by loudnessScale), whichever
// thread reads and whoever decodes, and the progress runs once from 0 to 100 over all the
// passes, never back. Blocks of another size sum the squares in another order: the gain found
// differs by rounding only.
TEST(ConvertLevels, MeasuringPassesGiveTheMixAtTheGainsFound) {
    TempFolder folder;
    const MixSourcePtr first = MixSource::Open(
        folder.write("first.wav", BuildSound(Kind::S24, 2, 48000, 30000, 21).bytes));
    const MixSourcePtr second = MixSource::Open(
        folder.write("second.wav", BuildSound(Kind::S16, 1, 44100, 20000, 22).bytes));
    MixOptions keep;
    keep.keepOlderOnFailure = true;
    struct Run {
        MixResult result;
        Bytes bytes;
        std::vector<int> progress;
    };
    auto mix = [&](const ConvertOptions& convert) {
        MixRecorder recorder;
        const std::string out = folder.file("out.wav");
        const std::optional<MixResult> result =
            MergeConvertedSources(*first, *second, out, recorder.events(), keep, convert);
        EXPECT_TRUE(result && result->written);
        EXPECT_TRUE(recorder.failures.empty());
        return Run{result.value_or(MixResult{}), ReadAll(out), recorder.progress};
    };
    struct Case {
        std::optional<double> snr;
        std::optional<double> loudness;
    };
    for (const Case& c : {Case{6.0, std::nullopt}, Case{std::nullopt, -30.0}, Case{-3.0, -30.0}}) {
        SCOPED_TRACE("snr " + (c.snr ? std::to_string(*c.snr) : "none") + ", loudness " +
                     (c.loudness ? std::to_string(*c.loudness) : "none"));
        ConvertOptions convert;
        convert.at = 0.1;
        convert.snr = c.snr;
        convert.loudness = c.loudness;
        const Run measured = mix(convert);
        EXPECT_EQ(measured.result.snrMiss, LevelMiss::kNone);
        EXPECT_EQ(measured.result.loudnessMiss, LevelMiss::kNone);
        ASSERT_EQ(measured.result.snrGain.has_value(), c.snr.has_value());
        ASSERT_EQ(measured.result.loudnessScale.has_value(), c.loudness.has_value());
        const std::size_t passes = 1 + (c.snr ? 1 : 0) + (c.loudness ? 1 : 0);
        ASSERT_FALSE(measured.progress.empty());
        EXPECT_TRUE(std::is_sorted(measured.progress.begin(), measured.progress.end()));
        EXPECT_LE(measured.progress.front(), static_cast<int>(100 / passes));
        EXPECT_EQ(measured.progress.back(), 100);

        const double scale = measured.result.loudnessScale.value_or(1.0);
        ConvertOptions fixed;
        fixed.at = 0.1;
        fixed.gain[0] = 0.5 * scale;
        fixed.gain[1] = measured.result.snrGain.value_or(0.5) * scale;
        EXPECT_TRUE(mix(fixed).bytes == measured.bytes);

        for (bool readerThread : {false, true}) {
            for (bool directDecoding : {false, true}) {
                SCOPED_TRACE(std::string(readerThread ? "reader thread" : "one thread") +
                             (directDecoding ? ", direct decoding" : ", libsndfile decoding"));
                ConvertOptions other = convert;
                other.paths.readerThread = readerThread;
                other.paths.directDecoding = directDecoding;
                const Run again = mix(other);
                EXPECT_TRUE(again.bytes == measured.bytes);
                EXPECT_EQ(again.progress, measured.progress);
            }
        }
        auto near = [](std::optional<double> a, std::optional<double> b) {
            return a.has_value() == b.has_value() &&
                   (!a || std::abs(*a - *b) <= 1e-12 * std::abs(*b));
        };
        // This short mix is held whole in one block between the passes. Blocks of 64 frames,
        // and blocks of the default size with the inputs read again for every pass, find the
        // same gains but for rounding, and write the mix at the gains they found.
        ConvertOptions small = convert;
        small.bufferFrames = 64;
        ConvertOptions unheld = convert;
        unheld.paths.holdShortMix = false;
        for (const ConvertOptions& blocked : {small, unheld}) {
            const Run blocks = mix(blocked);
            EXPECT_TRUE(near(blocks.result.snrGain, measured.result.snrGain));
            EXPECT_TRUE(near(blocks.result.loudnessScale, measured.result.loudnessScale));
            EXPECT_TRUE(std::is_sorted(blocks.progress.begin(), blocks.progress.end()));
            EXPECT_EQ(blocks.progress.back(), 100);
            const double blockScale = blocks.result.loudnessScale.value_or(1.0);
            ConvertOptions at = fixed;
            at.gain[0] = 0.5 * blockScale;
            at.gain[1] = blocks.result.snrGain.value_or(0.5) * blockScale;
            EXPECT_TRUE(mix(at).bytes == blocks.bytes);
        }
    }
}

// Where the rules cannot be met the mix is the one without them, and the result says why: no
// frame where both inputs sound (the second placed past the first's end, the first's length
// taken), either input silent there, a silent mix for loudness. Nothing fails.
TEST(ConvertLevels, RulesThatCannotBeMetLeaveTheMixAsWithoutThem) {
    TempFolder folder;
    const std::string sound =
        folder.write("sound.wav", BuildSound(Kind::S16, 1, 8000, 4000, 31).bytes);
    const std::string silent = folder.file("silent.wav");
    WriteSound(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<double>(4000));
    struct Case {
        std::string first, second;
        double at;
        MixLength length;
        bool snr;
        LevelMiss snrMiss, loudnessMiss;
    };
    for (const Case& c : {
             Case{sound, sound, 0.6, MixLength::Longer, true, LevelMiss::kNoOverlap,
                  LevelMiss::kNone},
             Case{sound, silent, 0.1, MixLength::Longer, true, LevelMiss::kSilentSecond,
                  LevelMiss::kNone},
             Case{silent, sound, 0.0, MixLength::First, true, LevelMiss::kSilentFirst,
                  LevelMiss::kNone},
             Case{silent, silent, 0.0, MixLength::Longer, false, LevelMiss::kNone,
                  LevelMiss::kUnmeasurable},
         }) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.snrMiss)) + " " +
                     std::to_string(static_cast<int>(c.loudnessMiss)));
        ConvertOptions plain;
        plain.at = c.at;
        plain.length = c.length;
        ConvertOptions ruled = plain;
        if (c.snr) {
            ruled.snr = 10;
        } else {
            ruled.loudness = -23;
        }
        MixRecorder recorder;
        const MixResult result =
            MergeConverted(c.first, c.second, folder.file("ruled.wav"), recorder.events(), ruled);
        EXPECT_TRUE(result.written);
        EXPECT_EQ(result.failures, 0);
        EXPECT_EQ(result.snrMiss, c.snrMiss);
        EXPECT_EQ(result.loudnessMiss, c.loudnessMiss);
        EXPECT_FALSE(result.snrGain);
        EXPECT_FALSE(result.loudnessScale);
        EXPECT_EQ(recorder.progress.back(), 100);
        ASSERT_TRUE(MergeConverted(c.first, c.second, folder.file("plain.wav"), {}, plain).written);
        EXPECT_TRUE(ReadAll(folder.file("ruled.wav")) == ReadAll(folder.file("plain.wav")));
    }
}

// A read that fails in every pass (the measuring passes' and the writing one's), or once in
// a mix held in one block, is reported once, at the input's read step, as the mix without the level
// rules reports it; under keepOlderOnFailure nothing is written.
TEST(ConvertLevels, AFailedReadIsReportedOnceOverAllPasses) {
    TempFolder folder;
    const Built built[2] = {BuildSound(Kind::S24, 2, 48000, 20'000, 5),
                            BuildSound(Kind::S16, 1, 48000, 15'000, 6)};
    const std::string paths[2] = {folder.write("a.wav", built[0].bytes),
                                  folder.write("b.wav", built[1].bytes)};
    for (int input : {0, 1}) {
        ReadFault fault;
        fault.from = built[input].dataStart + 7000 * (input == 0 ? 6 : 2);
        fault.to = fault.from + 1;
        for (const auto& [keepOlder, held] : {std::pair{false, true}, std::pair{true, true},
                                              std::pair{false, false}, std::pair{true, false}}) {
            SCOPED_TRACE(::testing::Message()
                         << "input " << input << (keepOlder ? ", keeping the older" : "")
                         << (held ? ", held in one block" : ", read again for every pass"));
            MixSourcePtr sources[2] = {MixSource::Open(paths[0]), MixSource::Open(paths[1])};
            sources[input] = MixSource::OpenWithReadFault(paths[input], fault);
            ConvertOptions convert;
            convert.snr = 3;
            convert.loudness = -20;
            convert.paths.holdShortMix = held;
            MixOptions options;
            options.keepOlderOnFailure = keepOlder;
            MixRecorder recorded;
            const std::optional<MixResult> result =
                MergeConvertedSources(*sources[0], *sources[1], folder.file("out.wav"),
                                      recorded.events(), options, convert);
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(recorded.lines(), std::vector<int>{input == 0 ? 126 : 128});
            ASSERT_EQ(recorded.failures.size(), 1u);
            EXPECT_EQ(recorded.failures[0].description,
                      "Cannot read '" + paths[input] + "': Input/output error");
            EXPECT_EQ(result->written, !keepOlder);
        }
    }
}

// The placed input taken from a frame of its own (ConvertOptions::start) runs on to its end,
// then from its beginning: output frame f where it lands holds its frame (start + f - lead) mod
// its length, worked out here from the input's own samples; without looping it lasts its own
// length, with looping it fills the output. Placed second or first (as a batch places its
// --with file), after a lead or with its start skipped, the model or not, in blocks that split
// the wrap or not.
TEST(ConvertPlacement, AStartedInputWrapsToItsBeginning) {
    TempFolder folder;
    const int rate = 8000;
    struct Case {
        int placed;
        std::size_t placedFrames, otherFrames;
        std::uint64_t start;
        double at;
        bool loop;
        std::int64_t lead;    // output frames ahead of the placed input (negative: skipped)
        std::int64_t frames;  // of the output
    };
    for (const Case& c : {
             Case{1, 1000, 3000, 300, 0.0, false, 0, 3000},
             Case{1, 1000, 3000, 300, 0.0, true, 0, 3000},
             Case{1, 1000, 3000, 300, 0.1, false, 800, 3000},
             Case{1, 1000, 3000, 300, -0.01, false, -80, 3000},
             Case{0, 1000, 3000, 999, 0.0, false, 0, 3000},
             Case{0, 3000, 1000, 2500, 0.0, false, 0, 3000},  // the placed input is the model
             Case{1, 1000, 3000, 1300, 0.0, false, 0, 3000},  // taken modulo its length
         }) {
        for (std::size_t block : {std::size_t{64}, std::size_t{0}}) {
            SCOPED_TRACE(::testing::Message()
                         << "input " << c.placed << " placed from frame " << c.start << ", at "
                         << c.at << (c.loop ? ", looped" : "") << ", blocks of " << block);
            std::vector<std::int16_t> samples(c.placedFrames);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::int16_t>(static_cast<int>(i * 7 % 20000) - 10000);
            }
            const std::string placed =
                folder.write("placed.wav", WavBuilder()
                                               .format(1, static_cast<std::uint32_t>(rate), 16)
                                               .data(testing::SamplesToBytes(samples))
                                               .bytes());
            const std::string other =
                folder.write("other.wav", Pcm16Mono(rate, c.otherFrames, 0, -1));
            ConvertOptions options;
            options.start = c.start;
            options.at = c.at;
            options.loop = c.loop;
            options.placed = c.placed;
            options.gain[c.placed] = 1.0;
            options.outputSamples = OutputSamples::Float;
            options.bufferFrames = block;
            const std::string merged = folder.file("out.wav");
            ASSERT_TRUE(MergeConverted(c.placed == 1 ? other : placed,
                                       c.placed == 1 ? placed : other, merged, {}, options)
                            .written);
            const Sound out = ReadSound(merged);
            ASSERT_EQ(out.info.frames, c.frames);
            const auto length = static_cast<std::int64_t>(c.placedFrames);
            std::size_t wrong = 0;
            for (std::int64_t f = 0; f < c.frames; ++f) {
                // The frame of the rotated input heard at output frame f, if any.
                const std::int64_t n = f - c.lead;
                double expected = 0;
                if (n >= 0 && (c.loop || n < length)) {
                    const auto frame =
                        static_cast<std::size_t>((static_cast<std::int64_t>(c.start) + n) % length);
                    expected = samples[frame] / 32768.0;
                }
                if (out.samples[static_cast<std::size_t>(f)] != expected && wrong++ < 5) {
                    ADD_FAILURE() << "frame " << f << ": "
                                  << out.samples[static_cast<std::size_t>(f)] << ", not "
                                  << expected;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// A missing input beside a file that is no 16-bit WAV file (24-bit, 8-bit, float, FLAC): that
// file is converted at half level, in its own format and length, the missing one silent, with
// the steps the word mix reports for a missing input (its open and its reads, with the same
// words); never its bytes mixed as 16-bit words. Beside a 16-bit file the word mix stays.
TEST(MissingInput, BesideAFileOfAnotherFormatConvertsThatFileAtHalfLevel) {
    TempFolder folder;
    const std::vector<double> tone = [] {
        std::vector<double> samples(2 * 3000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = 0.6 * std::sin(static_cast<double>(i / 2) * 0.05 + (i % 2) * 0.3);
        }
        return samples;
    }();
    const std::string missing = folder.file("missing.wav");
    const std::string words16 = folder.file("words16.wav");
    WriteSound(words16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, tone);
    // What the word mix reports for the missing input, each side.
    std::vector<StepFailure> expectedFailures[2];
    for (int side : {0, 1}) {
        MixRecorder words;
        const MixResult result =
            side == 0 ? MergeWave(missing, words16, folder.file("w.wav"), words.events())
                      : MergeWave(words16, missing, folder.file("w.wav"), words.events());
        ASSERT_TRUE(result.written);
        expectedFailures[side] = words.failures;
        ASSERT_EQ(words.lines(), side == 0
                                     ? (std::vector<int>{kLineOpenFirst, kLineReadFirstBlock})
                                     : (std::vector<int>{kLineOpenSecond, kLineReadSecondBlock}));
    }
    struct Case {
        const char* name;
        int format;
        double step;  // of the format's samples (0: float)
    };
    for (const Case& c : {Case{"deep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
                          Case{"byte.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.0 / 128},
                          Case{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
                          Case{"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768}}) {
        const std::string present = folder.file(c.name);
        WriteSound(present, c.format, 2, 8000, tone);
        const Sound input = ReadSound(present);
        for (int side : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) +
                         (side == 0 ? ", first missing" : ", second missing"));
            const std::string out = folder.file(std::string("out-") + c.name);
            MixRecorder recorder;
            const MixResult result = side == 0
                                         ? MergeWave(missing, present, out, recorder.events())
                                         : MergeWave(present, missing, out, recorder.events());
            EXPECT_TRUE(result.written);
            EXPECT_EQ(result.failures, 2);
            ASSERT_EQ(recorder.failures.size(), 2u);
            for (std::size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(recorder.failures[k].line, expectedFailures[side][k].line);
                EXPECT_EQ(recorder.failures[k].description, expectedFailures[side][k].description);
            }
            EXPECT_EQ(recorder.progress.back(), 100);
            const Sound mixed = ReadSound(out);
            EXPECT_EQ(mixed.info.format, input.info.format);
            ASSERT_EQ(mixed.samples.size(), input.samples.size());
            for (std::size_t i = 0; i < input.samples.size(); ++i) {
                const double half = input.samples[i] * 0.5;
                const double expected = c.step > 0 ? std::nearbyint(half / c.step) * c.step : half;
                ASSERT_NEAR(mixed.samples[i], expected, 1e-12) << "sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom
