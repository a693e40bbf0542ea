// tessaloom-mix's controls of the converted mix, end to end: the real binary on real files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "sound_fixture.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::ReadSound;
using testing::TempFolder;
using testing::WriteSound;

using Shell = testing::CommandRun;  // the output: standard output and standard error

// Runs tessaloom-mix with `arguments` (already quoted for the shell), no standard input.
Shell RunMix(const std::string& arguments) {
    return testing::RunCommand(testing::ShellQuoted(testing::MixBinary()) + " " + arguments +
                               " </dev/null 2>&1");
}

std::string Quoted(const std::string& path) {
    return testing::ShellQuoted(path);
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

// --info --json: one JSON object a line, read by a real JSON parser (Python's), with the fields
// of the line in words; a name with a control character and a byte that is no UTF-8 stays JSON.
TEST(ConvertCli, InfoJsonIsOneObjectALineThatAParserReads) {
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, Steps(2 * 4800, 1));
    const std::string odd = folder.file("tab\tq\"\xff.wav");
    WriteSound(odd, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 2));
    const std::string text = folder.write("c.txt", testing::Bytes(100, 'x'));
    const std::string code =
        "import json, os, sys\n"
        "for line in sys.stdin:\n"
        "    d = json.loads(line)\n"
        "    if 'error' in d:\n"
        "        print(repr(os.path.basename(d['path'])), 'error:', d['error'])\n"
        "        continue\n"
        "    print(repr(os.path.basename(d['path'])), d['container'], '|', d['encoding'], "
        "d['rate'],\n"
        "          d['channels'], d['frames'], d['seconds'], d['data_offset'],\n"
        "          [(c['id'], c['bytes']) for c in d['chunks']])\n";
    const std::string program = folder.write("read.py", testing::Bytes(code.begin(), code.end()));
    const std::string lines = folder.file("info.jsonl");
    EXPECT_EQ(RunMix("--info --json " + Quoted(wav) + " " + Quoted(odd) + " " + Quoted(text) +
                     " >" + Quoted(lines))
                  .status,
              1)
        << "a file that is not sound fails";
    Shell shell;
    FILE* python =
        ::popen(("python3 " + Quoted(program) + " <" + Quoted(lines) + " 2>&1").c_str(), "r");
    ASSERT_NE(python, nullptr);
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, python)) > 0;) {
        shell.output.append(buffer, got);
    }
    ::pclose(python);
    EXPECT_EQ(shell.output,
              "'a.wav' WAV (Microsoft) | Signed 24 bit PCM 48000 2 4800 0.1 44 [('fmt ', 16), "
              "('data', 28800)]\n"
              "'tab\\tq\"\xEF\xBF\xBD.wav' WAV (Microsoft) | Signed 16 bit PCM 8000 1 800 0.1 44 "
              "[('fmt ', 16), ('data', 1600)]\n"
              "'c.txt' error: Format not recognised.\n");
    // --json describes --info only.
    Shell alone = RunMix("--json " + Quoted(wav));
    EXPECT_EQ(alone.status, 2) << alone.output;
    EXPECT_NE(alone.output.find("tessaloom-mix: --json is for --info"), std::string::npos)
        << alone.output;
}

// The clipping warning comes only once the inputs and the output passed their checks: a mix
// refused for its output or an input does not warn first.
TEST(ConvertCli, ClippingWarningOnlyForAMixThatRuns) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 1));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(800, 2));
    const std::string loud = "--gain-first 0 --gain-second 0 ";
    for (const std::string& refused :
         {Quoted(a) + " " + Quoted(b) + " " + Quoted(folder.file("no/such/folder/out.wav")),
          Quoted(a) + " " + Quoted(folder.file("absent.wav")) + " " + Quoted(folder.file("o.wav")),
          "--with " + Quoted(a) + " --out-dir " + Quoted(folder.file("out")) + " " +
              Quoted(folder.file("absent.wav"))}) {
        std::string args = loud;
        if (refused.starts_with("--with")) {
            args = "--gain-with 0 --gain-input 0 ";
        }
        Shell shell = RunMix(args + refused);
        EXPECT_EQ(shell.status, 2) << shell.output;
        EXPECT_EQ(shell.output.find("warning"), std::string::npos) << shell.output;
    }
    Shell runs = RunMix(loud + Quoted(a) + " " + Quoted(b) + " " + Quoted(folder.file("o.wav")));
    EXPECT_NE(runs.output.find("warning: at these levels the mix can clip"), std::string::npos)
        << runs.output;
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

// The output's format asked for: libsndfile writes a WAV file of it, as long as the model. The
// rate and the count are decimal also with leading zeros (016000 is no octal 7168).
TEST(ConvertCli, BitsRateAndChannelsGiveTheOutputsFormat) {
    TempFolder folder;
    const std::string first = folder.file("first.flac");
    const std::string second = folder.file("second.wav");
    WriteSound(first, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, Steps(44100, 1));
    WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, Steps(2 * 24000, 2));
    const std::string out = folder.file("out.wav");
    for (const char* flags :
         {"--bits float --rate 16000 --channels 6 ", "--bits float --rate 016000 --channels 06 "}) {
        SCOPED_TRACE(flags);
        Shell mix = RunMix(flags + Quoted(first) + " " + Quoted(second) + " " + Quoted(out));
        EXPECT_EQ(mix.status, 0) << mix.output;
        Shell info = RunMix("--info " + Quoted(out));
        EXPECT_EQ(info.status, 0);
        EXPECT_NE(info.output.find("WAVEX (Microsoft), 32 bit float, 16000 Hz, 6 channels, 16000 "
                                   "frames (1.000 s)"),
                  std::string::npos)
            << info.output;
        std::filesystem::remove(out);
    }
}

// One rule for the inputs of both modes: what libsndfile reads as sound is mixed (converted),
// whatever its container; text, empty and data-less files and FIFOs are refused with their
// reason, and nothing is written for them.
TEST(ConvertCli, BothModesMixWhatLibsndfileReadsAndRefuseTheRest) {
    TempFolder folder;
    const std::string model = folder.file("model.wav");
    WriteSound(model, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(1000, 1));
    std::filesystem::create_directory(folder.file("in"));
    struct Readable {
        std::string name;
        int format;
    };
    const std::vector<Readable> readable = {
        {"in/rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"in/wave64.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {"in/apple.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in/lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const Readable& r : readable) {
        WriteSound(folder.file(r.name), r.format, 2, 11025, Steps(2 * 500, 2));
    }
    struct Refused {
        std::string name;
        testing::Bytes bytes;
        std::string says;
    };
    const std::vector<Refused> refused = {
        {"in/text.wav", testing::Bytes{'h', 'e', 'l', 'l', 'o', '\n'},
         "is not a RIFF/WAVE file nor another sound file tessaloom-mix reads (format not "
         "recognised)"},
        {"in/empty.wav", testing::Bytes{}, "is empty (0 bytes)"},
        {"in/nodata.wav", testing::WavBuilder().format(1, 8000, 16).bytes(), "has no data chunk"},
    };
    for (const Refused& r : refused) {
        folder.write(r.name, r.bytes);
    }
    ASSERT_EQ(::mkfifo(folder.file("in/fifo.wav").c_str(), 0644), 0);

    // Two files: each readable one is mixed with the model, each refused one is a usage error.
    for (const Readable& r : readable) {
        SCOPED_TRACE(r.name);
        const std::string out = folder.file("pair.wav");
        Shell shell = RunMix(Quoted(model) + " " + Quoted(folder.file(r.name)) + " " + Quoted(out));
        EXPECT_EQ(shell.status, 0) << shell.output;
        // The model lasts longer (0.125 s against 0.045 s): the output is in its format.
        const testing::Sound sound = ReadSound(out);
        EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(sound.info.frames, 1000);
        std::filesystem::remove(out);
    }
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        Shell shell = RunMix(Quoted(model) + " " + Quoted(folder.file(r.name)) + " " +
                             Quoted(folder.file("pair.wav")));
        EXPECT_EQ(shell.status, 2) << shell.output;
        EXPECT_NE(shell.output.find(r.says), std::string::npos) << shell.output;
        EXPECT_FALSE(std::filesystem::exists(folder.file("pair.wav")));
    }
    Shell fifo = RunMix(Quoted(model) + " " + Quoted(folder.file("in/fifo.wav")) + " " +
                        Quoted(folder.file("pair.wav")));
    EXPECT_EQ(fifo.status, 2) << fifo.output;
    EXPECT_NE(fifo.output.find("fifo.wav' is a pipe (FIFO)"), std::string::npos) << fifo.output;

    // A batch: the same rule, file by file.
    Shell batch = RunMix("--with " + Quoted(model) + " --out-dir " + Quoted(folder.file("out")) +
                         " --ext '*' " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 1) << batch.output;
    EXPECT_NE(batch.output.find("4 mixed, 3 failed"), std::string::npos) << batch.output;
    for (const Refused& r : refused) {
        EXPECT_NE(batch.output.find("failed: " + folder.file(r.name) + ": '" + folder.file(r.name) +
                                    "' " + r.says),
                  std::string::npos)
            << batch.output;
    }
    // The folder walk leaves the FIFO out, and says so.
    EXPECT_NE(batch.output.find("left out: 1 (1 not a regular file"), std::string::npos)
        << batch.output;
    for (const Readable& r : readable) {
        const std::string out = folder.file("out/" + r.name.substr(3));
        const testing::Sound sound = ReadSound(out);
        EXPECT_EQ(sound.info.frames, 1000) << out;
    }
    for (const Refused& r : refused) {
        EXPECT_FALSE(std::filesystem::exists(folder.file("out/" + r.name.substr(3))));
    }
}

// A WAV file whose header libsndfile cannot read is no pair for the word mix with a 24-bit file
// (its words would be noise): both modes refuse it, with one line naming it and why, and write
// nothing.
TEST(ConvertCli, AnInputLibsndfileCannotReadIsRefusedNotMixedAsWords) {
    TempFolder folder;
    const std::string deep = folder.file("deep.wav");
    WriteSound(deep, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, Steps(2 * 700, 1));
    std::filesystem::create_directory(folder.file("in"));
    const testing::Bytes samples = testing::SamplesToBytes(testing::Ramp(2000, 4));
    const auto formats = testing::UnreadableFormats();
    for (const testing::UnreadableFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string odd =
            folder.write("in/" + std::string(format.name) + ".wav",
                         testing::WavBuilder().chunk("fmt ", format.body).data(samples).bytes());
        const std::string out = folder.file("pair.wav");
        for (const bool oddFirst : {true, false}) {
            Shell shell = RunMix(oddFirst ? Quoted(odd) + " " + Quoted(deep) + " " + Quoted(out)
                                          : Quoted(deep) + " " + Quoted(odd) + " " + Quoted(out));
            EXPECT_EQ(shell.status, 2) << shell.output;
            const std::string line = "tessaloom-mix: '" + odd + "': cannot be read as sound (";
            EXPECT_EQ(shell.output.rfind(line, 0), 0u) << shell.output;
            EXPECT_NE(
                shell.output.find("), so it cannot be converted to mix with '" + deep + "'\n"),
                std::string::npos)
                << shell.output;
            // That line, then the hint every refusal (exit 2) ends with.
            EXPECT_EQ(std::count(shell.output.begin(), shell.output.end(), '\n'), 2)
                << shell.output;
            EXPECT_TRUE(shell.output.ends_with("\nTry 'tessaloom-mix --help'.\n")) << shell.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }

    // A batch: every such input fails with the same reason, and nothing is written for it.
    Shell batch = RunMix("--with " + Quoted(deep) + " --out-dir " + Quoted(folder.file("out")) +
                         " " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 1) << batch.output;
    EXPECT_NE(batch.output.find("0 mixed, " + std::to_string(formats.size()) + " failed"),
              std::string::npos)
        << batch.output;
    for (const testing::UnreadableFormat& format : formats) {
        const std::string odd = folder.file("in/" + std::string(format.name) + ".wav");
        EXPECT_NE(batch.output.find("failed: " + odd + ": '" + odd + "': cannot be read as sound"),
                  std::string::npos)
            << batch.output;
        EXPECT_FALSE(
            std::filesystem::exists(folder.file("out/" + std::string(format.name) + ".wav")));
    }
}

// Samples of a float input that are no numbers are mixed as silence, and the count is told in a
// note, by both modes; the mix succeeds.
TEST(ConvertCli, SamplesThatAreNoNumbersAreToldInANote) {
    TempFolder folder;
    testing::Bytes samples;
    const float odd[] = {0.25f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 400; ++i) {
        testing::Put32(samples, std::bit_cast<std::uint32_t>(i < 4 ? odd[i] : 0.125f));
    }
    std::filesystem::create_directory(folder.file("in"));
    const std::string floats =
        folder.write("in/floats.wav", testing::WavBuilder()
                                          .chunk("fmt ", testing::FormatBody(3, 2, 8000, 32))
                                          .data(samples)
                                          .bytes());
    const std::string other = folder.file("other.wav");
    WriteSound(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, Steps(2 * 100, 1));
    const std::string note =
        "'" + floats +
        "' holds 3 samples that are not a number (NaN or infinity), mixed as silence";

    Shell pair = RunMix(Quoted(other) + " " + Quoted(floats) + " " + Quoted(folder.file("o.wav")));
    EXPECT_EQ(pair.status, 0) << pair.output;
    EXPECT_NE(pair.output.find("tessaloom-mix: note: " + note + "\n"), std::string::npos)
        << pair.output;
    const testing::Sound mixed = ReadSound(folder.file("o.wav"));
    ASSERT_EQ(mixed.samples.size(), 400u);
    // The NaN mixed as silence: the other file's sample at half level.
    EXPECT_EQ(mixed.samples[1], 0.5 * ReadSound(other).samples[1]);
    EXPECT_TRUE(std::all_of(mixed.samples.begin(), mixed.samples.end(),
                            [](double sample) { return std::isfinite(sample); }));

    Shell batch = RunMix("--with " + Quoted(other) + " --out-dir " + Quoted(folder.file("out")) +
                         " " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 0) << batch.output;
    EXPECT_NE(batch.output.find("  note: " + floats + ": " + note + "\n"), std::string::npos)
        << batch.output;
}

// Six channels into two: by their places where the channel mask names them, silently; by the
// plain rule where no mask does, with a note that says so.
TEST(ConvertCli, ChannelsOfNoKnownPlaceAreToldInANote) {
    TempFolder folder;
    const testing::Bytes samples = testing::SamplesToBytes(testing::Ramp(6 * 300, 5));
    const std::string masked = folder.write(
        "masked.wav", testing::WavBuilder()
                          .chunk("fmt ", testing::ExtensibleFormatBody(1, 6, 8000, 16, 16, 0x3F))
                          .data(samples)
                          .bytes());
    const std::string unmasked =
        folder.write("unmasked.wav", testing::WavBuilder()
                                         .chunk("fmt ", testing::FormatBody(1, 6, 8000, 16))
                                         .data(samples)
                                         .bytes());
    const std::string stereo = folder.file("stereo.wav");
    WriteSound(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, Steps(2 * 600, 1));
    const std::string note = "tessaloom-mix: note: the channels of '" + unmasked +
                             "' have no known places (no channel mask): left is the average of "
                             "its channels 1, 3, 5..., right of 2, 4, 6...\n";

    Shell known =
        RunMix(Quoted(stereo) + " " + Quoted(masked) + " " + Quoted(folder.file("a.wav")));
    EXPECT_EQ(known.status, 0) << known.output;
    EXPECT_EQ(known.output.find("no known places"), std::string::npos) << known.output;
    Shell unknown =
        RunMix(Quoted(stereo) + " " + Quoted(unmasked) + " " + Quoted(folder.file("b.wav")));
    EXPECT_EQ(unknown.status, 0) << unknown.output;
    EXPECT_NE(unknown.output.find(note), std::string::npos) << unknown.output;
}

// A batch at chosen levels, with the --with file looped to each input's length: every output
// takes its input's format and length, every sample the exact mix; the clip is told with the
// loudest mix's peak.
// A mix the flags shape goes through the two-file flow of the default mix: the same refusals
// of an output that cannot be a file, before anything is written, with the same words.
TEST(ConvertCli, FlagsRefuseTheOutputsTheDefaultMixRefuses) {
    TempFolder folder;
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    WriteSound(first, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(400, 1));
    WriteSound(second, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 8000, Steps(600, 2));
    std::filesystem::create_directories(folder.file("sub"));
    ASSERT_EQ(::mkfifo(folder.file("pipe.wav").c_str(), 0600), 0);
    const std::vector<std::string> outputs = {folder.file("sub"), folder.file("pipe.wav"),
                                              folder.file("none/o.wav"), folder.file("o.wav/"),
                                              second};
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const std::string pair = Quoted(first) + " " + Quoted(second) + " " + Quoted(output);
        const Shell plain = RunMix(pair);
        const Shell shaped = RunMix("--gain-first -7 " + pair);
        EXPECT_EQ(plain.status, 2) << plain.output;
        EXPECT_EQ(shaped.status, plain.status) << shaped.output;
        EXPECT_EQ(shaped.output, plain.output);
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"first.wav", "pipe.wav", "second.wav", "sub"}));
}

TEST(ConvertCli, BatchLevelsLengthAndLoopShapeEveryMix) {
    TempFolder folder;
    const std::string noise = folder.file("noise.wav");
    WriteSound(noise, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(300, 4));
    std::filesystem::create_directory(folder.file("in"));
    const std::string longer = folder.file("in/longer.wav");
    const std::string shorter = folder.file("in/shorter.wav");
    WriteSound(longer, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(1000, 3));
    WriteSound(shorter, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 8000, Steps(2 * 200, 5));
    const std::vector<double> n = ReadSound(noise).samples;
    const std::vector<double> a = ReadSound(longer).samples;
    const std::vector<double> b = ReadSound(shorter).samples;

    Shell shell = RunMix("--with " + Quoted(noise) + " --out-dir " + Quoted(folder.file("out")) +
                         " --gain-with 0 --gain-input -6.0206 --loop " + Quoted(longer) + " " +
                         Quoted(shorter));
    EXPECT_EQ(shell.status, 0) << shell.output;
    EXPECT_NE(shell.output.find("warning: at these levels the mix can clip: two full-scale "
                                "inputs reach +3.52 dB of full scale"),
              std::string::npos)
        << shell.output;
    EXPECT_NE(shell.output.find("2 mixed, 0 failed"), std::string::npos) << shell.output;
    EXPECT_NE(shell.output.find("warning: 2 mixes went past full scale; the loudest, '"),
              std::string::npos)
        << shell.output;
    EXPECT_NE(shell.output.find("': its peak reached +"), std::string::npos) << shell.output;
    const double half = std::pow(10.0, -6.0206 / 20);
    struct Expected {
        std::string name;
        const std::vector<double>* input;
        int channels;
        int format;
    };
    for (const Expected& e :
         {Expected{"out/longer.wav", &a, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
          Expected{"out/shorter.wav", &b, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(e.name);
        const testing::Sound sound = ReadSound(folder.file(e.name));
        EXPECT_EQ(sound.info.format, e.format);
        ASSERT_EQ(sound.samples.size(), e.input->size()) << "the input's length";
        const double step = e.channels == 1 ? 1.0 / 32768 : 1.0 / 8388608;
        for (std::size_t i = 0; i < e.input->size(); ++i) {
            const std::size_t frame = i / static_cast<std::size_t>(e.channels);
            const double exact = half * (*e.input)[i] + n[frame % n.size()];
            ASSERT_NEAR(sound.samples[i], std::clamp(exact, -1.0, 1.0 - step), step / 2 + 1e-9)
                << i;
        }
    }

    // The --with file's length and a format asked for: both outputs last 300 frames of float,
    // and a peak past full scale is kept.
    Shell with = RunMix("--with " + Quoted(noise) + " --out-dir " + Quoted(folder.file("out2")) +
                        " --length with --bits float --gain-input 0 " + Quoted(longer) + " " +
                        Quoted(shorter));
    EXPECT_EQ(with.status, 0) << with.output;
    EXPECT_NE(with.output.find("the float samples keep it"), std::string::npos) << with.output;
    for (const std::string name : {"out2/longer.wav", "out2/shorter.wav"}) {
        const testing::Sound sound = ReadSound(folder.file(name));
        EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << name;
        EXPECT_EQ(sound.info.frames, 300) << name;
    }
}

// A mono 16-bit file at `rate` of `frames` frames: silence with `level` at frame `click`, or
// `level` everywhere (`click` < 0).
void WriteClick(const std::string& path, int rate, std::size_t frames, double level, long click) {
    std::vector<double> samples(frames, click < 0 ? level : 0.0);
    if (click >= 0) {
        samples[static_cast<std::size_t>(click)] = level;
    }
    WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, samples);
}

// --at places the second input (in a batch the --with file) to the frame: a click lands at its
// frame plus round(T x rate), the frames worked out by hand, for two files of 16-bit PCM alike
// (which the plain mix would mix word by word) and for a batch, at two rates.
TEST(ConvertCli, AtPlacesTheSecondInputToTheFrame) {
    TempFolder folder;
    struct Case {
        bool batch;
        int rate;
        std::string at;
        std::size_t firstFrames, secondFrames;  // in a batch: the input's, the --with file's
        long click;                             // in the placed file
        long lands, frames;                     // in the output
    };
    for (const Case& c : {
             Case{false, 8000, "0.125", 2000, 500, 0, 1000, 2000},
             Case{false, 44100, "-0.00501", 4410, 1000, 300, 79, 4410},  // -220.941 frames
             Case{false, 44100, "0.01235", 44100, 441, 0, 545, 44100},   // 544.635 frames
             Case{false, 8000, "0.5", 1000, 1000, 999, 4999, 5000},      // longer where it lands
             Case{true, 8000, "0.125", 2000, 500, 0, 1000, 2000},
             Case{true, 44100, "-0.00501", 4410, 1000, 300, 79, 4410},
         }) {
        SCOPED_TRACE((c.batch ? "batch, " : "two files, ") + std::to_string(c.rate) + " Hz, at " +
                     c.at);
        std::filesystem::remove_all(folder.file("in"));
        std::filesystem::remove_all(folder.file("out"));
        std::filesystem::create_directory(folder.file("in"));
        const std::string first = folder.file("in/first.wav");
        const std::string second = folder.file("second.wav");
        WriteClick(first, c.rate, c.firstFrames, 0.0, -1);
        WriteClick(second, c.rate, c.secondFrames, 0.5, c.click);
        const std::string out = c.batch ? folder.file("out/first.wav") : folder.file("out.wav");
        const Shell shell =
            c.batch ? RunMix("--at " + c.at + " --with " + Quoted(second) + " --out-dir " +
                             Quoted(folder.file("out")) + " " + Quoted(first))
                    : RunMix("--at " + c.at + " " + Quoted(first) + " " + Quoted(second) + " " +
                             Quoted(out));
        ASSERT_EQ(shell.status, 0) << shell.output;
        const testing::Sound sound = ReadSound(out);
        ASSERT_EQ(sound.info.frames, c.frames);
        std::vector<long> heard;
        for (std::size_t f = 0; f < sound.samples.size(); ++f) {
            if (sound.samples[f] != 0) {
                heard.push_back(static_cast<long>(f));
                EXPECT_EQ(sound.samples[f], 0.25) << f;  // the click at half level
            }
        }
        EXPECT_EQ(heard, std::vector<long>{c.lands});
    }
}

// --fade-in and --fade-out shape the second input where it lands, on half a cosine.
TEST(ConvertCli, FadesShapeTheSecondInputOnHalfACosine) {
    TempFolder folder;
    const std::string first = folder.file("first.wav");
    const std::string second = folder.file("second.wav");
    WriteClick(first, 8000, 16000, 0.0, -1);
    WriteClick(second, 8000, 8000, 0.5, -1);
    const std::string out = folder.file("out.wav");
    const Shell shell = RunMix(
        "--at 0.25 --fade-in 0.1 --fade-out 0.05 --gain-second 0 --bits "
        "float " +
        Quoted(first) + " " + Quoted(second) + " " + Quoted(out));
    ASSERT_EQ(shell.status, 0) << shell.output;
    const testing::Sound sound = ReadSound(out);
    ASSERT_EQ(sound.info.frames, 16000);
    // Lands on [2000, 10000): 800 frames of fade-in, 400 of fade-out.
    const double pi = 3.14159265358979323846;
    const struct {
        std::size_t frame;
        double level;
    } points[] = {{1999, 0.0},
                  {2000, 0.0},
                  {2100, 0.5 * (0.5 - 0.5 * std::cos(pi * 100 / 800))},
                  {2400, 0.25},
                  {2800, 0.5},
                  {9599, 0.5},
                  {9799, 0.25},
                  {9899, 0.5 * (0.5 - 0.5 * std::cos(pi * 100 / 400))},
                  {9999, 0.0},
                  {10000, 0.0}};
    for (const auto& point : points) {
        EXPECT_NEAR(sound.samples[point.frame], point.level, 1e-6) << point.frame;
    }
}

// Times that are no numbers, and an --at that leaves nothing of the second input in the
// output, are usage errors of one line (and the usage hint); nothing is written.
TEST(ConvertCli, BadTimesAreUsageErrorsOfOneLine) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteClick(a, 8000, 800, 0.0, -1);  // 0.1 s
    WriteClick(b, 8000, 400, 0.5, 0);   // 0.05 s
    const std::string pair = Quoted(a) + " " + Quoted(b) + " " + Quoted(folder.file("x.wav"));
    const std::string batch =
        "--with " + Quoted(b) + " --out-dir " + Quoted(folder.file("out")) + " " + Quoted(a);
    struct Case {
        std::string arguments;
        std::string line;
    };
    // Every rule names both ends of its range.
    const std::string time = "--at: a time is a number of seconds from -31622400 to 31622400";
    const std::string fadeIn = "--fade-in: a fade is a number of seconds from 0 to 31622400";
    const std::string fadeOut = "--fade-out: a fade is a number of seconds from 0 to 31622400";
    const std::vector<Case> cases = {
        {"--at nan " + pair, time + " (not 'nan')"},
        {"--at inf " + pair, time + " (not 'inf')"},
        {"--at -infinity " + pair, time + " (not '-infinity')"},
        {"--at 1e400 " + pair, time + " (not '1e400')"},
        {"--at 2s " + pair, time + " (not '2s')"},
        {"--at 31622400.5 " + pair, time + " (not '31622400.5')"},
        {"--at -31622401 " + batch, time + " (not '-31622401')"},
        // Decimal only: hexadecimal, blanks and half-written numbers are no times.
        {"--at 0x10 " + pair, time + " (not '0x10')"},
        {"--at 0x1p-4 " + batch, time + " (not '0x1p-4')"},
        {"--at ' 0.01' " + pair, time + " (not ' 0.01')"},
        {"--at '0.01 ' " + pair, time + " (not '0.01 ')"},
        {"--at 1e " + pair, time + " (not '1e')"},
        {"--at . " + pair, time + " (not '.')"},
        {"--fade-in -1 " + pair, fadeIn + " (not '-1')"},
        {"--fade-in 1e9 " + pair, fadeIn + " (not '1e9')"},
        {"--fade-in 0x1 " + pair, fadeIn + " (not '0x1')"},
        {"--fade-out nan " + batch, fadeOut + " (not 'nan')"},
        {"--fade-out +0x1p2 " + batch, fadeOut + " (not '+0x1p2')"},
        {"--at -0.05 " + pair, "--at -0.050 skips the whole of '" + b + "' (0.050 s long)"},
        {"--at -1 " + batch, "--at -1.000 skips the whole of '" + b + "' (0.050 s long)"},
        {"--at 0.1 --length first " + pair, "--at 0.100 places '" + b + "' past the end of '" + a +
                                                "' (0.100 s long), whose length the output "
                                                "takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Shell shell = RunMix(c.arguments);
        EXPECT_EQ(shell.status, 2);
        EXPECT_EQ(shell.output, "tessaloom-mix: " + c.line + "\nTry 'tessaloom-mix --help'.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
    // Just inside: the last frame of the second input is still heard. Numbers as people write
    // them, a sign, a point with no digits on one side, an exponent, are times.
    for (const char* at : {"-0.049", "-49e-3", "-.049", "+0", "0.", "0E5"}) {
        EXPECT_EQ(RunMix(std::string("--at ") + at + " " + pair).status, 0) << at;
    }
    // A fade as long as the range allows.
    EXPECT_EQ(RunMix("--fade-in 31622400 " + pair).status, 0);
}

// Samples the sum pushes past full scale in an integer output are clipped, not wrapped, and
// counted: a note for two files, a note per file and a total in a batch; a float output keeps
// them and counts none. At full level each, 4 of these 10 sums lie past the 16-bit range.
TEST(ConvertCli, ClippedSamplesAreCountedInANotePerFile) {
    TempFolder folder;
    const std::vector<int> first = {24576, -24576, 13107, 29491,  -29491,
                                    8192,  0,      32767, -32768, 16000};
    const std::vector<int> second = {8192, -8192, 8192, 8192, 0, 8192, 0, 32767, -32768, 16000};
    // The sums: 32768 (past 32767), -32768, 21299, 37683 (past), -29491, 16384, 0, 65534 (past),
    // -65536 (past), 32000; clipped to the range they are 32767 and -32768.
    const std::vector<int> expected = {32767, -32768, 21299, 32767,  -29491,
                                       16384, 0,      32767, -32768, 32000};
    // Written byte by byte: these are the samples the files hold.
    auto wav = [](const std::vector<int>& values) {
        const std::vector<std::int16_t> samples(values.begin(), values.end());
        return testing::WavBuilder()
            .format(1, 8000, 16)
            .data(testing::SamplesToBytes(samples))
            .bytes();
    };
    std::filesystem::create_directory(folder.file("in"));
    const std::string a = folder.write("in/a.wav", wav(first));
    const std::string quiet = folder.write("in/quiet.wav", wav(std::vector<int>(10, 0)));
    const std::string b = folder.write("b.wav", wav(second));

    const std::string out = folder.file("out.wav");
    Shell pair =
        RunMix("--gain-first 0 --gain-second 0 " + Quoted(a) + " " + Quoted(b) + " " + Quoted(out));
    EXPECT_EQ(pair.status, 0) << pair.output;
    EXPECT_NE(pair.output.find(
                  "tessaloom-mix: note: 4 samples went past full scale and were clipped (not "
                  "wrapped)\n"),
              std::string::npos)
        << pair.output;
    const testing::Sound sound = ReadSound(out);
    ASSERT_EQ(sound.samples.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sound.samples[i], expected[i] / 32768.0) << i;
    }

    Shell floats = RunMix("--gain-first 0 --gain-second 0 --bits float " + Quoted(a) + " " +
                          Quoted(b) + " " + Quoted(folder.file("float.wav")));
    EXPECT_EQ(floats.status, 0) << floats.output;
    EXPECT_EQ(floats.output.find("clipped"), std::string::npos) << floats.output;

    const std::string summary = folder.file("summary.json");
    Shell batch = RunMix("--with " + Quoted(b) + " --out-dir " + Quoted(folder.file("out")) +
                         " --gain-with 0 --gain-input 0 --summary-json " + Quoted(summary) + " " +
                         Quoted(a) + " " + Quoted(quiet));
    EXPECT_EQ(batch.status, 0) << batch.output;
    EXPECT_NE(batch.output.find(a + ": 4 samples went past full scale and were clipped (not "
                                    "wrapped)\n"),
              std::string::npos)
        << batch.output;
    EXPECT_EQ(batch.output.find(quiet + ": "), std::string::npos) << batch.output;
    EXPECT_NE(batch.output.find("warning: 1 mix went past full scale; the loudest, '"),
              std::string::npos)
        << batch.output;
    EXPECT_NE(batch.output.find("; in all 4 samples were clipped (not wrapped)"), std::string::npos)
        << batch.output;
    // The summary counts them too, and the results that clipped.
    const testing::Bytes json = testing::ReadAll(summary);
    const std::string text(json.begin(), json.end());
    EXPECT_NE(text.find("\"clipped_samples\":4,\"clipped_files\":1,"), std::string::npos) << text;
}

// The flags of one mode in the other are usage errors, and --info takes only files.
TEST(ConvertCli, FlagsOfTheOtherModeAreRefused) {
    TempFolder folder;
    const std::string wav = folder.file("a.wav");
    WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(100, 1));
    const std::string batch =
        "--with " + Quoted(wav) + " --out-dir " + Quoted(folder.file("out")) + " " + Quoted(wav);
    const std::string pair = Quoted(wav) + " " + Quoted(wav) + " " + Quoted(folder.file("x.wav"));
    struct Case {
        std::string arguments;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--gain-first -3 " + batch, "in a batch give --gain-with and --gain-input"},
        {"--gain-second -3 " + batch, "in a batch give --gain-with and --gain-input"},
        {"--length first " + batch, "in a batch --length takes longer, input or with"},
        {"--gain-with -3 " + pair, "for two files give --gain-first and --gain-second"},
        {"--length input " + pair, "for two files --length takes longer, first or second"},
        {"--length middle " + pair, "--length: middle not in"},
        {"--info --loop " + Quoted(wav), "--info takes only files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Shell shell = RunMix(c.arguments);
        EXPECT_EQ(shell.status, 2);
        EXPECT_NE(shell.output.find(c.says), std::string::npos) << shell.output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
}

// libsndfile and libsoxr are loaded only when needed: without libsoxr (hidden in a mount
// namespace of its own) a 16-bit pair still mixes, while a pair to convert and --info fail
// naming the library (calling no valid file unreadable), and no output is left. Needs root and
// unshare; label "slow".
TEST(ConvertCli, WithoutLibsoxrOnlyWhatNeedsItFails) {
    if (::geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "hiding a library takes root and unshare";
    }
    TempFolder folder;
    const std::string words[2] = {folder.file("a.wav"), folder.file("b.wav")};
    WriteSound(words[0], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, Steps(2 * 800, 1));
    WriteSound(words[1], SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 8000, Steps(2 * 400, 2));
    const std::string deep = folder.file("deep.wav");
    WriteSound(deep, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, Steps(4410, 3));
    const char* folderOfBin = std::getenv("TESSALOOM_BIN_DIR");
    const std::string mix = Quoted(
        std::string(folderOfBin ? folderOfBin : TESSALOOM_DEFAULT_BIN_DIR) + "/tessaloom-mix");
    const std::string text =
        "set -e\n"
        "lib=$(ldconfig -p | awk '/libsoxr\\.so\\.0 /{print $NF; exit}')\n"
        "[ -n \"$lib\" ] || { echo 'no libsoxr.so.0'; exit 9; }\n"
        "mount --bind /dev/null \"$(readlink -f \"$lib\")\"\n"
        "set +e\n" +
        mix + " --quiet " + Quoted(words[0]) + " " + Quoted(words[1]) + " " +
        Quoted(folder.file("words.wav")) + "; echo \"words: $?\"\n" + mix + " --quiet " +
        Quoted(words[0]) + " " + Quoted(deep) + " " + Quoted(folder.file("converted.wav")) +
        "; echo \"converted: $?\"\n" + mix + " --info " + Quoted(deep) + "; echo \"info: $?\"\n";
    const std::string script = folder.write("run.sh", testing::Bytes(text.begin(), text.end()));
    const std::string output =
        testing::RunCommand("unshare -m sh " + Quoted(script) + " </dev/null 2>&1").output;
    if (output.find("no libsoxr.so.0") != std::string::npos) {
        GTEST_SKIP() << "libsoxr.so.0 is not in the loader's cache";
    }
    EXPECT_NE(output.find("words: 0\n"), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("words.wav")));
    EXPECT_NE(output.find("converted: 1\n"), std::string::npos) << output;
    EXPECT_NE(output.find("libsoxr.so.0 cannot be loaded"), std::string::npos) << output;
    EXPECT_NE(output.find("install libsoxr0"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("converted.wav")));
    EXPECT_NE(output.find("info: 1\n"), std::string::npos) << output;
    // --info names the library it lacks, and calls no valid file unreadable for it.
    EXPECT_NE(output.find("tessaloom-mix: --info cannot inspect files: "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("not readable as sound"), std::string::npos) << output;
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// A FLAC file cut short or with corrupted bytes: the samples that cannot be read fail the mix,
// one line naming the file and why, and an older output stays, in both modes.
TEST(ConvertCli, AFlacFileCutShortOrCorruptFailsAndKeepsTheOlderOutput) {
    TempFolder folder;
    const std::string whole = folder.file("whole.flac");
    WriteSound(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, Steps(2 * 96'000, 1));
    const std::string other = folder.file("other.wav");
    WriteSound(other, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, Steps(20'000, 2));
    const testing::Bytes flac = testing::ReadAll(whole);
    testing::Bytes corrupt = flac;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) {
        corrupt[i] ^= 0xA5;
    }
    std::filesystem::create_directory(folder.file("in"));
    folder.write("in/cut.flac",
                 testing::Bytes(flac.begin(),
                                flac.begin() + static_cast<std::ptrdiff_t>(flac.size() * 6 / 10)));
    folder.write("in/corrupt.flac", corrupt);
    const testing::Bytes older(50, 0x42);
    for (const std::string name : {"cut", "corrupt"}) {
        SCOPED_TRACE(name);
        const std::string input = folder.file("in/" + name + ".flac");
        const std::string out = folder.write("out.wav", older);
        const Shell shell = RunMix(Quoted(input) + " " + Quoted(other) + " " + Quoted(out));
        EXPECT_EQ(shell.status, 1) << shell.output;
        EXPECT_NE(shell.output.find("tessaloom-mix: cannot read the samples of '" + input + "': "),
                  std::string::npos)
            << shell.output;
        EXPECT_EQ(testing::ReadAll(out), older);
    }
    std::filesystem::create_directory(folder.file("out"));
    folder.write("out/cut.flac", older);
    const Shell batch =
        RunMix("--with " + Quoted(other) + " --out-dir " + Quoted(folder.file("out")) +
               " --ext '*' " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 1) << batch.output;
    EXPECT_NE(batch.output.find("0 mixed, 2 failed"), std::string::npos) << batch.output;
    EXPECT_EQ(testing::ReadAll(folder.file("out/cut.flac")), older);
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/corrupt.flac")));
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// An Ogg Vorbis file cut short, of a length libsndfile cannot tell: the mix lasts as long as
// its decodable part, in both modes (it used to grow until the disk was full).
TEST(ConvertCli, AnOggFileCutShortGivesABoundedOutput) {
    TempFolder folder;
    std::vector<double> noise(2 * 5 * 44100);
    std::uint32_t state = 99;
    for (double& sample : noise) {
        state = state * 1664525u + 1013904223u;
        sample = 0.5 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
    }
    const std::string whole = folder.file("whole.ogg");
    WriteSound(whole, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, noise);
    const testing::Bytes ogg = testing::ReadAll(whole);
    std::filesystem::create_directory(folder.file("in"));
    const std::string cut = folder.write(
        "in/cut.ogg",
        testing::Bytes(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 2)));
    const std::string other = folder.file("other.wav");
    WriteSound(other, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Steps(1000, 2));
    const sf_count_t bound = 5 * 44100 / 2 + 44100;  // half the file, and a second to spare

    const std::string out = folder.file("out.wav");
    const Shell pair = RunMix(Quoted(cut) + " " + Quoted(other) + " " + Quoted(out));
    EXPECT_EQ(pair.status, 0) << pair.output;
    const SF_INFO made = ReadSound(out).info;
    EXPECT_GT(made.frames, 1000);
    EXPECT_LT(made.frames, bound);
    const Shell batch =
        RunMix("--with " + Quoted(other) + " --out-dir " + Quoted(folder.file("out")) +
               " --ext '*' " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 0) << batch.output;
    EXPECT_EQ(ReadSound(folder.file("out/cut.ogg")).info.frames, made.frames);
}

// Test signals for the level rules: a sine in every channel, and noise from a fixed generator.
std::vector<double> Tone(double hz, double amplitude, int rate, std::size_t frames, int channels) {
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[f * channels + c] =
                amplitude *
                std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate + 0.7 * c);
        }
    }
    return samples;
}

std::vector<double> Noise(double amplitude, std::size_t frames, int channels, std::uint32_t seed) {
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (double& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1);
    }
    return samples;
}

// 20 log10 of the RMS of `a` over that of `b`, over frames [from, to) of `channels` each.
double RmsRatioDb(const std::vector<double>& a, const std::vector<double>& b, int channels,
                  std::size_t from, std::size_t to) {
    double sumA = 0;
    double sumB = 0;
    for (std::size_t i = from * channels; i < to * channels; ++i) {
        sumA += a[i] * a[i];
        sumB += b[i] * b[i];
    }
    return 10 * std::log10(sumA / sumB);
}

// --snr: the first input's RMS level stands DB above the second's over the frames where both
// sound, measured here on the written samples: the first's part of the result is its own samples
// at its level (its format is the output's, or a mono file heard in both channels), and the rest
// is the second's. Two files of other rates and channels placed with --at; a second input that
// outlasts the first and is loud only after the first ends (18 dB louder: measured over more
// than the frames where both sound, the ratio would be far off); a batch whose --with file is
// placed into an input at -3 dB.
TEST(ConvertCli, SnrSetsTheRmsRatioWhereBothSound) {
    TempFolder folder;
    {
        SCOPED_TRACE("two files: 44.1 kHz stereo, 22.05 kHz mono noise at 0.5 s");
        const std::string a = folder.file("a.wav");
        const std::string b = folder.file("b.wav");
        const std::vector<double> first = Tone(440, 0.4, 44100, 88200, 2);
        WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, first);
        WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, Noise(0.3, 22050, 1, 7));
        const std::string out = folder.file("ab.wav");
        const Shell shell = RunMix("--snr 12 --at 0.5 --bits float " + Quoted(a) + " " + Quoted(b) +
                                   " " + Quoted(out));
        ASSERT_EQ(shell.status, 0) << shell.output;
        const testing::Sound sound = ReadSound(out);
        ASSERT_EQ(sound.samples.size(), first.size());
        std::vector<double> firstPart(first.size());
        std::vector<double> secondPart(first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            firstPart[i] = 0.5 * first[i];
            secondPart[i] = sound.samples[i] - firstPart[i];
        }
        EXPECT_NEAR(RmsRatioDb(firstPart, secondPart, 2, 22050, 66150), 12.0, 0.05);
    }
    {
        SCOPED_TRACE("two files: the second outlasts the first and is the model");
        const std::string a = folder.file("c.wav");
        const std::string b = folder.file("d.wav");
        const std::vector<double> first = Tone(300, 0.5, 16000, 16000, 1);
        std::vector<double> second = Noise(0.1, 16000, 2, 3);
        const std::vector<double> loud = Noise(0.8, 16000, 2, 5);
        second.insert(second.end(), loud.begin(), loud.end());
        WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 16000, first);
        WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 16000, second);
        const std::string out = folder.file("cd.wav");
        const Shell shell =
            RunMix("--snr 6 --at 0.5 " + Quoted(a) + " " + Quoted(b) + " " + Quoted(out));
        ASSERT_EQ(shell.status, 0) << shell.output;
        const testing::Sound sound = ReadSound(out);
        ASSERT_EQ(sound.info.channels, 2);
        ASSERT_EQ(sound.samples.size(), 2u * 40000);
        std::vector<double> firstPart(sound.samples.size(), 0.0);
        std::vector<double> secondPart(sound.samples.size());
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            if (i / 2 < first.size()) {
                firstPart[i] = 0.5 * first[i / 2];
            }
            secondPart[i] = sound.samples[i] - firstPart[i];
        }
        EXPECT_NEAR(RmsRatioDb(firstPart, secondPart, 2, 8000, 16000), 6.0, 0.05);
    }
    {
        SCOPED_TRACE("a batch: 48 kHz stereo noise into a 44.1 kHz mono input at -3 dB");
        std::filesystem::create_directory(folder.file("in"));
        const std::string input = folder.file("in/speech.wav");
        const std::string noise = folder.file("noise.wav");
        const std::vector<double> first = Tone(220, 0.6, 44100, 44100, 1);
        WriteSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, first);
        WriteSound(noise, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, Noise(0.5, 24000, 2, 11));
        const Shell shell =
            RunMix("--with " + Quoted(noise) + " --out-dir " + Quoted(folder.file("out")) +
                   " --snr 20 --at 0.2 --gain-input -3 " + Quoted(input));
        ASSERT_EQ(shell.status, 0) << shell.output;
        const testing::Sound sound = ReadSound(folder.file("out/speech.wav"));
        ASSERT_EQ(sound.samples.size(), first.size());
        std::vector<double> inputPart(first.size());
        std::vector<double> withPart(first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            inputPart[i] = std::pow(10.0, -3.0 / 20) * first[i];
            withPart[i] = sound.samples[i] - inputPart[i];
        }
        EXPECT_NEAR(RmsRatioDb(inputPart, withPart, 1, 8820, 30870), 20.0, 0.05);
    }
}

// Where --snr cannot be met, the pair is mixed at the levels it has without it, with a note: a
// silent second input, a second input placed after the first ended; in a batch a silent input
// is a note for that file, and the batch goes on and succeeds.
TEST(ConvertCli, SnrWithASilentInputOrNoOverlapMixesAtTheDefaultLevels) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string silent = folder.file("silent.wav");
    const std::string b = folder.file("b.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Tone(440, 0.5, 8000, 16000, 1));
    WriteSound(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<double>(8000));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Noise(0.5, 8000, 1, 1));
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string second;
        std::string placing;  // the options the pair is also mixed with
        std::string note;
    };
    for (const Case& c : {
             Case{silent, "--length longer", "'" + silent + "' is silent where both inputs sound"},
             Case{b, "--at 2.5", "'" + a + "' and '" + b + "' never sound at the same time"},
         }) {
        SCOPED_TRACE(c.note);
        const std::string out = folder.file("snr.wav");
        const std::string plain = folder.file("plain.wav");
        const std::string files = Quoted(a) + " " + Quoted(c.second) + " ";
        const Shell shell = RunMix("--snr 10 " + c.placing + " " + files + Quoted(out));
        EXPECT_EQ(shell.status, 0) << shell.output;
        EXPECT_NE(shell.output.find("tessaloom-mix: note: no SNR was applied: " + c.note +
                                    "; the inputs were mixed at the levels they have without "
                                    "it ('" +
                                    a + "' at -6.02 dB, '" + c.second + "' at -6.02 dB)\n"),
                  std::string::npos)
            << shell.output;
        ASSERT_EQ(RunMix(c.placing + " " + files + Quoted(plain)).status, 0);
        EXPECT_EQ(bytes(out), bytes(plain));
    }

    std::filesystem::create_directory(folder.file("in"));
    const std::string loud = folder.file("in/loud.wav");
    const std::string quiet = folder.file("in/quiet.wav");
    WriteSound(loud, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Tone(440, 0.5, 8000, 16000, 1));
    WriteSound(quiet, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<double>(16000));
    const Shell batch = RunMix("--with " + Quoted(b) + " --out-dir " + Quoted(folder.file("out")) +
                               " --snr 10 " + Quoted(folder.file("in")));
    EXPECT_EQ(batch.status, 0) << batch.output;
    EXPECT_NE(batch.output.find("note: " + quiet + ": no SNR was applied: '" + quiet +
                                "' is silent where both inputs sound"),
              std::string::npos)
        << batch.output;
    EXPECT_EQ(batch.output.find("note: " + loud), std::string::npos) << batch.output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("out/quiet.wav")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("out/loud.wav")));
}

// The integrated loudness of ffmpeg's own ebur128 filter, in LUFS; nothing without ffmpeg.
std::optional<double> FfmpegLoudness(const std::string& path) {
    FILE* pipe = ::popen(
        ("ffmpeg -nostats -hide_banner -i " + Quoted(path) + " -af ebur128 -f null - 2>&1").c_str(),
        "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    // The summary ends the output: "Integrated loudness:\n    I:   -23.0 LUFS".
    const std::size_t summary = output.rfind("Integrated loudness:");
    const std::size_t at = output.find("I:", summary == std::string::npos ? 0 : summary);
    if (summary == std::string::npos || at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(output.c_str() + at + 2, nullptr);
}

// --loudness: the result's integrated loudness as ffmpeg's ebur128 filter measures it is the
// target within 0.2 LU, for two files of other formats, with --snr, and in a batch; a target
// that pushes samples past full scale clips and counts them; a silent mix is left as it is,
// with a note.
TEST(ConvertCli, LoudnessMeetsTheTargetAsFfmpegMeasuresIt) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs ffmpeg";
    }
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    const std::string silent = folder.file("silent.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, Tone(440, 0.3, 48000, 96000, 2));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Noise(0.2, 66150, 1, 9));
    WriteSound(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, std::vector<double>(96000));
    std::filesystem::create_directory(folder.file("in"));
    WriteSound(folder.file("in/c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000,
               Tone(1000, 0.05, 16000, 48000, 1));
    struct Case {
        std::string arguments;
        std::string result;
        double lufs;
    };
    for (const Case& c : {
             Case{"--loudness -23 " + Quoted(a) + " " + Quoted(b) + " " +
                      Quoted(folder.file("o1.wav")),
                  folder.file("o1.wav"), -23},
             Case{"--loudness -16 --snr 3 --at 0.25 " + Quoted(b) + " " + Quoted(a) + " " +
                      Quoted(folder.file("o2.wav")),
                  folder.file("o2.wav"), -16},
             // The quietest target there is: the scaled mix still clears the gate at -70 LUFS.
             Case{"--loudness -60 " + Quoted(a) + " " + Quoted(b) + " " +
                      Quoted(folder.file("o3.wav")),
                  folder.file("o3.wav"), -60},
             Case{"--loudness -30 --with " + Quoted(b) + " --out-dir " +
                      Quoted(folder.file("out")) + " " + Quoted(folder.file("in")),
                  folder.file("out/c.wav"), -30},
         }) {
        SCOPED_TRACE(c.arguments);
        const Shell shell = RunMix(c.arguments);
        ASSERT_EQ(shell.status, 0) << shell.output;
        const std::optional<double> measured = FfmpegLoudness(c.result);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(*measured, c.lufs, 0.2);
    }
    // A one-channel sine at full scale measures -3.01 LUFS: at -1 LUFS its peaks go past full
    // scale, and are clipped and counted.
    const std::string tone = folder.file("tone.wav");
    WriteSound(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, Tone(997, 0.5, 48000, 96000, 1));
    const Shell loud = RunMix("--loudness -1 " + Quoted(tone) + " " + Quoted(silent) + " " +
                              Quoted(folder.file("loud.wav")));
    EXPECT_EQ(loud.status, 0) << loud.output;
    EXPECT_NE(loud.output.find("were clipped (not wrapped)"), std::string::npos) << loud.output;

    const std::string quiet = folder.file("quiet.wav");
    const Shell shell =
        RunMix("--loudness -23 " + Quoted(silent) + " " + Quoted(silent) + " " + Quoted(quiet));
    EXPECT_EQ(shell.status, 0) << shell.output;
    EXPECT_NE(shell.output.find("tessaloom-mix: note: no loudness target was applied: the mix has "
                                "no integrated loudness"),
              std::string::npos)
        << shell.output;
    EXPECT_TRUE(std::filesystem::exists(quiet));
}

// What a level rule did is told: the note of --loudness gives the scale it applied and the note
// of --snr the gain of the second input, each the one the result holds (float results compared
// here with the plain mix); --verbose gives every gain; --quiet leaves the notes out.
TEST(ConvertCli, ALevelRuleTellsTheGainItApplied) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, Tone(440, 0.01, 16000, 32000, 1));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, Noise(0.01, 32000, 1, 4));
    const std::string files = Quoted(a) + " " + Quoted(b) + " ";
    const Shell plain = RunMix("--bits float " + files + Quoted(folder.file("plain.wav")));
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::vector<double> base = ReadSound(folder.file("plain.wav")).samples;
    // The factor a result holds against the plain mix, as the ratio of their RMS levels.
    auto rms = [](const std::vector<double>& samples) {
        double sum = 0;
        for (const double sample : samples) {
            sum += sample * sample;
        }
        return std::sqrt(sum / static_cast<double>(samples.size()));
    };
    auto dbAgainstPlain = [&](const std::string& path) {
        return 20 * std::log10(rms(ReadSound(path).samples) / rms(base));
    };
    // The dB value of a note "... by +41.23 dB" / "... at -3.10 dB".
    auto noted = [](const std::string& output, const std::string& before) {
        const std::size_t at = output.find(before);
        return at == std::string::npos ? std::nan("")
                                       : std::strtod(output.c_str() + at + before.size(), nullptr);
    };

    const Shell loud =
        RunMix("--loudness -14 --bits float --verbose " + files + Quoted(folder.file("l.wav")));
    ASSERT_EQ(loud.status, 0) << loud.output;
    const double scale = noted(loud.output, "note: loudness -14.0 LUFS: the mix was scaled by ");
    EXPECT_GT(scale, 30.0) << loud.output;
    EXPECT_NEAR(scale, dbAgainstPlain(folder.file("l.wav")), 0.01);
    EXPECT_NE(loud.output.find("gains applied: '" + a + "' at "), std::string::npos) << loud.output;
    const double first = noted(loud.output, "gains applied: '" + a + "' at ");
    EXPECT_NEAR(first, 20 * std::log10(0.5) + scale, 0.01) << loud.output;

    const Shell snr = RunMix("--snr 6 --bits float " + files + Quoted(folder.file("s.wav")));
    ASSERT_EQ(snr.status, 0) << snr.output;
    const double gain = noted(snr.output, "note: SNR 6.00 dB: '" + b + "' was mixed at ");
    ASSERT_FALSE(std::isnan(gain)) << snr.output;
    // The second input as the result holds it: the result less the first at half level, fitted
    // to the second by least squares.
    const std::vector<double> firstSamples = ReadSound(a).samples;
    const std::vector<double> second = ReadSound(b).samples;
    const std::vector<double> levelled = ReadSound(folder.file("s.wav")).samples;
    ASSERT_EQ(levelled.size(), second.size());
    double along = 0;
    double power = 0;
    for (std::size_t f = 0; f < second.size(); ++f) {
        along += (levelled[f] - 0.5 * firstSamples[f]) * second[f];
        power += second[f] * second[f];
    }
    EXPECT_NEAR(20 * std::log10(along / power), gain, 0.01);

    const Shell quiet = RunMix("--quiet --loudness -14 " + files + Quoted(folder.file("q.wav")));
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
}

// Ratios and loudness targets that are no finite number, lie outside their range, or come with
// the level they replace are usage errors of one line (and the usage hint); nothing is written.
TEST(ConvertCli, BadLevelRulesAreUsageErrorsOfOneLine) {
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteClick(a, 8000, 800, 0.25, -1);
    WriteClick(b, 8000, 400, 0.5, -1);
    const std::string pair = Quoted(a) + " " + Quoted(b) + " " + Quoted(folder.file("x.wav"));
    const std::string batch =
        "--with " + Quoted(b) + " --out-dir " + Quoted(folder.file("out")) + " " + Quoted(a);
    const std::string snr = "--snr: an SNR is a number of dB from -60 to +60 (not '";
    const std::string lufs = "--loudness: a loudness is a number of LUFS from -60 to 0 (not '";
    // Why the range stops at -60: the gate of the measure.
    const std::string gate =
        "; below -60 the measure's gate at -70 LUFS would leave out parts of the mix scaled to it";
    struct Case {
        std::string arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"--snr nan " + pair, snr + "nan')"},
        {"--snr inf " + pair, snr + "inf')"},
        {"--snr -inf " + batch, snr + "-inf')"},
        {"--snr 60.5 " + pair, snr + "60.5')"},
        {"--snr -61 " + batch, snr + "-61')"},
        {"--snr 10dB " + pair, snr + "10dB')"},
        {"--snr 0x10 " + pair, snr + "0x10')"},
        {"--snr -0x1p2:3 " + batch, snr + "-0x1p2')"},
        {"--snr '3 ' " + pair, snr + "3 ')"},
        {"--loudness nan " + pair, lufs + "nan')" + gate},
        {"--loudness 1 " + pair, lufs + "1')" + gate},
        {"--loudness -70.1 " + batch, lufs + "-70.1')" + gate},
        {"--loudness -70 " + pair, lufs + "-70')" + gate},
        {"--loudness -60.01 " + batch, lufs + "-60.01')" + gate},
        {"--loudness -0x17 " + pair, lufs + "-0x17')" + gate},
        {"--snr 10 --gain-second -3 " + pair,
         "--snr sets the level of the second input; give --gain-second or --snr, not both"},
        {"--snr 10 --gain-with -3 " + batch,
         "--snr sets the level of the --with file; give --gain-with or --snr, not both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Shell shell = RunMix(c.arguments);
        EXPECT_EQ(shell.status, 2);
        EXPECT_EQ(shell.output, "tessaloom-mix: " + c.line + "\nTry 'tessaloom-mix --help'.\n");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
    // The ends of the ranges are values.
    EXPECT_EQ(RunMix("--snr -60 " + pair).status, 0);
    EXPECT_EQ(RunMix("--snr 60 " + pair).status, 0);
    EXPECT_EQ(RunMix("--loudness -60 " + pair).status, 0);
    EXPECT_EQ(RunMix("--loudness 0 " + pair).status, 0);
}

// libebur128 is loaded only for --loudness: without it (hidden in a mount namespace of its own)
// --snr still mixes, while --loudness fails at once naming the library and the package, and
// writes nothing. Needs root and unshare; label "slow".
TEST(ConvertCli, WithoutLibebur128OnlyLoudnessFails) {
    if (::geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "hiding a library takes root and unshare";
    }
    TempFolder folder;
    const std::string a = folder.file("a.wav");
    const std::string b = folder.file("b.wav");
    WriteSound(a, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, Steps(8000, 1));
    WriteSound(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(4000, 2));
    const char* folderOfBin = std::getenv("TESSALOOM_BIN_DIR");
    const std::string mix = Quoted(
        std::string(folderOfBin ? folderOfBin : TESSALOOM_DEFAULT_BIN_DIR) + "/tessaloom-mix");
    const std::string files = " " + Quoted(a) + " " + Quoted(b) + " ";
    const std::string text =
        "set -e\n"
        "lib=$(ldconfig -p | awk '/libebur128\\.so\\.1 /{print $NF; exit}')\n"
        "[ -n \"$lib\" ] || { echo 'no libebur128.so.1'; exit 9; }\n"
        "mount --bind /dev/null \"$(readlink -f \"$lib\")\"\n"
        "set +e\n" +
        mix + " --quiet --snr 3" + files + Quoted(folder.file("snr.wav")) + "; echo \"snr: $?\"\n" +
        mix + " --quiet --loudness -23" + files + Quoted(folder.file("loud.wav")) +
        "; echo \"loudness: $?\"\n";
    const std::string script = folder.write("run.sh", testing::Bytes(text.begin(), text.end()));
    const std::string output =
        testing::RunCommand("unshare -m sh " + Quoted(script) + " </dev/null 2>&1").output;
    if (output.find("no libebur128.so.1") != std::string::npos) {
        GTEST_SKIP() << "libebur128.so.1 is not in the loader's cache";
    }
    EXPECT_NE(output.find("snr: 0\n"), std::string::npos) << output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("snr.wav")));
    EXPECT_NE(output.find("tessaloom-mix: --loudness needs libebur128 to measure loudness: "
                          "libebur128.so.1 cannot be loaded ("),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("; install libebur128-1\nloudness: 1\n"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("loud.wav")));
}

}  // namespace
}  // namespace tessaloom
