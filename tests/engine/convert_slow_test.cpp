// A converted mix whose output passes 4 GiB: it stays an RF64 file with 64-bit sizes that sox
// and libsndfile read back whole. The longer input is sparse (its samples are a hole in the
// file), so it costs no disk; the output is written in full (a little over 4 GiB).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "mix_recorder.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::MixRecorder;
using testing::Put16;
using testing::Put32;
using testing::PutText;
using testing::TempFolder;

constexpr std::uint64_t kGiB = 1ull << 30;

// An RF64 file of 16-bit stereo at 48 kHz holding `dataBytes` of silence, as a sparse file.
std::string WriteSparseRf64(const TempFolder& folder, std::uint64_t dataBytes) {
    Bytes b;
    PutText(b, "RF64");
    Put32(b, 0xFFFFFFFF);
    PutText(b, "WAVE");
    PutText(b, "ds64");
    Put32(b, 28);
    const std::uint64_t riffBytes = 4 + 36 + 24 + 8 + dataBytes;
    const std::uint64_t frames = dataBytes / 4;
    for (std::uint64_t value : {riffBytes, dataBytes, frames}) {
        Put32(b, static_cast<std::uint32_t>(value));
        Put32(b, static_cast<std::uint32_t>(value >> 32));
    }
    Put32(b, 0);
    PutText(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 48000);
    Put32(b, 48000 * 4);
    Put16(b, 4);
    Put16(b, 16);
    PutText(b, "data");
    Put32(b, 0xFFFFFFFF);
    const std::string path = folder.write("long.wav", b);
    if (::truncate(path.c_str(), static_cast<off_t>(b.size() + dataBytes)) != 0) {
        return {};
    }
    return path;
}

TEST(ConvertedOutputPast4GiB, IsAnRf64FileThatSoxAndLibsndfileReadWhole) {
    TempFolder folder;
    struct statvfs space {};
    ASSERT_EQ(::statvfs(folder.path().c_str(), &space), 0);
    if (static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize < 6 * kGiB) {
        GTEST_SKIP() << "needs 6 GiB free in " << folder.path() << " for the output";
    }
    const std::uint64_t dataBytes = 4 * kGiB + (4u << 20);
    const std::string longer = WriteSparseRf64(folder, dataBytes);
    ASSERT_FALSE(longer.empty());

    // The shorter input: a 24-bit mono sine at 44.1 kHz, a tenth of a second.
    const std::string shorter = folder.file("short.wav");
    {
        SF_INFO info{};
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        info.channels = 1;
        info.samplerate = 44100;
        SNDFILE* file = sf_open(shorter.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        std::vector<double> sine(4410);
        for (std::size_t i = 0; i < sine.size(); ++i) {
            sine[i] = 0.8 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 44100);
        }
        sf_writef_double(file, sine.data(), static_cast<sf_count_t>(sine.size()));
        sf_close(file);
    }

    const std::string merged = folder.file("merged.wav");
    MixRecorder recorder;
    ASSERT_TRUE(MergeConverted(shorter, longer, merged, recorder.events()).written);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(recorder.progress.back(), 100);

    const std::uint64_t frames = dataBytes / 4;
    SF_INFO info{};
    SNDFILE* file = sf_open(merged.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), frames);
    // The sine at half level at the start, in both channels; silence at the very end.
    std::vector<double> head(2 * 4800);
    ASSERT_EQ(sf_readf_double(file, head.data(), 4800), 4800);
    for (std::size_t f = 480; f < 4000; f += 97) {
        const double expected =
            0.4 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(f) / 48000);
        EXPECT_NEAR(head[2 * f], expected, 1e-3) << f;
        EXPECT_EQ(head[2 * f], head[2 * f + 1]);
    }
    ASSERT_EQ(sf_seek(file, static_cast<sf_count_t>(frames - 10), SEEK_SET),
              static_cast<sf_count_t>(frames - 10));
    std::vector<double> tail(2 * 10, 1.0);
    EXPECT_EQ(sf_readf_double(file, tail.data(), 10), 10);
    EXPECT_EQ(tail, std::vector<double>(20, 0.0));
    sf_close(file);

    // sox reads the 64-bit sizes too.
    FILE* soxi = ::popen(("soxi -s '" + merged + "' 2>&1").c_str(), "r");
    ASSERT_NE(soxi, nullptr);
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, soxi) != nullptr;
    const int status = ::pclose(soxi);
    if (status != 0 && !read) {
        GTEST_SKIP() << "soxi is needed: ./scripts/install-deps installs sox";
    }
    EXPECT_EQ(std::stoull(line), frames) << line;
}

}  // namespace
}  // namespace tessaloom
