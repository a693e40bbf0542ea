// tessaloom-mix's controls of the converted mix, end to end: the real binary on real files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound_fixture.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::ReadSound;
using testing::TempFolder;
using testing::WriteSound;

struct Shell {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs tessaloom-mix with `arguments` (already quoted for the shell), no standard input.
Shell RunMix(const std::string& arguments) {
    const char* folder = std::getenv("TESSALOOM_BIN_DIR");
    const std::string command = "'" + std::string(folder ? folder : TESSALOOM_DEFAULT_BIN_DIR) +
                                "/tessaloom-mix' " + arguments + " </dev/null 2>&1";
    Shell shell;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return shell;
    }
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        shell.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    shell.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shell;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Distinct sample values in (-1, 1).
std::vector<double> Steps(std::size_t count, int seed) {
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<double>((static_cast<int>(i) * 977 + seed * 131) % 60001 - 30000) / 32768.0;
    }
    return samples;
}

TEST(ConvertCli, InfoPrintsWhatTheEngineSeesOneLineEach) {
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    const std::string w64 = folder.file("b.w64");
    WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, Steps(2 * 4800, 1));
    WriteSound(w64, SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1, 22050, Steps(2205, 2));
    const std::string text = folder.write("c.txt", testing::Bytes(100, 'x'));
    Shell shell = RunMix("--info " + Quoted(wav) + " " + Quoted(w64) + " " + Quoted(text));
    EXPECT_EQ(shell.status, 1) << "a file that is not sound fails";
    EXPECT_EQ(shell.output,
              wav +
                  ": WAV (Microsoft), Signed 24 bit PCM, 48000 Hz, 2 channels, 4800 frames "
                  "(0.100 s), data at byte 44, chunks: fmt (16) data(28800)\n" +
                  w64 +
                  ": W64 (SoundFoundry WAVE 64), 32 bit float, 22050 Hz, 1 channel, 2205 "
                  "frames (0.100 s), data at byte 136, chunks: fmt (16) fact(8) data(8820)\n" +
                  text + ": not readable as sound (Format not recognised.)\n");
}

// Levels in dB, the first input's length and the second one looped: the output is the first
// input's format and length, every sample the exact mix; a clip is reported with its peak.
TEST(ConvertCli, LevelsLengthAndLoopShapeTheMix) {
    TempFolder folder;
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    WriteSound(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(1000, 3));
    WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, Steps(300, 4));
    // The values the files hold, as read back.
    const std::vector<double> a = ReadSound(first).samples;
    const std::vector<double> b = ReadSound(second).samples;
    ASSERT_EQ(a.size(), 1000u);
    ASSERT_EQ(b.size(), 300u);

    // The first input gives the output its format and length; the shorter second one repeats.
    const std::string out = folder.file("out.wav");
    Shell shell = RunMix("--gain-first -6.0206 --gain-second 0 --length first --loop " +
                         Quoted(first) + " " + Quoted(second) + " " + Quoted(out));
    EXPECT_EQ(shell.status, 0) << shell.output;
    EXPECT_NE(shell.output.find("warning: at these levels the mix can clip: two full-scale "
                                "inputs reach +3.52 dB of full scale"),
              std::string::npos)
        << shell.output;
    const testing::Sound sound = ReadSound(out);
    const SF_INFO& info = sound.info;
    const std::vector<double>& mixed = sound.samples;
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(info.frames, 1000);
    int clipped = 0;
    for (std::size_t f = 0; f < 1000; ++f) {
        const double exact = std::pow(10.0, -6.0206 / 20) * a[f] + b[f % 300];
        const double expected = std::clamp(exact, -1.0, 32767.0 / 32768);
        clipped += expected != exact;
        ASSERT_NEAR(mixed[f], expected, 0.5 / 32768 + 1e-9) << f;
    }
    ASSERT_GT(clipped, 0);
    EXPECT_NE(shell.output.find("warning: the mix clipped: its peak reached +"), std::string::npos)
        << shell.output;
}

// The output's format asked for: libsndfile writes a WAV file of it, as long as the model.
TEST(ConvertCli, BitsRateAndChannelsGiveTheOutputsFormat) {
    TempFolder folder;
    const std::string first = folder.file("first.flac");
    const std::string second = folder.file("second.wav");
    WriteSound(first, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, Steps(44100, 1));
    WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, Steps(2 * 24000, 2));
    const std::string out = folder.file("out.wav");
    Shell mix = RunMix("--bits float --rate 16000 --channels 6 " + Quoted(first) + " " +
                       Quoted(second) + " " + Quoted(out));
    EXPECT_EQ(mix.status, 0) << mix.output;
    Shell info = RunMix("--info " + Quoted(out));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("WAVEX (Microsoft), 32 bit float, 16000 Hz, 6 channels, 16000 "
                               "frames (1.000 s)"),
              std::string::npos)
        << info.output;
}

TEST(ConvertCli, MixFlagsRefuseABatchAndInfoRefusesMixFlags) {
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(100, 1));
    Shell batch = RunMix("--gain-first -3 --with " + Quoted(wav) + " --out-dir " +
                         Quoted(folder.file("out")) + " " + Quoted(wav));
    EXPECT_EQ(batch.status, 2);
    EXPECT_NE(batch.output.find("work on two files only"), std::string::npos) << batch.output;
    Shell info = RunMix("--info --loop " + Quoted(wav));
    EXPECT_EQ(info.status, 2);
    Shell length = RunMix("--length middle " + Quoted(wav) + " " + Quoted(wav) + " x.wav");
    EXPECT_EQ(length.status, 2);
}

}  // namespace
}  // namespace tessaloom
