// tessaloom-mix's output containers (chosen by the output's name) and its standard streams ("-"),
// end to end: the real binary on real files, the results decoded by sox and ffmpeg, which are
// independent of the engine's libsndfile. Skipped where sox or ffmpeg is missing.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "sound_fixture.h"
#include "text.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Contains;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteSound;

using Shell = testing::CommandRun;  // the output: what the command printed on standard output

// Runs a command line with bash (for PIPESTATUS), its standard output captured.
Shell RunShell(const std::string& command) {
    return testing::RunCommand("bash -c " + testing::ShellQuoted(command));
}

std::string Quoted(const std::string& path) {
    return testing::ShellQuoted(path);
}

std::string Mix() {
    return Quoted(testing::MixBinary());
}

bool Have(const std::string& tool) {
    return RunShell("command -v " + tool + " >/dev/null").status == 0;
}

#define REQUIRE_TOOLS()                                       \
    do {                                                      \
        if (!Have("sox") || !Have("ffmpeg")) {                \
            GTEST_SKIP() << "sox or ffmpeg is not installed"; \
        }                                                     \
    } while (false)

// Distinct sample values in (-1, 1), a different run for each seed.
std::vector<double> Steps(std::size_t count, int seed) {
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] =
            static_cast<double>((static_cast<int>(i) * 977 + seed * 131) % 60001 - 30000) / 32768.0;
    }
    return samples;
}

// A sine of `hz` at 0.4 of full scale on every channel.
std::vector<double> Tone(std::size_t frames, int channels, int rate, double hz) {
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[f * channels + c] =
                0.4 * std::sin(2 * M_PI * hz * static_cast<double>(f) / rate + c);
        }
    }
    return samples;
}

// The samples of `path` as sox decodes them: raw 32-bit signed integers, all channels.
std::string DecodedBySox(const std::string& path) {
    return RunShell("sox " + Quoted(path) + " -t s32 - 2>/dev/null").output;
}

// The samples as 32-bit float, decoded by sox (libvorbisfile for Ogg Vorbis: ffmpeg's decoder
// leaves out the first 128 frames of a Vorbis stream whose first granule says to keep them).
std::vector<float> DecodedAsFloat(const std::string& path) {
    const std::string bytes = RunShell("sox " + Quoted(path) + " -t f32 - 2>/dev/null").output;
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// libsndfile's container of a file (SF_FORMAT_FLAC...), 0 when it cannot read it.
int ContainerOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return 0;
    }
    sf_close(file);
    return info.format & SF_FORMAT_TYPEMASK;
}

// A result in another container holds the samples of the WAV result of the same mix: exactly
// for FLAC and AIFF, close for Ogg Vorbis (the same length, the difference at least 20 dB below
// the signal), as sox decodes them.
TEST(ContainersCli, EachContainerHoldsTheSamplesOfTheWavResult) {
    REQUIRE_TOOLS();
    struct Case {
        const char* output;    // the name of the result
        const char* flags;     // of both mixes
        const char* wavFlags;  // of the WAV mix only: the samples the container holds
        int firstFormat;       // the first input's (the model's, being longer)
        int container;
        bool exact;
    };
    const Case cases[] = {
        {"out.flac", "", "", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_FLAC, true},
        {"out.FLAC", "--gain-second -3", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC,
         true},
        // A float model gives a 24-bit FLAC file.
        {"out.flac", "", "--bits 24", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLAC, true},
        {"out.aif", "", "", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_AIFF, true},
        {"out.AIFF", "--bits float", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF, true},
        {"out.ogg", "", "", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_OGG, false},
        {"out.oga", "--at 0.1", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_OGG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.flags);
        TempFolder folder;
        const std::string first = folder.file("first.wav");
        const std::string second = folder.file("second.wav");
        WriteSound(first, c.firstFormat, 2, 48000, Tone(48000, 2, 48000, 440));
        WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Tone(22050, 1, 44100, 660));
        const std::string wav = folder.file("out.wav");
        const std::string other = folder.file(c.output);
        const std::string inputs = " " + Quoted(first) + " " + Quoted(second) + " ";
        ASSERT_EQ(RunShell(Mix() + " " + c.flags + " " + c.wavFlags + inputs + Quoted(wav) +
                           " 2>/dev/null")
                      .status,
                  0);
        ASSERT_EQ(RunShell(Mix() + " " + c.flags + inputs + Quoted(other) + " 2>/dev/null").status,
                  0);
        EXPECT_EQ(ContainerOf(other), c.container);
        if (c.exact) {
            const std::string expected = DecodedBySox(wav);
            EXPECT_EQ(expected.size(), 48000u * 2 * 4);
            EXPECT_TRUE(DecodedBySox(other) == expected) << "the samples differ";
            continue;
        }
        const std::vector<float> expected = DecodedAsFloat(wav);
        const std::vector<float> decoded = DecodedAsFloat(other);
        ASSERT_EQ(decoded.size(), expected.size());
        double signal = 0;
        double difference = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            signal += double{expected[i]} * expected[i];
            difference += (double{decoded[i]} - expected[i]) * (double{decoded[i]} - expected[i]);
        }
        EXPECT_GT(signal, 0);
        EXPECT_LT(difference, signal / 100) << "more than -20 dB of difference";
    }
}

// Two 16-bit WAV files keep the word mix's rule in every lossless container: the FLAC and AIFF
// results and the converted WAV result (--bits 16) decode to the samples of the word mix's WAV
// file (each word halved, truncating, then summed), as sox reads them.
TEST(ContainersCli, TwoSixteenBitFilesKeepTheWordRuleInEveryContainer) {
    REQUIRE_TOOLS();
    TempFolder folder;
    const std::string first = folder.file("a.wav");
    const std::string second = folder.file("b.wav");
    WriteSound(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(8000, 1));
    WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(6000, 2));
    const std::string inputs = " " + Quoted(first) + " " + Quoted(second) + " ";
    const std::string words = folder.file("words.wav");
    const std::string converted = folder.file("converted.wav");
    const std::string flac = folder.file("out.flac");
    const std::string aiff = folder.file("out.aiff");
    ASSERT_EQ(RunShell(Mix() + inputs + Quoted(words)).status, 0);
    ASSERT_EQ(RunShell(Mix() + " --bits 16" + inputs + Quoted(converted)).status, 0);
    ASSERT_EQ(RunShell(Mix() + inputs + Quoted(flac)).status, 0);
    ASSERT_EQ(RunShell(Mix() + inputs + Quoted(aiff)).status, 0);
    EXPECT_EQ(ContainerOf(flac), SF_FORMAT_FLAC);
    EXPECT_EQ(ContainerOf(aiff), SF_FORMAT_AIFF);
    const auto expected = DecodedBySox(words);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(DecodedBySox(flac) == expected);
    EXPECT_TRUE(DecodedBySox(aiff) == expected);
    EXPECT_TRUE(DecodedBySox(converted) == expected);
}

// A batch result keeps its input's name and container: FLAC inputs give FLAC results holding
// the samples of the same pair mixed alone; a WAV input still gives a WAV file.
TEST(ContainersCli, ABatchOverFlacInputsWritesFlac) {
    REQUIRE_TOOLS();
    TempFolder folder;
    std::filesystem::create_directory(folder.file("in"));
    const std::string with = folder.file("with.wav");
    WriteSound(with, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, Tone(8000, 1, 16000, 300));
    WriteSound(folder.file("in/x.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 16000,
               Tone(16000, 2, 16000, 500));
    WriteSound(folder.file("in/y.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 16000,
               Tone(12000, 1, 16000, 700));
    WriteSound(folder.file("in/z.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000,
               Tone(4000, 1, 16000, 900));
    const std::string out = folder.file("out");
    for (const char* flags : {"", "--gain-with -10"}) {
        SCOPED_TRACE(flags);
        std::filesystem::remove_all(out);
        ASSERT_EQ(RunShell(Mix() + " -q " + flags + " --with " + Quoted(with) + " --out-dir " +
                           Quoted(out) + " " + Quoted(folder.file("in/x.flac")) + " " +
                           Quoted(folder.file("in/y.flac")) + " " + Quoted(folder.file("in/z.wav")))
                      .status,
                  0);
        EXPECT_EQ(ContainerOf(folder.file("out/x.flac")), SF_FORMAT_FLAC);
        EXPECT_EQ(ContainerOf(folder.file("out/y.flac")), SF_FORMAT_FLAC);
        EXPECT_EQ(ContainerOf(folder.file("out/z.wav")), SF_FORMAT_WAV);
        for (const char* name : {"x", "y"}) {
            const std::string alone = folder.file(std::string("alone-") + name + ".wav");
            ASSERT_EQ(RunShell(Mix() + " " + (*flags ? "--gain-first -10 " : "") + Quoted(with) +
                               " " + Quoted(folder.file(std::string("in/") + name + ".flac")) +
                               " " + Quoted(alone) + " 2>/dev/null")
                          .status,
                      0);
            EXPECT_TRUE(DecodedBySox(folder.file(std::string("out/") + name + ".flac")) ==
                        DecodedBySox(alone))
                << name;
        }
    }
    // Folders are searched with --ext flac.
    std::filesystem::remove_all(out);
    ASSERT_EQ(RunShell(Mix() + " -q --ext flac --with " + Quoted(with) + " --out-dir " +
                       Quoted(out) + " " + Quoted(folder.file("in")))
                  .status,
              0);
    EXPECT_EQ(ContainerOf(folder.file("out/x.flac")), SF_FORMAT_FLAC);
    EXPECT_EQ(ContainerOf(folder.file("out/y.flac")), SF_FORMAT_FLAC);
}

// "-" in a pipe: what comes in on standard input, whole or in the streamed form of sox and
// ffmpeg (sizes unknown), and the result on standard output equal the mix of files byte for
// byte. The scratch folder in TMPDIR is gone afterwards.
TEST(StreamsCli, APipeInAndOutEqualsTheFileMix) {
    REQUIRE_TOOLS();
    TempFolder folder;
    const std::string scratch = folder.file("tmp");
    std::filesystem::create_directory(scratch);
    const std::string env = "TMPDIR=" + Quoted(scratch) + " ";
    // Longer than a block of the copies (1 MiB): the first input is the model.
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, Tone(44100 * 8, 2, 44100, 440));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, Tone(44100 * 3, 2, 44100, 550));
    struct Case {
        const char* name;
        std::string made;    // makes folder/made.* from a.wav as a file (empty: a.wav itself)
        std::string stream;  // writes it to standard output
        std::string mix;     // the arguments, with IN for the file and the stream's place
    };
    const std::string made = folder.file("made");
    const std::string raw = folder.file("a.raw");
    // a.wav with both sizes 0, as some writers leave a WAV stream.
    testing::Bytes zeroed = ReadAll(a);
    const std::string text(zeroed.begin(), zeroed.end());
    const std::size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    std::fill_n(zeroed.begin() + 4, 4, 0);
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(data) + 4, 4, 0);
    const std::string sizesZero = folder.write("zero.wav", zeroed);
    const Case cases[] = {
        {"cat", "", "cat " + Quoted(a), "IN " + Quoted(b)},
        {"cat as the second input", "", "cat " + Quoted(a), Quoted(b) + " IN"},
        // Raw samples from a pipe: sox cannot know the length, and writes 0x7FFFF000-odd sizes.
        {"sox streamed WAV",
         "sox " + Quoted(a) + " -t s16 " + Quoted(raw) + " && sox -t s16 -r 44100 -c 2 " +
             Quoted(raw) + " " + Quoted(made + ".wav"),
         "cat " + Quoted(raw) + " | sox -t s16 -r 44100 -c 2 - -t wav -", "IN " + Quoted(b)},
        {"ffmpeg streamed WAV",
         "ffmpeg -v error -y -i " + Quoted(a) + " -bitexact " + Quoted(made + ".wav"),
         "ffmpeg -v error -i " + Quoted(a) + " -bitexact -f wav -", "IN " + Quoted(b)},
        {"sox FLAC", "sox " + Quoted(a) + " " + Quoted(made + ".flac"),
         "sox " + Quoted(a) + " -t flac -", "IN " + Quoted(b)},
        {"WAV stream of sizes 0", "", "cat " + Quoted(sizesZero), "IN " + Quoted(b)},
        {"with flags", "", "cat " + Quoted(a), "--gain-first -3 --bits 24 IN " + Quoted(b)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = a;
        if (!c.made.empty()) {
            file = made + (c.made.find(".flac") != std::string::npos ? ".flac" : ".wav");
            ASSERT_EQ(RunShell(c.made + " 2>/dev/null").status, 0);
        }
        auto with = [](std::string arguments, const std::string& in) {
            arguments.replace(arguments.find("IN"), 2, in);
            return arguments;
        };
        const std::string expected = folder.file("expected.wav");
        ASSERT_EQ(RunShell(Mix() + " -q " + with(c.mix, Quoted(file)) + " " + Quoted(expected) +
                           " 2>/dev/null")
                      .status,
                  0);
        // Run in the folder, where a file named "-" would land.
        const Shell piped = RunShell("set -o pipefail; cd " + Quoted(folder.path().string()) +
                                     " && " + c.stream + " 2>/dev/null | " + env + Mix() + " -q " +
                                     with(c.mix, "-") + " - 2>/dev/null");
        EXPECT_EQ(piped.status, 0);
        const testing::Bytes bytes = ReadAll(expected);
        EXPECT_GT(bytes.size(), 1000000u);
        EXPECT_TRUE(piped.output == std::string(bytes.begin(), bytes.end()))
            << "the piped result differs from the file mix (" << piped.output.size() << " and "
            << bytes.size() << " bytes)";
        EXPECT_TRUE(std::filesystem::is_empty(scratch)) << "a scratch folder was left";
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "-"));
    }
}

// A stream on standard input that is no sound is refused by its first block, with the bytes
// seen, before the rest is read: dd, feeding it without end, has written no more than that block
// and what the pipe holds when the program stops reading. A stream that would fill the temporary
// folder stops with a clear line. Nothing is left in the temporary folder either way.
TEST(StreamsCli, StandardInputIsCheckedFirstAndKeepsRoomFree) {
    TempFolder folder;
    const std::string scratch = folder.file("tmp");
    std::filesystem::create_directory(scratch);
    const std::string b = folder.file("b.wav");
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 1));
    struct Case {
        const char* name;
        std::string source;  // a command writing without end
        std::string starts;  // the bytes the message describes
    };
    const Case cases[] = {
        {"zeros", "cat /dev/zero", "it starts with 00 00 00 00 00 00 00 00"},
        {"random bytes", "cat /dev/urandom", "; it starts with "},
        {"text", "yes hello", "it starts with 68 65 6C 6C 6F 0A 68 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shell shell =
            RunShell("trap '' PIPE; " + c.source + " 2>/dev/null | dd bs=65536 2>" +
                     Quoted(folder.file("dd.log")) + " | TMPDIR=" + Quoted(scratch) +
                     " timeout 60 " + Mix() + " - " + Quoted(b) + " " +
                     Quoted(folder.file("o.wav")) + " 2>&1; echo status $?");
        EXPECT_TRUE(Contains(shell.output,
                             "tessaloom-mix: '-' is not a RIFF/WAVE file nor another "
                             "sound file tessaloom-mix reads"))
            << shell.output;
        EXPECT_TRUE(Contains(shell.output, c.starts)) << shell.output;
        EXPECT_TRUE(Contains(shell.output, "status 2\n")) << shell.output;
        const testing::Bytes log = ReadAll(folder.file("dd.log"));
        const std::string text(log.begin(), log.end());
        const std::size_t copied = text.find(" bytes");
        ASSERT_NE(copied, std::string::npos) << text;
        const std::size_t start = text.rfind('\n', copied) + 1;
        EXPECT_LE(std::stoull(text.substr(start, copied - start)), 4u << 20) << text;
        EXPECT_TRUE(std::filesystem::is_empty(scratch));
        EXPECT_FALSE(std::filesystem::exists(folder.file("o.wav")));
    }

    // A WAV stream longer than a small temporary folder holds (tmpfs in a mount namespace of
    // its own, where the system allows one).
    const std::string longWav = folder.file("long.wav");
    WriteSound(longWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
               Tone(44100 * 60, 2, 44100, 440));
    const Shell full =
        RunShell("unshare -m sh -c " +
                 Quoted("mount -t tmpfs -o size=24m none " + Quoted(scratch) + " || exit 77; cat " +
                        Quoted(longWav) + " | TMPDIR=" + Quoted(scratch) + " timeout 60 " + Mix() +
                        " - " + Quoted(b) + " " + Quoted(folder.file("o.wav")) +
                        "; echo status $?; ls -A " + Quoted(scratch)) +
                 " 2>&1");
    if (full.status == 77 || Contains(full.output, "unshare: ")) {
        GTEST_SKIP() << "no mount namespace here: " << full.output;
    }
    EXPECT_TRUE(Contains(full.output,
                         "tessaloom-mix: standard input would fill the temporary "
                         "folder '" +
                             scratch + "' (stopped after "))
        << full.output;
    EXPECT_TRUE(Contains(full.output,
                         "MiB free); set TMPDIR to a folder with more room\n"
                         "status 1\n"))
        << full.output;
    EXPECT_TRUE(full.output.ends_with("status 1\n")) << full.output;  // nothing left in it
    EXPECT_FALSE(std::filesystem::exists(folder.file("o.wav")));
}

// "-" where it cannot be: one clear line, usage status 2, nothing written.
TEST(StreamsCli, MisplacedStreamsAreUsageErrors) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 1));
    const std::string out = folder.file("out");
    struct Case {
        std::string arguments;
        std::string line;
    };
    const Case cases[] = {
        {"- - " + Quoted(out + ".wav"),
         "tessaloom-mix: '-' (standard input) was given as both inputs; it can be only one of "
         "them\n"},
        {"--with " + Quoted(a) + " --out-dir " + Quoted(out) + " - --files-from -",
         "tessaloom-mix: standard input cannot be both an input ('-') and the list of inputs "
         "(--files-from -)\n"},
        {"--with - --out-dir " + Quoted(out) + " " + Quoted(a),
         "tessaloom-mix: --with '-' would be a standard stream, which tessaloom-mix reads or "
         "writes only as one of two files mixed (FIRST or SECOND) or their OUTPUT; name a file "
         "(./- for a file named '-')\n"},
        {"--bits 32 " + Quoted(a) + " " + Quoted(a) + " " + Quoted(out + ".flac"),
         "tessaloom-mix: '" + out +
             ".flac' is a FLAC file, which holds 8-, 16- or 24-bit samples, not 32-bit ones "
             "(--bits 32)\n"},
        {"--bits 16 " + Quoted(a) + " " + Quoted(a) + " " + Quoted(out + ".ogg"),
         "tessaloom-mix: '" + out +
             ".ogg' is an Ogg Vorbis file, which stores no sample width (--bits 16)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Shell shell = RunShell(Mix() + " " + c.arguments + " </dev/null 2>&1");
        EXPECT_EQ(shell.status, 2);
        EXPECT_EQ(shell.output, c.line + "Try 'tessaloom-mix --help'.\n");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.wav"});
    }
}

// Standard input that is no sound is refused with a clear line; a result sent into a pipe
// whose reader has gone fails with a clear line (not killed by SIGPIPE), and leaves nothing in
// TMPDIR.
TEST(StreamsCli, BadStandardInputAndAClosedPipeFailCleanly) {
    TempFolder folder;
    const std::string scratch = folder.file("tmp");
    std::filesystem::create_directory(scratch);
    const std::string env = "TMPDIR=" + Quoted(scratch) + " ";
    const std::string a = folder.file("a.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, Steps(2 * 44100 * 4, 1));
    const std::string out = folder.file("out.wav");

    Shell shell =
        RunShell("echo hello | " + env + Mix() + " - " + Quoted(a) + " " + Quoted(out) + " 2>&1");
    EXPECT_EQ(shell.status, 2);
    EXPECT_EQ(shell.output,
              "tessaloom-mix: '-' is not a RIFF/WAVE file nor another sound file tessaloom-mix "
              "reads (format not recognised)\nTry 'tessaloom-mix --help'.\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::is_empty(scratch));

    // The reader reads nothing and ends; the result is far larger than a pipe holds.
    shell = RunShell(env + Mix() + " -q " + Quoted(a) + " " + Quoted(a) + " - 2>" +
                     Quoted(folder.file("err")) + " | true; echo ${PIPESTATUS[0]}");
    EXPECT_EQ(shell.output, "1\n");
    const testing::Bytes err = ReadAll(folder.file("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "tessaloom-mix: cannot write the result to standard output: Broken pipe\n");
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// A terminal takes no sound: "-" as the output on a terminal (script(1) gives the run a
// pseudo-terminal) is refused before anything is read or mixed.
TEST(StreamsCli, StandardOutputOnATerminalIsRefused) {
    if (!Have("script")) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 1));
    const std::string command = Mix() + " " + Quoted(a) + " " + Quoted(a) + " -; echo status $?";
    std::string quoted;
    for (char c : command) {
        quoted += c == '"' || c == '$' ? std::string("\\") + c : std::string(1, c);
    }
    const Shell shell = RunShell("script -qec \"" + quoted + "\" /dev/null </dev/null");
    EXPECT_EQ(shell.output,
              "tessaloom-mix: standard output is a terminal, which takes no sound; send the "
              "result ('-') to a file or a pipe\r\nTry 'tessaloom-mix --help'.\r\nstatus 2\r\n");
}

}  // namespace
}  // namespace tessaloom
