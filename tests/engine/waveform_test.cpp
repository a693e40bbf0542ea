// The waveform of a WAV file: lowest and highest value per column, the peak and the full-scale
// marks, for known signals; the view of it at other zooms; the file version that keys the cache.
#include "engine/waveform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::TempFolder;
using testing::WavBuilder;

// A sine of `amplitude` (in steps) with a period of 100 frames: frames 25 and 75 of each period
// hold the exact peaks.
std::vector<std::int16_t> Sine(std::size_t frames, int amplitude) {
    // Returns one sample per frame; the stereo case further down interleaves a second channel
    // itself.
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase is 2π·i/100, so frame 25 gives sin = 1 and frame 75 gives sin = -1. With
        // amplitude 16384 they round to exactly 16384 and -16384, which read as 0.5 and -0.5 of
        // full scale (32768). With 1000 frames in 10 columns each column spans one whole period
        // and so holds both peaks.
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100)));
    }
    return samples;
}

// Frames 0-49 of every 100 hold `high` and frames 50-99 hold `low`, because (i / 50) % 2 is 0 in
// the first half. Like the sine, each 100-frame column holds both levels.
std::vector<std::int16_t> Square(std::size_t frames, int high, int low) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = static_cast<std::int16_t>((i / 50) % 2 ? low : high);
    }
    return samples;
}

// One signal and the values every column must show. `samples` is interleaved over `channels`, and
// low, high and peak are in full-scale units (sample / 32768).
struct SignalCase {
    const char* name;
    std::vector<std::int16_t> samples;
    std::uint16_t channels;
    std::size_t columns;
    // Expected in every column.
    float low;
    float high;
    bool fullScale;
    float peak;
};

// The full-scale cases show that 16-bit samples are uneven: -32768 reads as -1.0 but 32767 reads
// as 32767/32768, and either one sets the full-scale mark, as the top-only case shows. The peak is
// the largest magnitude, so a low of -1.0 gives a peak of 1.0.
TEST(Waveform, KnownSignalsGiveTheirExtremesInEveryColumn) {
    const std::vector<SignalCase> cases = {
        {"sine at half scale", Sine(1000, 16384), 1, 10, -0.5f, 0.5f, false, 0.5f},
        {"silence", std::vector<std::int16_t>(1000, 0), 1, 10, 0.0f, 0.0f, false, 0.0f},
        {"square at half scale", Square(1000, 16384, -16384), 1, 10, -0.5f, 0.5f, false, 0.5f},
        {"square at full scale", Square(1000, 32767, -32768), 1, 10, -1.0f, 32767.0f / 32768, true,
         1.0f},
        {"square reaching the top only", Square(1000, 32767, 0), 1, 10, 0.0f, 32767.0f / 32768,
         true, 32767.0f / 32768},
        // Stereo: one channel silent, the other a sine; both count toward a column.
        {"stereo, one channel silent",
         [] {
             // Left channel a sine of 8192 (0.25 of full scale), right channel silent. The zero
             // samples fall inside the sine's range, so a column still reads -0.25 to 0.25.
             std::vector<std::int16_t> both;
             for (std::int16_t s : Sine(1000, 8192)) {
                 both.push_back(s);
                 both.push_back(0);
             }
             return both;
         }(),
         2, 10, -0.25f, 0.25f, false, 0.25f},
    };
    TempFolder folder;
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same name and opens the file afresh before computing.
        const std::string path =
            folder.write("signal.wav", testing::CanonicalWav(c.samples, c.channels, 8000));
        const MixSourcePtr source = MixSource::Open(path);
        const Waveform wave = ComputeWaveform(*source, c.columns);
        // The problem text is streamed so that a failed read shows why it failed.
        ASSERT_TRUE(wave.complete) << wave.problem;
        // Frames are samples over channels: the stereo case's 2000 samples make 1000 frames.
        EXPECT_EQ(wave.layout.frames, c.samples.size() / c.channels);
        EXPECT_EQ(wave.layout.sampleRate, 8000);
        ASSERT_EQ(wave.columns.size(), c.columns);
        for (std::size_t i = 0; i < c.columns; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(wave.columns.low[i], c.low);
            EXPECT_FLOAT_EQ(wave.columns.high[i], c.high);
            // The per-column mark is stored as a number and compared against 0 here.
            EXPECT_EQ(wave.columns.fullScale[i] != 0, c.fullScale);
        }
        EXPECT_FLOAT_EQ(wave.peak, c.peak);
        EXPECT_EQ(wave.reachesFullScale, c.fullScale);
    }
}

// The ramp makes each column's low its first frame and its high its last, so the bounds show
// exactly where one column ends and the next begins.
TEST(Waveform, ColumnsSplitTheFramesEvenlyAndInOrder) {
    // Ten frames 0, 1000 ... 9000 in three columns: frames 0-2, 3-5, 6-9.
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 10; ++i) {
        samples.push_back(static_cast<std::int16_t>(i * 1000));
    }
    TempFolder folder;
    const MixSourcePtr source =
        MixSource::Open(folder.write("ramp.wav", testing::CanonicalWav(samples)));
    const Waveform wave = ComputeWaveform(*source, 3);
    ASSERT_EQ(wave.columns.size(), 3u);
    // One ramp step of 1000, in full-scale units.
    const float step = 1000.0f / 32768;
    EXPECT_FLOAT_EQ(wave.columns.low[0], 0 * step);
    EXPECT_FLOAT_EQ(wave.columns.high[0], 2 * step);
    EXPECT_FLOAT_EQ(wave.columns.low[1], 3 * step);
    EXPECT_FLOAT_EQ(wave.columns.high[1], 5 * step);
    EXPECT_FLOAT_EQ(wave.columns.low[2], 6 * step);
    EXPECT_FLOAT_EQ(wave.columns.high[2], 9 * step);
    // More columns asked for than there are frames: one per frame.
    EXPECT_EQ(ComputeWaveform(*source, 100).columns.size(), 10u);
}

TEST(Waveform, OtherSampleFormatsAreReadAsTheyAreDeclared) {
    struct FormatCase {
        const char* name;
        std::uint16_t formatCode;
        std::uint16_t bits;
        Bytes sampleBytes;  // two samples
        float low;
        float high;
        bool fullScale;
    };
    const std::vector<FormatCase> cases = {
        {"8-bit unsigned", 1, 8, {0x80, 0xC0}, 0.0f, 0.5f, false},
        {"8-bit at the bottom", 1, 8, {0x00, 0x80}, -1.0f, 0.0f, true},
        {"24-bit", 1, 24, {0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F}, -0.5f, 8388607.0f / 8388608, true},
        {"32-bit float beyond full scale",
         3,
         32,
         {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xBF},
         -0.5f,
         1.5f,
         true},
    };
    TempFolder folder;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(
            "format.wav",
            WavBuilder().format(1, 8000, c.bits, c.formatCode).data(c.sampleBytes).bytes());
        // A single column, so its low and high are the extremes of both samples.
        const Waveform wave = ComputeWaveform(*MixSource::Open(path), 1);
        ASSERT_TRUE(wave.complete) << wave.problem;
        ASSERT_EQ(wave.columns.size(), 1u);
        EXPECT_FLOAT_EQ(wave.columns.low[0], c.low);
        EXPECT_FLOAT_EQ(wave.columns.high[0], c.high);
        EXPECT_EQ(wave.reachesFullScale, c.fullScale);
    }
}

// The waveform reads what the converted mix reads: the same samples give the same peaks in a
// RIFF, an RF64 and a Wave64 file.
TEST(Waveform, Rf64AndWave64FilesGiveThePeaksOfTheSameSamplesInARiffFile) {
    // Left channel is a sine of 20000, right is the negated half of it. The 3001 frames plus a
    // final frame at both extremes make 3002 frames, which 37 columns cannot split evenly.
    std::vector<std::int16_t> stereo;
    for (std::int16_t s : Sine(3001, 20000)) {
        stereo.push_back(s);
        stereo.push_back(static_cast<std::int16_t>(-s / 2));
    }
    stereo.push_back(32767);  // a last frame at full scale
    stereo.push_back(-32768);
    const Bytes samples = testing::SamplesToBytes(stereo);
    // Format code 1, two channels, 44100 Hz, 16 bits, matching the layout checked below. The same
    // body goes into all three containers.
    const Bytes format = testing::FormatBody(1, 2, 44100, 16);
    TempFolder folder;
    // The RIFF file is the reference the other two containers are compared against.
    const Waveform riff =
        ComputeWaveform(*MixSource::Open(folder.write(
                            "riff.wav", WavBuilder().chunk("fmt ", format).data(samples).bytes())),
                        37);
    ASSERT_TRUE(riff.complete) << riff.problem;
    ASSERT_EQ(riff.columns.size(), 37u);
    for (const auto& [name, bytes] :
         {std::pair{"rf64.wav", testing::Rf64File(format, samples)},
          std::pair{"wave64.w64", testing::Wave64File(format, samples)}}) {
        SCOPED_TRACE(name);
        const Waveform wave = ComputeWaveform(*MixSource::Open(folder.write(name, bytes)), 37);
        ASSERT_TRUE(wave.complete) << wave.problem;
        EXPECT_EQ(wave.layout.frames, riff.layout.frames);
        EXPECT_EQ(wave.layout.sampleRate, 44100);
        EXPECT_EQ(wave.layout.channels, 2);
        // Exact equality, not a float tolerance: identical samples must give identical columns
        // whatever the container.
        EXPECT_EQ(wave.columns.low, riff.columns.low);
        EXPECT_EQ(wave.columns.high, riff.columns.high);
        EXPECT_EQ(wave.columns.fullScale, riff.columns.fullScale);
        EXPECT_EQ(wave.peak, riff.peak);
        // The final frame at 32767 / -32768 sets the mark in every container.
        EXPECT_TRUE(wave.reachesFullScale);
    }
}

// 64-bit float, A-law, u-law and extensible headers, as the converted mix decodes them.
TEST(Waveform, EveryEncodingOfTheConvertedMixIsRead) {
    // Each case holds two samples in one channel. `format` is a complete format-chunk body, so the
    // extensible header can be written as well.
    struct Case {
        const char* name;
        Bytes format;
        Bytes sampleBytes;  // two samples
        float low;
        float high;
        bool fullScale;
    };
    // The extensible 32-bit float case carries the same samples and expectations as the plain
    // 32-bit float case of the previous test, so the extensible header must decode to the same
    // values.
    const std::vector<Case> cases = {
        {"64-bit float",
         testing::FormatBody(3, 1, 8000, 64),
         {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF},
         -0.25f,
         0.5f,
         false},
        {"A-law",
         testing::FormatBody(6, 1, 8000, 8),
         {0xD5, 0x2A},
         -32256.0f / 32768,
         8.0f / 32768,
         true},
        {"u-law", testing::FormatBody(7, 1, 8000, 8), {0xFF, 0xFE}, 0.0f, 8.0f / 32768, false},
        {"extensible 32-bit float",
         testing::ExtensibleFormatBody(3, 1, 8000, 32, 32),
         {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xBF},
         -0.5f,
         1.5f,
         true},
        {"extensible 24-bit",
         testing::ExtensibleFormatBody(1, 1, 8000, 24, 24),
         {0x00, 0x00, 0xC0, 0x00, 0x00, 0x40},
         -0.5f,
         0.5f,
         false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(
            "format.wav", WavBuilder().chunk("fmt ", c.format).data(c.sampleBytes).bytes());
        const Waveform wave = ComputeWaveform(*MixSource::Open(path), 1);
        ASSERT_TRUE(wave.complete) << wave.problem;
        ASSERT_EQ(wave.columns.size(), 1u);
        // Two samples in one channel make two frames, whatever the sample width.
        EXPECT_EQ(wave.layout.frames, 2u);
        EXPECT_FLOAT_EQ(wave.columns.low[0], c.low);
        EXPECT_FLOAT_EQ(wave.columns.high[0], c.high);
        EXPECT_EQ(wave.reachesFullScale, c.fullScale);
    }
}

// There are three ways to fail. A missing file gives some non-empty reason, a file without RIFF
// chunks gives a fixed text, and an undecodable format gets a message naming its format code and
// bit width.
TEST(Waveform, WhatCannotBeDrawnSaysWhy) {
    TempFolder folder;
    const std::string missing = folder.file("missing.wav");
    const Waveform none = ComputeWaveform(*MixSource::Open(missing), 10);
    EXPECT_FALSE(none.complete);
    EXPECT_FALSE(none.problem.empty());
    const std::string text = folder.write("text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
    const Waveform notWav = ComputeWaveform(*MixSource::Open(text), 10);
    EXPECT_FALSE(notWav.complete);
    EXPECT_EQ(notWav.problem, "Not a WAV file with a format and a data chunk.");
    // One channel, 4 bits, format code 2.
    const std::string adpcm =
        folder.write("adpcm.wav", WavBuilder().format(1, 8000, 4, 2).data(Bytes(8, 0)).bytes());
    EXPECT_EQ(ComputeWaveform(*MixSource::Open(adpcm), 10).problem,
              "Samples of format 2 with 4 bits cannot be shown.");
}

// The file has 1 << 20 frames, long enough that the read polls the stop function more than once.
TEST(Waveform, StopAbandonsTheRead) {
    TempFolder folder;
    const MixSourcePtr source =
        MixSource::Open(folder.write("long.wav", testing::CanonicalWav(Sine(1 << 20, 1000))));
    int asked = 0;
    // The stop function answers false on its first call and true from its second (++asked > 1),
    // and no progress function is given. The result must be incomplete with the problem text
    // "Stopped.".
    const Waveform wave = ComputeWaveform(*source, 100, {}, [&] { return ++asked > 1; });
    EXPECT_FALSE(wave.complete);
    EXPECT_EQ(wave.problem, "Stopped.");
    std::vector<int> percents;
    // A second, uninterrupted read on the same source reports percentages that never go down and
    // end at 100.
    const Waveform whole = ComputeWaveform(*source, 100, [&](int p) { percents.push_back(p); });
    EXPECT_TRUE(whole.complete);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// The 100 fine columns hold 10 frames each. ViewColumns is given a start frame, frames per view
// column and a column count: (0, 250, 4) spans frames 0-999, so columns 0 and 1 are the silence
// and columns 2 and 3 the square.
TEST(Waveform, ViewColumnsZoomIntoTheFineColumnsAndLeavePastTheEndEmpty) {
    // 1000 frames: the first half silent, the second a half-scale square.
    std::vector<std::int16_t> samples(500, 0);
    // The square starts at frame 500 with its high half, so the first 50 frames after the silence
    // read 0.5.
    const auto square = Square(500, 16384, -16384);
    samples.insert(samples.end(), square.begin(), square.end());
    TempFolder folder;
    const Waveform wave = ComputeWaveform(
        *MixSource::Open(folder.write("half.wav", testing::CanonicalWav(samples))), 100);
    // The whole file in 4 columns.
    PeakColumns whole = ViewColumns(wave.columns, 0, 250, 4);
    EXPECT_FLOAT_EQ(whole.high[0], 0.0f);
    EXPECT_FLOAT_EQ(whole.high[1], 0.0f);
    EXPECT_FLOAT_EQ(whole.high[2], 0.5f);
    EXPECT_FLOAT_EQ(whole.low[3], -0.5f);
    // Frames 400 to 600 in 4 columns: the end of the silence, the start of the square.
    PeakColumns zoomed = ViewColumns(wave.columns, 400, 50, 4);
    // With view columns of 50 frames, column 1 is frames 450-499 (silence) and column 2 is frames
    // 500-549 (the square's high half).
    EXPECT_FLOAT_EQ(zoomed.high[1], 0.0f);
    EXPECT_FLOAT_EQ(zoomed.high[2], 0.5f);
    // Frames 800 to 1200: the last 4 columns lie past the end and are empty.
    PeakColumns end = ViewColumns(wave.columns, 800, 50, 8);
    // An empty column is marked by a low above its high. Columns 4 to 7 start at frame 1000 or
    // later, past the last frame.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(end.low[i] > end.high[i], i >= 4) << i;
    }
}

// The version compares equal while the file is untouched, changes with the modification time
// alone, and carries the size: 100 mono 16-bit frames make 44 + 200 bytes.
TEST(FileVersion, ChangesWithSizeAndModificationTime) {
    TempFolder folder;
    const std::string path = folder.write("a.wav", testing::CanonicalWav(Sine(100, 1000)));
    const FileVersion first = VersionOf(path);
    ASSERT_TRUE(first.known);
    EXPECT_EQ(first.sizeBytes, 44u + 200u);
    EXPECT_EQ(VersionOf(path), first);
    // Same size, later time.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const FileVersion touched = VersionOf(path);
    EXPECT_NE(touched, first);
    EXPECT_EQ(touched.sizeBytes, first.sizeBytes);
    // Rewritten with 200 frames, the file is 44 + 400 bytes.
    folder.write("a.wav", testing::CanonicalWav(Sine(200, 1000)));
    EXPECT_EQ(VersionOf(path).sizeBytes, 44u + 400u);
    // A missing file, a folder and an empty path all give an unknown version.
    EXPECT_FALSE(VersionOf(folder.file("none.wav")).known);
    EXPECT_FALSE(VersionOf(folder.path().string()).known);
    EXPECT_FALSE(VersionOf("").known);
}

}  // namespace
}  // namespace tessaloom
