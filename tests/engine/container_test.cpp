// The output's container: the rule by name, and the converted mix writing FLAC, Ogg Vorbis and
// AIFF files, with the samples each holds and the samples clipped on the way.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/merge_wave.h"
#include "mix_recorder.h"
#include "sound_fixture.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::ReadAll;
using testing::ReadSound;
using testing::TempFolder;
using testing::WriteSound;

TEST(OutputContainer, FollowsTheNamesEndingWithoutRegardToCase) {
    const struct {
        const char* name;
        OutputContainer container;
    } cases[] = {
        {"out.flac", OutputContainer::Flac},  {"OUT.FLAC", OutputContainer::Flac},
        {"a/b.ogg", OutputContainer::Vorbis}, {"b.Oga", OutputContainer::Vorbis},
        {"c.aif", OutputContainer::Aiff},     {"c.AIFF", OutputContainer::Aiff},
        {"d.wav", OutputContainer::Wav},      {"d.flac.wav", OutputContainer::Wav},
        {"take.aifc", OutputContainer::Wav},  {"noext", OutputContainer::Wav},
        {"dir.flac/x", OutputContainer::Wav}, {"dir.flac\\x", OutputContainer::Wav},
        {"out.flac ", OutputContainer::Wav},  {"", OutputContainer::Wav},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContainerOfName(c.name), c.container) << c.name;
    }
}

// Samples of a float model, some past full scale.
std::vector<double> Loud(std::size_t frames) {
    std::vector<double> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = 1.6 * std::sin(static_cast<double>(i) * 0.01);
    }
    return samples;
}

// Each container holds what its rule says, and the converted mix counts the samples it clips
// for every output whose samples are clamped: FLAC 24-bit from a float model, Vorbis clamped to
// full scale, AIFF float keeping them.
TEST(OutputContainer, EachContainerHoldsItsSamplesAndCountsClipping) {
    TempFolder folder;
    const std::string model = folder.file("model.wav");
    const std::string other = folder.file("other.wav");
    WriteSound(model, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, Loud(8000));
    WriteSound(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<double>(4000, 0.0));
    const struct {
        const char* name;
        OutputContainer container;
        int format;
        bool clamps;
    } cases[] = {
        {"out.flac", OutputContainer::Flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
        {"out.ogg", OutputContainer::Vorbis, SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"out.aiff", OutputContainer::Aiff, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, false},
        {"out.wav", OutputContainer::Wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.gain[0] = 1.0;
        options.container = c.container;
        ConvertReport report;
        testing::MixRecorder told;
        const std::string merged = folder.file(c.name);
        const MixResult result =
            MergeConverted(model, other, merged, told.events(), options, {}, &report);
        ASSERT_TRUE(result.written);
        EXPECT_TRUE(told.failures.empty());
        EXPECT_EQ(report.clamps, c.clamps);
        const testing::Sound sound = ReadSound(merged);
        EXPECT_EQ(sound.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
        EXPECT_EQ(sound.info.frames, 8000);
        // The samples past full scale: 1.6 sin(0.01 i) > 1 for about 44% of them.
        std::uint64_t past = 0;
        for (double sample : Loud(8000)) {
            past += std::abs(sample) > 1.0 ? 1 : 0;
        }
        EXPECT_EQ(result.clipped, c.clamps ? past : 0u);
        double peak = 0;
        for (double sample : sound.samples) {
            peak = std::max(peak, std::abs(sample));
        }
        if (c.clamps) {
            // Vorbis, being lossy, rings a little past what it was fed.
            EXPECT_LE(peak, c.container == OutputContainer::Vorbis ? 1.1 : 1.0);
        } else {
            EXPECT_GT(peak, 1.5);
        }
    }
}

// The windows (MergeWave) and tessaloom-mix (containerByName) alike write the container the name
// asks for. Two matching 16-bit files keep the word mix's rule (each word halved, truncating,
// then summed) in every lossless container, and so does the converted mix asked for 16 bits:
// every result decodes to the samples of the word mix's WAV file, odd words included, where a
// rounded sum of the halves would differ by a step.
TEST(OutputContainer, EveryFrontEndFollowsTheNameAndAnExactPairKeepsTheWordRule) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    std::vector<double> first(2 * 1600);
    std::vector<double> second(2 * 800);
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<double>(static_cast<int>((i * 7919) % 60001) - 30000) / 32768.0;
    }
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<double>(static_cast<int>((i * 104729) % 50001) - 25000) / 32768.0;
    }
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, first);
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, second);
    first = ReadSound(a).samples;  // as stored: libsndfile scales doubles by 32767 to write
    second = ReadSound(b).samples;
    const std::string words = folder.file("words.wav");
    ASSERT_TRUE(MergeWave(a, b, words).written);
    const testing::Sound expected = ReadSound(words);
    ASSERT_EQ(expected.samples.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto word = [](double sample) { return static_cast<int>(sample * 32768.0); };
        ASSERT_EQ(word(expected.samples[i]),
                  word(first[i]) / 2 + (i < second.size() ? word(second[i]) / 2 : 0));
    }

    MixOptions named;
    named.containerByName = true;
    const MixSourcePtr sources[2] = {MixSource::Open(a), MixSource::Open(b)};
    struct Case {
        const char* name;
        int format;
        bool windows;  // mixed by MergeWave, as the windows mix
    };
    for (const Case& c : {Case{"windows.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                          Case{"windows.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
                          Case{"named.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
                          Case{"named.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false}}) {
        SCOPED_TRACE(c.name);
        const std::string out = folder.file(c.name);
        ASSERT_TRUE(c.windows ? MergeWave(a, b, out).written
                              : MergeWaveSources(*sources[0], *sources[1], out, {}, named).written);
        const testing::Sound sound = ReadSound(out);
        EXPECT_EQ(sound.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
        EXPECT_TRUE(sound.samples == expected.samples);
    }
    // The converted mix asked for 16 bits, and a WAV name that keeps the word mix's bytes.
    ConvertOptions sixteen;
    sixteen.outputSamples = OutputSamples::Pcm16;
    const std::string converted = folder.file("converted.wav");
    ASSERT_TRUE(MergeConverted(a, b, converted, {}, sixteen).written);
    EXPECT_TRUE(ReadSound(converted).samples == expected.samples);
    const std::string wav = folder.file("named.wav");
    ASSERT_TRUE(MergeWaveSources(*sources[0], *sources[1], wav, {}, named).written);
    EXPECT_EQ(ReadAll(wav), ReadAll(words));
    // At other levels the pair is converted as any other: rounded, not truncated.
    ConvertOptions quieter;
    quieter.gain[1] = 0.25;
    const std::string level = folder.file("level.flac");
    ASSERT_TRUE(
        MergeConvertedSources(*sources[0], *sources[1], level, {}, named, quieter)->written);
    const testing::Sound leveled = ReadSound(level);
    ASSERT_EQ(leveled.samples.size(), first.size());
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(leveled.samples[i] * 32768.0,
                  std::nearbyint(first[i] * 16384.0 + second[i] * 8192.0));
    }
}

// A FLAC file holds at most 8 channels; a container that cannot hold the samples asked for is
// refused at the output's step, and nothing is written.
TEST(OutputContainer, WhatAContainerCannotHoldIsRefused) {
    TempFolder folder;
    const std::string wide = folder.file("wide.wav");
    WriteSound(wide, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9, 8000, std::vector<double>(9 * 100, 0.1));
    const struct {
        OutputSamples samples;
        const char* name;
        OutputContainer container;
        std::string problem;
    } cases[] = {
        {OutputSamples::Model, "wide.flac", OutputContainer::Flac,
         "Cannot write a FLAC file of 9 channels at 8000 Hz in that sample format"},
        {OutputSamples::Float, "f.flac", OutputContainer::Flac,
         "'" + folder.file("f.flac") +
             "' is a FLAC file, which holds 8-, 16- or 24-bit samples, not float ones"},
        {OutputSamples::Pcm32, "f.flac", OutputContainer::Flac,
         "'" + folder.file("f.flac") +
             "' is a FLAC file, which holds 8-, 16- or 24-bit samples, not 32-bit ones"},
        {OutputSamples::Pcm16, "v.ogg", OutputContainer::Vorbis,
         "'" + folder.file("v.ogg") + "' is an Ogg Vorbis file, which stores no sample width"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.outputSamples = c.samples;
        options.container = c.container;
        testing::MixRecorder told;
        const MixResult result =
            MergeConverted(wide, wide, folder.file(c.name), told.events(), options);
        EXPECT_FALSE(result.written);
        ASSERT_EQ(told.failures.size(), 1u);
        EXPECT_EQ(told.failures[0].line, kLineOpenMerged);
        EXPECT_EQ(told.failures[0].description, c.problem);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"wide.wav"});
    }
}

}  // namespace
}  // namespace tessaloom
