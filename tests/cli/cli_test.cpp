// tessaloom-mix end to end: the real binary on real files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "engine/merge_wave.h"
#include "text.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::Contains;
using testing::Ramp;
using testing::ReadAll;
using testing::TempFolder;
using testing::WavBuilder;
namespace stdfs = std::filesystem;

using testing::MixBinary;

// tessaloom-mix started with `args` for a test that acts on it while it runs: the process, and
// the reading end of the pipe its standard error goes to (-1 for both when it could not start).
struct StartedMix {
    pid_t child = -1;
    int errors = -1;
};

StartedMix StartMix(const std::vector<std::string>& args) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        std::string binary = MixBinary();
        std::vector<std::string> copies = args;
        std::vector<char*> argv = {binary.data()};
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return {};
    }
    return {child, channel[0]};
}

// What a started tessaloom-mix wrote on its standard error, read until it ended, and its wait
// status.
struct EndedMix {
    int status = 0;
    std::string text;
};

EndedMix WaitForMix(const StartedMix& mix) {
    EndedMix ended;
    char buffer[4096];
    for (ssize_t got; (got = read(mix.errors, buffer, sizeof buffer)) > 0;) {
        ended.text.append(buffer, static_cast<std::size_t>(got));
    }
    close(mix.errors);
    waitpid(mix.child, &ended.status, 0);
    return ended;
}

struct MixRun {
    int exitCode = -1;
    int signal = 0;      // the signal that ended it, if one did
    std::string output;  // standard output and standard error together
};

// How the child runs: limits set before tessaloom-mix starts, and what its standard input holds.
struct RunSetup {
    rlim_t fileSizeLimit = 0;   // > 0: RLIMIT_FSIZE (SIGXFSZ is left as it is: the tool's own)
    rlim_t openFilesLimit = 0;  // > 0: RLIMIT_NOFILE
    bool noThreads = false;     // RLIMIT_NPROC so that no thread can be made (as "nobody" when
                                // running as root, whom the limit does not bind)
    bool asNobody = false;      // as "nobody" when running as root, whom permissions do not bind
    std::optional<std::string> input;  // standard input through a pipe; /dev/null otherwise
};

MixRun RunMix(const std::vector<std::string>& args, const RunSetup& setup) {
    int channel[2];
    int feed[2] = {-1, -1};
    if (pipe(channel) != 0 || (setup.input && pipe(feed) != 0)) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        close(channel[1]);
        if (setup.input) {
            dup2(feed[0], STDIN_FILENO);
            close(feed[0]);
            close(feed[1]);
        } else {
            int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
        }
        if (setup.fileSizeLimit > 0) {
            rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.openFilesLimit > 0) {
            rlimit limit{setup.openFilesLimit, setup.openFilesLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (setup.noThreads || setup.asNobody) {
            constexpr uid_t kNobody = 65534;
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                 setresuid(kNobody, kNobody, kNobody) != 0)) {
                _exit(126);
            }
        }
        if (setup.noThreads) {
            rlimit limit{1, 1};
            setrlimit(RLIMIT_NPROC, &limit);
            // LeakSanitizer checks at exit on a thread of its own, which this limit forbids: in a
            // sanitizer build it would fail the run for its own sake. Off for this run only.
            const char* options = getenv("ASAN_OPTIONS");
            const std::string withoutLeaks =
                std::string(options ? options : "") + (options ? ":" : "") + "detect_leaks=0";
            setenv("ASAN_OPTIONS", withoutLeaks.c_str(), 1);
        }
        std::string binary = MixBinary();
        std::vector<char*> argv{binary.data()};
        std::vector<std::string> copies = args;
        for (auto& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(channel[1]);
    if (setup.input) {
        close(feed[0]);
        const char* data = setup.input->data();
        std::size_t left = setup.input->size();
        while (left > 0) {
            const ssize_t written = write(feed[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        close(feed[1]);
    }
    MixRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

MixRun RunMix(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
    RunSetup setup;
    setup.fileSizeLimit = fileSizeLimit;
    return RunMix(args, setup);
}

void MakeWithSox(const std::string& arguments) {
    std::string command = "sox " + arguments + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << command << " (sox is needed: ./scripts/install-deps installs it)";
}

TEST(TessaloomMix, MixesSoxFilesLikeTheEngine) {
    TempFolder folder;
    std::string tone = folder.file("tone.wav");
    std::string noise = folder.file("noise.wav");
    MakeWithSox("-n -r 44100 -c 2 -b 16 '" + tone + "' synth 2.5 sine 330 gain -3");
    MakeWithSox("-n -r 44100 -c 2 -b 16 '" + noise + "' synth 1.5 brownnoise gain -6");
    Bytes toneBefore = ReadAll(tone);
    Bytes noiseBefore = ReadAll(noise);

    std::string merged = folder.file("mixed.wav");
    MixRun run = RunMix({noise, tone, merged});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "") << "nothing is printed when all is well and stderr is no terminal";

    std::string expected = folder.file("expected.wav");
    ASSERT_TRUE(MergeWave(noise, tone, expected).written);
    EXPECT_TRUE(ReadAll(merged) == ReadAll(expected));
    EXPECT_EQ(ReadAll(merged).size(), toneBefore.size());
    EXPECT_EQ(ReadAll(tone), toneBefore);
    EXPECT_EQ(ReadAll(noise), noiseBefore);

    // sox itself reads the result as the longer input's format and length.
    std::string info = folder.file("info.txt");
    MakeWithSox("--i -r '" + merged + "' > '" + info + "' && sox --i -c '" + merged + "' >> '" +
                info + "' && sox --i -s '" + merged + "' >> '" + info + "'");
    Bytes text = ReadAll(info);
    EXPECT_EQ(std::string(text.begin(), text.end()), "44100\n2\n110250\n");
}

TEST(TessaloomMix, SaysWhenItConvertsTheFormats) {
    TempFolder folder;
    std::string stereo = folder.file("stereo.wav");
    std::string mono = folder.file("mono.wav");
    std::string deep = folder.file("deep.wav");
    std::string twin = folder.file("twin.wav");
    MakeWithSox("-n -r 44100 -c 2 -b 16 '" + stereo + "' synth 0.5 sine 440");
    MakeWithSox("-n -r 22050 -c 1 -b 16 '" + mono + "' synth 0.3 sine 220");
    MakeWithSox("-n -r 44100 -c 2 -b 24 '" + deep + "' synth 0.2 sine 220");
    MakeWithSox("-n -r 44100 -c 2 -b 16 '" + twin + "' synth 0.2 sine 330");

    MixRun formats = RunMix({stereo, mono, folder.file("a.wav")});
    EXPECT_EQ(formats.exitCode, 0);
    EXPECT_TRUE(Contains(formats.output, "note: the formats differ")) << formats.output;
    EXPECT_TRUE(Contains(formats.output, "22050 Hz, 1 channel, 16-bit")) << formats.output;
    EXPECT_TRUE(Contains(formats.output, "converted to the format of the longer recording"))
        << formats.output;
    EXPECT_FALSE(Contains(formats.output, "word")) << formats.output;

    MixRun bits = RunMix({stereo, deep, folder.file("b.wav")});
    EXPECT_EQ(bits.exitCode, 0);
    EXPECT_TRUE(Contains(bits.output, "44100 Hz, 2 channels, 24-bit")) << bits.output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("b.wav")));

    // A matching 16-bit pair is mixed word by word, without a note.
    MixRun same = RunMix({stereo, twin, folder.file("c.wav")});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_FALSE(Contains(same.output, "note:")) << same.output;
}

TEST(TessaloomMix, RefusesWhatCannotBeMixedBeforeWritingAnything) {
    TempFolder folder;
    std::string good = folder.write("good.wav", CanonicalWav(Ramp(400, 1)));
    std::string other = folder.write("other.wav", CanonicalWav(Ramp(100, 2)));
    std::string text = folder.write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    std::string noData = folder.write("nodata.wav", WavBuilder().format(1, 8000, 16).bytes());
    std::string starred = folder.write("a*.wav", CanonicalWav({1}));
    std::filesystem::create_symlink(good, folder.file("link.wav"));
    std::filesystem::create_directory(folder.file("sub"));
    Bytes goodBefore = ReadAll(good);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"missing input",
         {folder.file("absent.wav"), good, folder.file("o.wav")},
         "absent.wav': no such file"},
        {"not a WAV file",
         {good, text, folder.file("o.wav")},
         "notes.txt' is not a RIFF/WAVE file"},
        {"no data chunk", {noData, good, folder.file("o.wav")}, "nodata.wav' has no data chunk"},
        {"folder as input", {good, folder.file("sub"), folder.file("o.wav")}, "sub' is a folder"},
        {"output is the first input", {good, other, good}, "is the input '" + good + "'"},
        {"output is a link to an input",
         {other, good, folder.file("link.wav")},
         "is the input '" + good + "'"},
        {"output is a folder", {good, other, folder.file("sub")}, "is a folder; give a file name"},
        {"output folder missing", {good, other, folder.file("none/o.wav")}, "does not exist"},
        {"too few arguments", {good, other}, "give FIRST SECOND OUTPUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRun run = RunMix(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.file("o.wav")));
        EXPECT_EQ(ReadAll(good), goodBefore);
    }
#ifndef _WIN32
    // On Linux '*' and '?' are ordinary characters of a name.
    MixRun run = RunMix({starred, good, folder.file("o.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
#endif
}

// A write past `ulimit -f`: the tool ignores SIGXFSZ itself, so the write fails like a full disk,
// the older output stays and no temporary file is left; the error reads as a command-line
// tool's, with the step in words only under --verbose.
TEST(TessaloomMix, FailedMixExitsWithOneAndKeepsTheOlderOutput) {
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "plain");
        TempFolder folder;
        std::string first = folder.write("a.wav", CanonicalWav(Ramp(200000, 1)));
        std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
        Bytes older(3000, 0x11);
        std::string merged = folder.write("out.wav", older);
        std::vector<std::string> args = {first, second, merged};
        if (verbose) {
            args.insert(args.begin(), "--verbose");
        }
        MixRun run = RunMix(args, 100000);
        EXPECT_EQ(run.signal, 0) << "SIGXFSZ must not end the tool";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(
            Contains(run.output, "tessaloom-mix: cannot write '" + merged + "': File too large"))
            << run.output;
        EXPECT_EQ(Contains(run.output, "File too large (while writing the result)"), verbose)
            << run.output;
        EXPECT_FALSE(Contains(run.output, "Corvellan2021")) << run.output;
        EXPECT_EQ(ReadAll(merged), older);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
    }
}

// Each output path that cannot be a result file gets a sentence that says what is wrong.
TEST(TessaloomMix, RefusesOutputsThatAreNoFilesWithASentence) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(400, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(100, 2)));
    std::string victim = folder.write("victim.wav", Bytes(10, 0x22));
    ASSERT_EQ(mkfifo(folder.file("pipe.wav").c_str(), 0644), 0);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"standard output into a pipe", {first, second, "/dev/stdout"}, "is a pipe (FIFO)"},
        {"a FIFO", {first, second, folder.file("pipe.wav")}, "is a pipe (FIFO)"},
        {"a device", {first, second, "/dev/null"}, "is a character device"},
        {"a file with a slash", {first, second, victim + "/"}, "ends with '/'; give a file name"},
        {"standard input as an input",
         {"/dev/stdin", second, folder.file("o.wav")},
         "'/dev/stdin' is a pipe (FIFO), not a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup setup;
        setup.input = std::string("RIFF");
        MixRun run = RunMix(c.args, setup);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(Contains(run.output, "RIFF")) << "nothing is written to the terminal";
        EXPECT_EQ(ReadAll(victim), Bytes(10, 0x22));
        EXPECT_FALSE(std::filesystem::exists(folder.file("o.wav")));
    }
}

// A header whose format values make no sense is named in a sentence, not only as numbers, where
// the pair is mixed word by word (two such 16-bit headers alike). Mixed with a file of another
// format, such a file would have to be converted, and libsndfile cannot read it: refused.
TEST(TessaloomMix, SaysWhenAHeaderMakesNoSense) {
    TempFolder folder;
    std::string good = folder.write("good.wav", CanonicalWav(Ramp(400, 1)));
    std::string odd = folder.write(
        "odd.wav", WavBuilder().format(0, 0, 16).data(std::vector<std::int16_t>(50, 7)).bytes());
    std::string twin = folder.write(
        "twin.wav", WavBuilder().format(0, 0, 16).data(std::vector<std::int16_t>(40, 9)).bytes());
    MixRun run = RunMix({twin, odd, folder.file("o.wav")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(
        Contains(run.output, "the header of '" + odd + "' declares a format that makes no sense"))
        << run.output;
    MixRun refused = RunMix({good, odd, folder.file("p.wav")});
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "'" + odd + "': cannot be read as sound"))
        << refused.output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("p.wav")));
}

TEST(TessaloomMix, HelpAndVersion) {
    MixRun help = RunMix({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: tessaloom-mix [options] FIRST SECOND OUTPUT\n"))
        << help.output;
    EXPECT_TRUE(
        Contains(help.output, "   or: tessaloom-mix [options] --with FILE --out-dir DIR INPUT..."))
        << help.output;
    // The groups in their order, each option with the name of the value it takes.
    std::size_t at = 0;
    for (const char* group : {"\nInputs and outputs:\n", "\nLevels and length:\n", "\nFormat:\n",
                              "\nBatch:\n", "\nOutput and progress:\n"}) {
        const std::size_t found = help.output.find(group, at);
        EXPECT_NE(found, std::string::npos) << group << help.output;
        at = found == std::string::npos ? at : found;
    }
    for (const char* option :
         {"  --with FILE ", "  --out-dir DIR ", "  --files-from FILE ", "  --base DIR ",
          "  --gain-first DB ", "  --gain-input DB ", "  --rate HZ ", "  --channels N ",
          "  -j, --jobs N ", "  --shard K/N ", "  --summary-json FILE ", "  -q, --quiet ",
          "  --dry-run ", "  --skip-existing ", "  --json "}) {
        EXPECT_TRUE(Contains(help.output, option)) << option;
    }
    // The rule for both kinds of pairs, in the text as wrapped.
    std::string flat;
    for (const char c : help.output) {
        if (!(std::isspace(static_cast<unsigned char>(c)) && !flat.empty() && flat.back() == ' ')) {
            flat += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        }
    }
    EXPECT_TRUE(Contains(flat,
                         "the result takes the header and length of the input with more "
                         "sample data"))
        << flat;
    EXPECT_TRUE(Contains(
        flat,
        "Any other pair is converted, then mixed the same way: the result takes the format and "
        "length of the input that lasts longer in time"))
        << flat;
    // Wrapped to 80 columns when standard output is no terminal.
    std::size_t start = 0;
    for (std::size_t end; (end = help.output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << help.output.substr(start, end - start);
    }
    MixRun version = RunMix({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("tessaloom-mix ") + TESSALOOM_VERSION +
                                  "\nCopyright (c) 2026 the Tessaloom developers\nLicense MIT\n"
                                  "Includes CLI11 (BSD-3-Clause)\n");
    EXPECT_EQ(RunMix({"--no-such-option", "a", "b", "c"}).exitCode, 2);
}

// The argument parser's errors read as every other message: the program's name first, and a
// usage error ends with the hint to --help.
TEST(TessaloomMix, ParserErrorsAndUsageErrorsSayTheProgramsName) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", CanonicalWav(Ramp(400, 1)));
    const std::string b = folder.write("b.wav", CanonicalWav(Ramp(100, 2)));
    const std::string out = folder.file("out.wav");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string level = "a level is a number of dB from -120 to +60";
    const std::vector<Case> cases = {
        {{"--no-such-option", a, b, out}, "The following argument was not expected: --no-such"},
        {{"--rate", "0", a, b, out},
         "--rate: a rate is a whole number of Hz from 1 to 4000000 (not '0')"},
        {{"--rate", "4000001", a, b, out}, "from 1 to 4000000 (not '4000001')"},
        {{"--rate", "0x1F40", a, b, out}, "from 1 to 4000000 (not '0x1F40')"},
        {{"--rate", "8000.0", a, b, out}, "from 1 to 4000000 (not '8000.0')"},
        {{"--rate", "+8000", a, b, out}, "from 1 to 4000000 (not '+8000')"},
        {{"--channels", "two", a, b, out},
         "--channels: a channel count is a whole number from 1 to 1024 (not 'two')"},
        {{"--channels", "0x2", a, b, out}, "from 1 to 1024 (not '0x2')"},
        {{"--channels", " 2", a, b, out}, "from 1 to 1024 (not ' 2')"},
        {{"--channels", "1025", a, b, out}, "from 1 to 1024 (not '1025')"},
        {{"--gain-first", "nan", a, b, out}, level + " (not 'nan')"},
        {{"--gain-first", "inf", a, b, out}, level + " (not 'inf')"},
        {{"--gain-second", "-inf", a, b, out}, level},
        {{"--gain-first", "1e308", a, b, out}, level},
        {{"--gain-first", "60.5", a, b, out}, level},
        {{"--gain-first", "-121", a, b, out}, level},
        {{"--gain-first", "abc", a, b, out}, level},
        {{"--gain-first", "", a, b, out}, level},
        {{"--gain-first", "0x1p2", a, b, out}, level + " (not '0x1p2')"},
        {{"--gain-first", "-0x10", a, b, out}, level + " (not '-0x10')"},
        {{"--gain-second", "infinity", a, b, out}, level + " (not 'infinity')"},
        {{"--gain-second", " -3", a, b, out}, level + " (not ' -3')"},
        {{"--gain-second", "-3 ", a, b, out}, level + " (not '-3 ')"},
        {{"--gain-second", "1,5", a, b, out}, level + " (not '1,5')"},
        {{"--with", a, "--out-dir", folder.file("o"), "--gain-with", "nan", b}, level},
        {{"--with", a, "--out-dir", folder.file("o"), "--gain-input", "1e999", b}, level},
        {{a, b}, "give FIRST SECOND OUTPUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const MixRun run = RunMix(c.args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(run.output.starts_with("tessaloom-mix: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_TRUE(run.output.ends_with("\nTry 'tessaloom-mix --help'.\n")) << run.output;
        EXPECT_FALSE(Contains(run.output, "Run with --help")) << run.output;
        EXPECT_FALSE(stdfs::exists(out));
        EXPECT_FALSE(stdfs::exists(folder.file("o")));
    }
    // Levels at the ends of the range mix.
    for (const char* db : {"-120", "60", "+0", "-6.5e0", ".5", "-3.", "1E1"}) {
        const MixRun run = RunMix({"--gain-first", db, "--gain-second", "-120", a, b, out});
        EXPECT_EQ(run.exitCode, 0) << db << run.output;
    }
}

// "-" is a standard stream only for two files (tests/cli/containers_streams_test.cpp); in a
// batch and for --info it is refused with one sentence, and no file named "-" appears.
TEST(TessaloomMix, RefusesADashInsteadOfWritingAFileNamedDash) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", CanonicalWav(Ramp(400, 1)));
    const std::string b = folder.write("b.wav", CanonicalWav(Ramp(100, 2)));
    const std::string out = folder.file("out");
    const std::vector<std::vector<std::string>> cases = {
        {"--with", a, "--out-dir", out, "--base", "-", a},
        {"--with", "-", "--out-dir", out, a},
        {"--with", a, "--out-dir", "-", b},
        {"--with", a, "--out-dir", out, "-"},
        {"--info", "-"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
        // Run in the temporary folder, where a file named "-" would land.
        const std::string cwd = stdfs::current_path().string();
        stdfs::current_path(folder.path());
        const MixRun run = RunMix(args);
        stdfs::current_path(cwd);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, "tessaloom-mix: ")) << run.output;
        EXPECT_TRUE(Contains(run.output, "'-' would be a standard stream")) << run.output;
        EXPECT_FALSE(stdfs::exists(folder.path() / "-"));
        EXPECT_FALSE(stdfs::exists(out));
    }
}

// On a terminal a progress bar is drawn on stderr; --quiet leaves it out.
TEST(TessaloomMix, DrawsProgressOnATerminal) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(100000, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        int terminal = -1;
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string binary = MixBinary();
            std::string out = folder.file("out.wav");
            if (quiet) {
                execl(binary.c_str(), binary.c_str(), "--quiet", first.c_str(), second.c_str(),
                      out.c_str(), nullptr);
            } else {
                execl(binary.c_str(), binary.c_str(), first.c_str(), second.c_str(), out.c_str(),
                      nullptr);
            }
            _exit(127);
        }
        std::string screen;
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Contains(screen, "100%"), !quiet) << screen;
        EXPECT_EQ(Contains(screen, "] 100%"), !quiet);
    }
}

}  // namespace
}  // namespace tessaloom

// Batch mode: one file mixed into many.
namespace tessaloom {
namespace {

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const stdfs::path& root) {
    std::vector<std::string> files;
    if (!stdfs::exists(root)) {
        return files;
    }
    // Polled while a batch runs: a temporary file may be renamed between the listing and a
    // look at it, so the relative path is made from the text alone.
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().lexically_relative(root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A small data set: nested folders of WAV files, and other files the batch leaves alone.
struct DataSet {
    TempFolder folder;
    std::string noise;
    stdfs::path tree;
    std::vector<std::string> treeWavs;  // relative to tree

    explicit DataSet(int filesPerFolder = 2) {
        noise = folder.write("noise.wav", CanonicalWav(Ramp(3000, 99), 2));
        tree = folder.path() / "set";
        int seed = 1;
        for (const char* sub : {"", "a", "a/deep", "b"}) {
            stdfs::create_directories(tree / sub);
            for (int i = 0; i < filesPerFolder; ++i) {
                const std::string relative =
                    (stdfs::path(sub) / ("take" + std::to_string(i) + ".wav")).string();
                const Bytes bytes = CanonicalWav(Ramp(500 + 700 * (seed % 5), seed), 2);
                ++seed;
                std::ofstream((tree / relative).string(), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
                treeWavs.push_back(relative);
            }
        }
        std::ofstream((tree / "notes.txt").string()) << "not audio";
        std::ofstream((tree / "a" / "~lock.wav").string()) << "editor lock file";
        std::sort(treeWavs.begin(), treeWavs.end());
    }
};

TEST(TessaloomMixBatch, MixesAFolderTreeAndAListLikeTheEngine) {
    DataSet data;
    // Two loose files named in a list, one of them on standard input's format: one path a line.
    std::string loose1 = data.folder.write("loose1.wav", CanonicalWav(Ramp(4000, 50)));
    std::string loose2 = data.folder.write("loose2.wav", CanonicalWav(Ramp(100, 51)));
    std::string list = data.folder.file("list.txt");
    std::ofstream(list) << loose1 << "\n\n" << loose2 << "\r\n";
    const stdfs::path out = data.folder.path() / "out";

    MixRun run = RunMix({"--with", data.noise, "--out-dir", out.string(), "--files-from", list,
                         data.tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, std::to_string(data.treeWavs.size() + 2) + " mixed, 0 failed"))
        << run.output;

    std::vector<std::string> expected = data.treeWavs;
    expected.push_back("loose1.wav");
    expected.push_back("loose2.wav");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(out), expected);

    TempFolder reference;
    for (const std::string& relative : expected) {
        SCOPED_TRACE(relative);
        const std::string input = relative.starts_with("loose") ? data.folder.file(relative)
                                                                : (data.tree / relative).string();
        const std::string mixed = reference.file("one.wav");
        ASSERT_TRUE(MergeWave(data.noise, input, mixed).written);
        EXPECT_TRUE(ReadAll((out / relative).string()) == ReadAll(mixed));
    }
}

TEST(TessaloomMixBatch, TwoJobsWriteWhatOneJobWrites) {
    DataSet data(6);
    const stdfs::path one = data.folder.path() / "one";
    const stdfs::path two = data.folder.path() / "two";
    ASSERT_EQ(
        RunMix({"--jobs", "1", "--with", data.noise, "--out-dir", one.string(), data.tree.string()})
            .exitCode,
        0);
    ASSERT_EQ(
        RunMix({"-j", "2", "--with", data.noise, "--out-dir", two.string(), data.tree.string()})
            .exitCode,
        0);
    const std::vector<std::string> files = FilesBelow(one);
    ASSERT_EQ(files, data.treeWavs);
    ASSERT_EQ(FilesBelow(two), files);
    for (const std::string& relative : files) {
        EXPECT_TRUE(ReadAll((one / relative).string()) == ReadAll((two / relative).string()))
            << relative;
    }
}

// The summary counts the bytes of every result, whether the pair was mixed word by word or
// converted (a gain other than half level converts).
TEST(TessaloomMixBatch, TellsHowManyBytesItWrote) {
    TempFolder folder;
    const std::string with = folder.write("with.wav", CanonicalWav(Ramp(100'000, 7), 2));
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back(folder.write("in" + std::to_string(i) + ".wav",
                                      CanonicalWav(Ramp(150'000 + 50'000 * i, i), 2)));
    }
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--gain-with", "-3"}}) {
        const stdfs::path out = folder.path() / ("out" + std::to_string(extra.size()));
        std::vector<std::string> args = {"--with", with, "--out-dir", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        const MixRun run = RunMix(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::uintmax_t bytes = 0;
        for (const std::string& name : FilesBelow(out)) {
            bytes += stdfs::file_size(out / name);
        }
        ASSERT_GT(bytes, 1'000'000u);
        char expected[64];
        std::snprintf(expected, sizeof expected, "3 mixed, 0 failed (%.1f MB written in",
                      static_cast<double>(bytes) / 1e6);
        EXPECT_TRUE(Contains(run.output, expected)) << expected << "\n" << run.output;
    }
}

TEST(TessaloomMixBatch, RefusesClashesBeforeMixingAnything) {
    DataSet data;
    const std::string first = (data.tree / "a" / "take0.wav").string();
    const std::string second = (data.tree / "b" / "take0.wav").string();
    const Bytes firstBefore = ReadAll(first);
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string says;
    };
    const std::string out = data.folder.file("out");
    const std::vector<Case> cases = {
        {"two inputs, one output name",
         {"--with", data.noise, "--out-dir", out, first, second},
         "would both be written to"},
        {"output over an input",
         {"--with", data.noise, "--out-dir", (data.tree / "a").string(), first},
         "would overwrite the input '" + first + "'"},
        {"output over the file mixed in",
         {"--with", data.noise, "--out-dir", data.folder.path().string(),
          data.folder.write("sub-noise.wav", CanonicalWav({1})), data.noise},
         "would overwrite '" + data.noise + "', the file mixed in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRun run = RunMix(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(Contains(run.output, "nothing was mixed")) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(stdfs::exists(out));
        EXPECT_EQ(ReadAll(first), firstBefore);
    }
}

std::string WriteWav(const stdfs::path& path, int seed, int samples = 600) {
    stdfs::create_directories(path.parent_path());
    const Bytes bytes = CanonicalWav(Ramp(samples, seed));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

Bytes TextFile(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What a Python program prints when it reads `json` on its standard input (python3 -c, the
// JSON parser of the standard library): the JSON outputs are checked by a real parser.
std::string ReadByPython(const TempFolder& folder, const std::string& program,
                         const std::string& json) {
    const std::string input = folder.write("python-input", Bytes(json.begin(), json.end()));
    const std::string script = folder.write("read.py", Bytes(program.begin(), program.end()));
    FILE* pipe = ::popen(("python3 '" + script + "' < '" + input + "' 2>&1").c_str(), "r");
    if (!pipe) {
        return "python3 did not start";
    }
    std::string printed;
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        printed.append(buffer, got);
    }
    ::pclose(pipe);
    stdfs::remove(input);
    stdfs::remove(script);
    return printed;
}

// The paths and sizes of every file below `folder`, to see that a run wrote nothing.
std::vector<std::string> TreeOf(const stdfs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        entries.push_back(entry.path().string() +
                          (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : ""));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// --dry-run prints "input -> output" for every input and every clash, and writes nothing: no
// result, no folder.
TEST(TessaloomMixBatch, DryRunPrintsThePlanAndWritesNothing) {
    DataSet data;
    const std::string out = data.folder.file("out");
    const std::vector<std::string> before = TreeOf(data.folder.path());
    const MixRun run =
        RunMix({"--dry-run", "--with", data.noise, "--out-dir", out, data.tree.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& wav : data.treeWavs) {
        EXPECT_TRUE(Contains(run.output, (data.tree / wav).lexically_normal().string() + " -> " +
                                             (stdfs::path(out) / wav).string() + "\n"))
            << wav << run.output;
    }
    EXPECT_EQ(TreeOf(data.folder.path()), before);

    // A clash is printed with the plan, and the dry run fails as the run would.
    const std::string list =
        data.folder.write("list", TextFile((data.tree / "take0.wav").string() + "\n" +
                                           (data.tree / "a" / "take0.wav").string() + "\n"));
    const std::vector<std::string> withList = TreeOf(data.folder.path());
    const MixRun clash =
        RunMix({"--dry-run", "--with", data.noise, "--out-dir", out, "--files-from", list});
    EXPECT_EQ(clash.exitCode, 2) << clash.output;
    EXPECT_TRUE(Contains(clash.output, "the batch would be refused")) << clash.output;
    EXPECT_TRUE(Contains(clash.output, "would both be written to")) << clash.output;
    EXPECT_TRUE(Contains(clash.output, (data.tree / "a" / "take0.wav").string() + " -> "))
        << clash.output;
    EXPECT_EQ(TreeOf(data.folder.path()), withList);
}

// --skip-existing leaves a result newer than both inputs alone and counts it as skipped; one
// older than an input is mixed again.
TEST(TessaloomMixBatch, SkipExistingLeavesUpToDateResultsAlone) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string a = WriteWav(folder.path() / "ds" / "a.wav", 1);
    const std::string b = WriteWav(folder.path() / "ds" / "b.wav", 2);
    const stdfs::path out = folder.path() / "out";
    const std::vector<std::string> args = {"--skip-existing", "--with", noise, "--out-dir",
                                           out.string(),      a,        b};
    const MixRun first = RunMix(args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(Contains(first.output, "2 mixed, 0 failed (")) << first.output;
    const Bytes mixedA = ReadAll((out / "a.wav").string());

    // Times set by the test: both results newer than every input, then b's input changed
    // after its result was written, and a's result overwritten with marker bytes that a new
    // mix would replace.
    const auto now = stdfs::file_time_type::clock::now();
    for (const std::string& input : {noise, a, b}) {
        stdfs::last_write_time(input, now - std::chrono::hours(2));
    }
    const Bytes marker(100, 0x5A);
    folder.write("out/a.wav", marker);
    stdfs::last_write_time(out / "a.wav", now - std::chrono::hours(1));
    stdfs::last_write_time(out / "b.wav", now - std::chrono::hours(1));
    stdfs::last_write_time(b, now);
    // A dry run says which results it would leave alone, and touches none.
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    const MixRun plan = RunMix(dry);
    EXPECT_EQ(plan.exitCode, 0) << plan.output;
    EXPECT_TRUE(
        Contains(plan.output, a + " -> " + (out / "a.wav").string() + " (up to date, skipped)\n"))
        << plan.output;
    EXPECT_TRUE(Contains(plan.output, b + " -> " + (out / "b.wav").string() + "\n")) << plan.output;
    EXPECT_EQ(ReadAll((out / "a.wav").string()), marker);
    const MixRun second = RunMix(args);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(Contains(second.output, "1 mixed, 0 failed, 1 skipped (up to date)"))
        << second.output;
    EXPECT_EQ(ReadAll((out / "a.wav").string()), marker) << "an up-to-date result is left alone";

    // Without the flag every result is mixed again.
    const MixRun plain = RunMix({"--with", noise, "--out-dir", out.string(), a, b});
    EXPECT_TRUE(Contains(plain.output, "2 mixed, 0 failed (")) << plain.output;
    EXPECT_EQ(ReadAll((out / "a.wav").string()), mixedA);
}

// --base keeps each listed input's path below the folder, so that a/x.wav and b/x.wav do not
// clash; an input not below it fails alone.
TEST(TessaloomMixBatch, BaseKeepsThePathsBelowIt) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string ax = WriteWav(folder.path() / "in" / "a" / "x.wav", 1);
    const std::string bx = WriteWav(folder.path() / "in" / "b" / "x.wav", 2);
    const std::string outside = WriteWav(folder.path() / "elsewhere" / "y.wav", 3);
    const stdfs::path out = folder.path() / "out";
    const std::string list = folder.write("list", TextFile(ax + "\n" + bx + "\n" + outside + "\n"));
    const std::string base = (folder.path() / "in").string();
    const MixRun run =
        RunMix({"--with", noise, "--out-dir", out.string(), "--files-from", list, "--base", base});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "2 mixed, 1 failed")) << run.output;
    EXPECT_TRUE(Contains(run.output, "failed: " + outside + ": it is not below the --base folder"))
        << run.output;
    for (const auto& [input, result] :
         {std::pair{ax, out / "a" / "x.wav"}, std::pair{bx, out / "b" / "x.wav"}}) {
        const std::string expected = folder.file("expected.wav");
        ASSERT_TRUE(MergeWave(noise, input, expected).written);
        EXPECT_EQ(ReadAll(result.string()), ReadAll(expected)) << result;
    }
    EXPECT_FALSE(stdfs::exists(out / "y.wav"));
    // The same list without --base clashes.
    const MixRun flat =
        RunMix({"--with", noise, "--out-dir", folder.file("flat"), "--files-from", list});
    EXPECT_EQ(flat.exitCode, 2) << flat.output;
    EXPECT_TRUE(Contains(flat.output, "would both be written to")) << flat.output;
}

// --summary-json: the counts, the bytes, the time and every failure with its file and cause,
// as JSON a parser reads, also for names that are no UTF-8 or hold control characters.
TEST(TessaloomMixBatch, SummaryJsonIsReadByAJsonParser) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    WriteWav(ds / "good.wav", 1);
    folder.write("ds/tab\tq\"\xff.wav", Bytes{'n', 'o', 't', ' ', 'w', 'a', 'v'});
    const std::string summary = folder.file("summary.json");
    const MixRun run = RunMix({"--quiet", "--with", noise, "--out-dir", folder.file("out"),
                               "--summary-json", summary, ds.string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const Bytes bytes = ReadAll(summary);
    const std::string json(bytes.begin(), bytes.end());
    const std::string printed = ReadByPython(
        folder,
        "import json, sys\n"
        "d = json.load(sys.stdin)\n"
        "print(d['mixed'], d['failed'], d['skipped'], d['bytes'] > 0, d['seconds'] >= 0)\n"
        "for f in d['failures']:\n"
        "    print(repr(f['file']), 'cause' in f and len(f['cause']) > 0)\n",
        json);
    // Python's repr: the tab escaped, the byte that is no UTF-8 as U+FFFD.
    EXPECT_EQ(printed, "1 1 0 True True\n'" + ds.string() + "/tab\\tq\"\xEF\xBF\xBD.wav' True\n")
        << json;
    // With --quiet the summary is still told on stderr, as something failed.
    EXPECT_TRUE(Contains(run.output, "1 mixed, 1 failed")) << run.output;
    // "-" writes it to standard output, one object on one line.
    const MixRun toStdout = RunMix({"--quiet", "--with", noise, "--out-dir", folder.file("out"),
                                    "--summary-json", "-", (ds / "good.wav").string()});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.output;
    EXPECT_EQ(ReadByPython(folder,
                           "import json, sys\n"
                           "d = json.loads(sys.stdin.read())\n"
                           "print(d['mixed'], d['failed'], d['failures'], d['left_out'])\n",
                           toStdout.output),
              "1 0 [] []\n")
        << toStdout.output;
}

// The summary never takes the place of the file mixed in, an input or a result: such a batch is
// refused before anything is mixed, and every file stays as it was.
TEST(TessaloomMixBatch, SummaryJsonNeverOverwritesAFileOfTheBatch) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    const std::string input = WriteWav(ds / "a.wav", 1);
    const std::string out = folder.file("out");
    const std::string result = WriteWav(stdfs::path(out) / "a.wav", 2);
    struct Case {
        std::string summary;
        std::string says;
    };
    const std::vector<Case> cases = {
        {noise, "would overwrite '" + noise + "', the file mixed in"},
        {input, "would overwrite the input '" + input + "'"},
        {(ds / "." / "a.wav").string(), "would overwrite the input '" + input + "'"},
        {result, "would overwrite the result '" + result + "'"},
    };
    const std::string list = folder.write("list", TextFile(input + "\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const Bytes before[] = {ReadAll(noise), ReadAll(input), ReadAll(result)};
        const MixRun run =
            RunMix({"--with", noise, "--out-dir", out, "--summary-json", c.summary, ds.string()});
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, "the summary '" + c.summary + "' " + c.says))
            << run.output;
        EXPECT_TRUE(ReadAll(noise) == before[0] && ReadAll(input) == before[1] &&
                    ReadAll(result) == before[2]);
    }
    // The list the inputs were read from.
    const Bytes listed = ReadAll(list);
    const MixRun run =
        RunMix({"--with", noise, "--out-dir", out, "--summary-json", list, "--files-from", list});
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "would overwrite the list of inputs '" + list + "'"))
        << run.output;
    EXPECT_TRUE(ReadAll(list) == listed);
}

// --quiet silences the summary of a batch in which nothing failed.
TEST(TessaloomMixBatch, QuietSaysNothingWhenAllIsWell) {
    DataSet data;
    const MixRun run = RunMix({"--quiet", "--with", data.noise, "--out-dir",
                               data.folder.file("out"), data.tree.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

// Header values are unsigned in the file and shown so: 65535 channels, not -1; 2^31 Hz, not a
// negative rate.
TEST(TessaloomMix, ShowsHeaderValuesUnsigned) {
    TempFolder folder;
    // Two such files: a pair of one and a file libsndfile reads is refused before its header is
    // shown, a pair of 16-bit headers alike is mixed word by word with the header's warning.
    const auto bytes =
        WavBuilder().format(65535, 0x80000000u, 16).data(std::vector<std::int16_t>(50, 7)).bytes();
    const std::string odd = folder.write("odd.wav", bytes);
    const std::string other = folder.write("other.wav", bytes);
    const MixRun run = RunMix({other, odd, folder.file("o.wav")});
    EXPECT_TRUE(Contains(run.output, "2147483648 Hz, 65535 channels")) << run.output;
    EXPECT_FALSE(Contains(run.output, "-1 channels")) << run.output;
    EXPECT_FALSE(Contains(run.output, "-2147483648")) << run.output;
}

// What --files-from lists is quoted with the system's cause, and a long line is cut; a list
// that cannot be read says why.
TEST(TessaloomMixBatch, ListedPathsAreQuotedShortWithTheirCause) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string out = folder.file("out");
    struct Case {
        std::string line;
        std::string says;
    };
    const std::vector<Case> cases = {
        {folder.file(std::string(5000, 'n')),
         "... (" + std::to_string(folder.file("").size() + 5000) + " bytes)': File name too long"},
        {std::string(300000, 'y'), "... (300000 bytes)': "},
    };
    for (const Case& c : cases) {
        const std::string list = folder.write("list", TextFile(c.line + "\n"));
        const MixRun run = RunMix({"--with", noise, "--out-dir", out, "--files-from", list});
        EXPECT_EQ(run.exitCode, 2) << run.output.substr(0, 1000);
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output.substr(0, 1000);
        EXPECT_LT(run.output.size(), 1000u) << "the line is not echoed whole";
        EXPECT_FALSE(stdfs::exists(out));
    }
    // A list the user may not read: the system's cause (as "nobody" when running as root).
    const std::string list = folder.write("secret", TextFile(noise + "\n"));
    stdfs::permissions(list, stdfs::perms::none);
    stdfs::permissions(folder.path(), stdfs::perms::all);
    RunSetup nobody;
    nobody.asNobody = true;
    const MixRun run = RunMix({"--with", noise, "--out-dir", out, "--files-from", list}, nobody);
    if (run.exitCode == 126 || run.exitCode == 127) {  // 127: nobody cannot reach the binary
        GTEST_SKIP() << "cannot run the program as user nobody";
    }
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(Contains(run.output, "cannot read the list '" + list + "': Permission denied"))
        << run.output;
}

// A result whose folder cannot be made says that it cannot be created, with the system's cause;
// nothing is being copied, so nothing says "copy".
TEST(TessaloomMixBatch, AResultThatCannotBeCreatedSaysSo) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    WriteWav(folder.path() / "set" / "a" / "x.wav", 1);
    WriteWav(folder.path() / "set" / "y.wav", 2);
    const stdfs::path out = folder.path() / "out";
    stdfs::create_directories(out);
    folder.write("out/a", Bytes{'f'});  // a file where the folder for a/x.wav would go
    const MixRun run =
        RunMix({"--with", noise, "--out-dir", out.string(), (folder.path() / "set").string()});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "1 mixed, 1 failed")) << run.output;
    EXPECT_TRUE(Contains(run.output,
                         "cannot create '" + (out / "a" / "x.wav").string() + "': Not a directory"))
        << run.output;
    EXPECT_FALSE(Contains(run.output, "copy")) << run.output;
}

// What tessaloom-mix writes to a terminal (a pseudo-terminal for both standard streams).
std::string OnATerminal(const std::vector<std::string>& args, unsigned short columns = 80) {
    int terminal = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) {
        return "forkpty failed";
    }
    if (child == 0) {
        std::string binary = MixBinary();
        std::vector<std::string> copies = args;
        std::vector<char*> argv = {binary.data()};
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
        screen.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return screen;
}

// Both modes draw one progress style on a terminal (bar, percentage, throughput) and erase it
// when done: what follows starts on a clean line.
TEST(TessaloomMix, BothModesDrawOneProgressStyleAndEraseIt) {
    DataSet data;
    const std::string pair =
        OnATerminal({data.noise, (data.tree / "take0.wav").string(), data.folder.file("o.wav")});
    const std::string batch = OnATerminal(
        {"--with", data.noise, "--out-dir", data.folder.file("out"), data.tree.string()});
    for (const std::string& screen : {pair, batch}) {
        EXPECT_TRUE(Contains(screen, "] 100%  ")) << screen;
        EXPECT_TRUE(Contains(screen, " MB/s")) << screen;
        // The last drawing is blanked out and the cursor back at the line's start.
        const std::size_t last = screen.rfind("] 100%");
        ASSERT_NE(last, std::string::npos);
        const std::size_t erased = screen.find("\r ", last);
        ASSERT_NE(erased, std::string::npos) << screen;
        const std::size_t back = screen.find('\r', erased + 1);
        ASSERT_NE(back, std::string::npos) << screen;
        EXPECT_EQ(screen.find_first_not_of(' ', erased + 1), back) << screen;
    }
    EXPECT_TRUE(Contains(batch, "8/8 files  [")) << batch;
    EXPECT_TRUE(Contains(batch, "\rtessaloom-mix: 8 mixed, 0 failed")) << batch;
}

// The control bytes a terminal would act on: C0 but the line ends a terminal writes itself,
// DEL, and the C1 controls in UTF-8 (0xC2 0x80 to 0xC2 0x9F). Each one found, as "offset:byte".
std::vector<std::string> RawControls(const std::string& screen) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const auto byte = static_cast<unsigned char>(screen[i]);
        const bool c1 = byte == 0xC2 && i + 1 < screen.size() &&
                        static_cast<unsigned char>(screen[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(screen[i + 1]) <= 0x9F;
        if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7F || c1) {
            found.push_back(std::to_string(i) + ":" + std::to_string(byte));
        }
    }
    return found;
}

// A name from outside cannot drive the terminal: each C0 control, DEL, an escape sequence and
// a C1 control in a name are shown escaped ("\033", "\n", "\302\233") in every message that
// names it: --dry-run's listing, a refused input and the failures of a batch, the paths
// --verbose lists as left out, --info, and the parser's own errors. Nothing else changes: the
// results keep the names exactly.
TEST(TessaloomMix, NamesCannotDriveTheTerminal) {
    TempFolder folder;
    const stdfs::path tree = folder.path() / "in";
    stdfs::create_directories(tree);
    std::vector<std::string> names;
    for (int c = 1; c < 0x20; ++c) {
        names.push_back("c" + std::string(1, static_cast<char>(c)) + ".wav");
    }
    names.push_back("del\x7f.wav");
    names.push_back(
        "csi\xc2\x9b"
        "2J.wav");
    for (std::size_t i = 0; i < names.size(); ++i) {
        folder.write("in/" + names[i], CanonicalWav(Ramp(200, static_cast<int>(i) + 1)));
    }
    const std::string title = "title\033]0;owned\a.wav";
    const std::string notSound = folder.write("in/" + title, Bytes{'n', 'o', 't'});
    stdfs::create_symlink(folder.file("nowhere"), tree / "gone\033[5m.wav");
    const std::string with = folder.write("with\033[2J.wav", CanonicalWav(Ramp(300, 1)));
    const std::string out = folder.file("out");
    const std::string shownTitle = "title\\033]0;owned\\a.wav";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> said;  // what the screen shows, escaped
    };
    std::vector<Case> cases = {
        {"dry run",
         {"--dry-run", "--with", with, "--out-dir", out, tree.string()},
         {"c\\n.wav -> ", "c\\t.wav", "c\\033.wav", "del\\177.wav", "csi\\302\\2332J.wav",
          shownTitle}},
        {"a batch's failures and left-out paths",
         {"--verbose", "--with", with, "--out-dir", out, tree.string()},
         {"failed: " + (tree / "").string() + shownTitle, "gone\\033[5m.wav"}},
        {"a refused input", {notSound, with, folder.file("o.wav")}, {shownTitle}},
        {"the parser's error", {"--x\033[2J", with, with, folder.file("o.wav")}, {"--x\\033[2J"}},
    };
    if (Contains(testing::RunCommand(testing::ShellQuoted(MixBinary()) + " --help").output,
                 "--info")) {
        cases.push_back({"--info",
                         {"--info", notSound, (tree / names[26]).string()},
                         {shownTitle, "c\\033.wav"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string screen = OnATerminal(c.args);
        EXPECT_EQ(RawControls(screen), std::vector<std::string>{}) << screen;
        for (const std::string& said : c.said) {
            EXPECT_TRUE(Contains(screen, said)) << said << " in\n" << screen;
        }
    }
    // The results keep the names as they are.
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::path(out) / names[9]));
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::path(out) / "csi\xc2\x9b"
                                                          "2J.wav"));
}

// On a terminal --help is wrapped to the terminal's width.
TEST(TessaloomMix, HelpIsWrappedToTheTerminalsWidth) {
    for (const unsigned short columns : {60, 120}) {
        SCOPED_TRACE(columns);
        const std::string screen = OnATerminal({"--help"}, columns);
        ASSERT_TRUE(Contains(screen, "Inputs and outputs:")) << screen;
        std::size_t longest = 0;
        std::size_t start = 0;
        for (std::size_t end; (end = screen.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            longest = std::max(longest, end - start);
        }
        EXPECT_LE(longest, columns) << screen;
        EXPECT_GT(longest, columns - 20u) << "the lines fill the width: " << screen;
    }
}

TEST(TessaloomMixBatch, ShardsTogetherCoverEveryInputOnce) {
    DataSet data(3);
    std::vector<std::string> all;
    for (int k = 0; k < 3; ++k) {
        const stdfs::path out = data.folder.path() / ("shard" + std::to_string(k));
        MixRun run = RunMix({"--shard", std::to_string(k) + "/3", "--with", data.noise, "--out-dir",
                             out.string(), data.tree.string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string> files = FilesBelow(out);
        EXPECT_GE(files.size(), data.treeWavs.size() / 3) << "each shard does its share";
        all.insert(all.end(), files.begin(), files.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, data.treeWavs);
}

TEST(TessaloomMixBatch, ReportsAFailedFileAndGoesOn) {
    DataSet data;
    const stdfs::path out = data.folder.path() / "out";
    stdfs::create_directories(out);
    std::ofstream((out / "b").string()) << "a file where the folder for b/ should go";
    MixRun run = RunMix({"--with", data.noise, "--out-dir", out.string(), data.tree.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, std::to_string(data.treeWavs.size() - 2) + " mixed, 2 failed"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "failed: " + (data.tree / "b" / "take0.wav").string()))
        << run.output;
}

TEST(TessaloomMixBatch, UsageErrors) {
    DataSet data;
    const std::string out = data.folder.file("out");
    const std::vector<std::vector<std::string>> cases = {
        {"--with", data.noise, data.tree.string()},
        {"--out-dir", out, data.tree.string()},
        {"--with", data.noise, "--out-dir", out},
        {"--with", data.noise, "--out-dir", out, "--shard", "3/3", data.tree.string()},
        {"--with", data.noise, "--out-dir", out, "--shard", "x", data.tree.string()},
        {"--with", data.noise, "--out-dir", out, data.folder.file("absent.wav")},
        {"--with", data.folder.file("absent.wav"), "--out-dir", out, data.tree.string()},
        {"--with", data.noise, "--out-dir", out, "--jobs", "0", data.tree.string()},
    };
    for (const auto& args : cases) {
        MixRun run = RunMix(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_FALSE(stdfs::exists(out)) << run.output;
    }
}

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed) in the middle of a batch: finished results
// stay, nothing half-written is left, exit status 130.
TEST(TessaloomMixBatch, InterruptLeavesNoPartialFile) {
    TempFolder folder;
    const std::string noise = folder.write("noise.wav", CanonicalWav(Ramp(1000, 9)));
    const stdfs::path set = folder.path() / "set";
    stdfs::create_directories(set);
    const Bytes big = CanonicalWav(Ramp(4'000'000, 3));  // 8 MB each
    for (int i = 0; i < 40; ++i) {
        std::ofstream((set / ("f" + std::to_string(100 + i) + ".wav")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()),
                   static_cast<std::streamsize>(big.size()));
    }
    const std::string reference = folder.file("reference.wav");
    ASSERT_TRUE(MergeWave(noise, (set / "f100.wav").string(), reference).written);
    const Bytes expected = ReadAll(reference);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const stdfs::path out = folder.path() / ("out" + std::to_string(signal));
        const StartedMix mix =
            StartMix({"--jobs", "1", "--with", noise, "--out-dir", out.string(), set.string()});
        ASSERT_GT(mix.child, 0);
        // Wait until a first result is complete, then send the signal.
        for (int polls = 0; polls < 20000 && FilesBelow(out).size() < 2; ++polls) {
            usleep(500);
        }
        kill(mix.child, signal);
        const auto [status, text] = WaitForMix(mix);
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 130) << text;
        EXPECT_TRUE(Contains(text, "interrupted")) << text;
        const std::vector<std::string> written = FilesBelow(out);
        EXPECT_GE(written.size(), 1u);
        EXPECT_LT(written.size(), 40u) << "the batch stopped";
        for (const std::string& name : written) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << "temporary file left: " << name;
            EXPECT_TRUE(ReadAll((out / name).string()) == expected) << name << " is incomplete";
        }
    }
}

}  // namespace
}  // namespace tessaloom

// Batch mode under attack: hostile lists, names, links, limits and signals.
namespace tessaloom {
namespace {

// Every path below `root` (files, and links as links), relative, sorted.
std::vector<std::string> AllBelow(const stdfs::path& root) {
    std::vector<std::string> paths;
    if (!stdfs::exists(root)) {
        return paths;
    }
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (!entry.is_directory() || entry.is_symlink()) {
            paths.push_back(entry.path().lexically_relative(root).string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A list written by `find -print0` holds paths that end in NUL: with -0 every path is taken
// whole; read line by line it would cut paths short, so without -0 it is refused.
TEST(TessaloomMixBatch, NulSeparatedLists) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string a = WriteWav(folder.path() / "in" / "a.wav", 1);
    const std::string b = WriteWav(folder.path() / "in" / "line\nbreak.wav", 2);
    const std::string list = std::string(a) + '\0' + b + '\0';
    const std::string listFile = folder.file("list0");
    std::ofstream(listFile, std::ios::binary) << list;
    const stdfs::path out = folder.path() / "out";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::optional<std::string> input;
        int exitCode;
        std::string says;
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {"-0 with a file",
         {"-0", "--files-from", listFile},
         std::nullopt,
         0,
         "2 mixed, 0 failed",
         {"a.wav", "line\nbreak.wav"}},
        {"--null with standard input",
         {"--null", "--files-from", "-"},
         list,
         0,
         "2 mixed, 0 failed",
         {"a.wav", "line\nbreak.wav"}},
        {"NUL bytes in a list of lines",
         {"--files-from", listFile},
         std::nullopt,
         2,
         "holds NUL bytes",
         {}},
        {"NUL bytes on standard input",
         {"--files-from", "-"},
         list,
         2,
         "the list standard input holds NUL bytes",
         {}},
        {"--null without a list", {"--null", a}, std::nullopt, 2, "give --files-from too", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(out);
        std::vector<std::string> args = {"--with", noise, "--out-dir", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunSetup setup;
        setup.input = c.input;
        const MixRun run = RunMix(args, setup);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_EQ(AllBelow(out), c.written);
    }
}

// The clash check compares where results really land: a link already in the output folder, or
// a linked sub-folder, cannot make two results share a file; one input in two spellings is one.
TEST(TessaloomMixBatch, ClashesAreFoundWhereOutputsLand) {
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(const stdfs::path& base)> build;  // the inputs
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a link to another output in the output folder",
         [](const stdfs::path& base) {
             stdfs::create_directories(base / "out");
             stdfs::create_symlink("x.wav", base / "out" / "y.wav");
             return std::vector<std::string>{WriteWav(base / "in" / "x.wav", 1),
                                             WriteWav(base / "in" / "y.wav", 2)};
         },
         2, "would both be written to"},
        {"a linked sub-folder in the output folder",
         [](const stdfs::path& base) {
             stdfs::create_directories(base / "out" / "a");
             stdfs::create_symlink("a", base / "out" / "b");
             WriteWav(base / "ds" / "a" / "f.wav", 1);
             WriteWav(base / "ds" / "b" / "f.wav", 2);
             return std::vector<std::string>{(base / "ds").string()};
         },
         2, "would both be written to"},
        {"a link to a sibling sub-folder still to be made",
         [](const stdfs::path& base) {
             stdfs::create_directories(base / "out");
             stdfs::create_symlink("x", base / "out" / "y");
             WriteWav(base / "ds" / "x" / "s.wav", 1);
             WriteWav(base / "ds" / "y" / "s.wav", 2);
             return std::vector<std::string>{(base / "ds").string()};
         },
         2, "would both be written to"},
        {"one input in two spellings",
         [](const stdfs::path& base) {
             const std::string a = WriteWav(base / "ds" / "a.wav", 1);
             return std::vector<std::string>{a, (base / "ds" / "." / "a.wav").string(),
                                             (base / "ds" / ".." / "ds" / "a.wav").string()};
         },
         0, "1 mixed, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
        std::vector<std::string> args = {"--with", noise, "--out-dir",
                                         (folder.path() / "out").string()};
        for (const std::string& input : c.build(folder.path())) {
            args.push_back(input);
        }
        const std::vector<std::string> before = AllBelow(folder.path() / "out");
        const MixRun run = RunMix(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        if (c.exitCode == 2) {
            EXPECT_EQ(AllBelow(folder.path() / "out"), before) << "nothing was written";
        }
    }
}

// Batch mode checks every input as two-file mode does: one that is no RIFF/WAVE file with a data
// chunk (nor, where the build converts, another sound file libsndfile reads) fails with the
// reason, nothing is written for it, and the others are mixed.
TEST(TessaloomMixBatch, InputsThatAreNoWavFilesFailAndWriteNothing) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path in = folder.path() / "in";
    stdfs::create_directories(in);
    const std::string good = WriteWav(in / "good.wav", 1);
    Bytes rf64 = CanonicalWav(Ramp(100, 3));
    std::copy_n("RF64", 4, rf64.begin());
    Bytes aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 20, 'A', 'I', 'F', 'F'};
    aiff.resize(32, 0);
    struct Case {
        std::string name;
        std::string file;
        Bytes bytes;
        std::string says;
    };
    // An "RF64" magic on a RIFF layout is read by libsndfile, and so mixed where the build
    // converts; an AIFF header without its COMM chunk is no sound file anywhere.
#ifdef TESSALOOM_CONVERT
    const std::vector<std::string> alsoMixed = {"rf64.wav"};
    const std::string empty = "is empty (0 bytes)";
#else
    const std::vector<std::string> alsoMixed;
    const std::string empty = "is not a RIFF/WAVE file";
#endif
    std::vector<Case> cases = {
        {"text", "text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "is not a RIFF/WAVE file"},
        {"AIFF", "aiff.wav", aiff, "is not a RIFF/WAVE file"},
        {"empty", "empty.wav", Bytes{}, empty},
        {"no data chunk", "nodata.wav", WavBuilder().format(1, 8000, 16).bytes(),
         "has no data chunk"},
    };
    if (alsoMixed.empty()) {
        cases.push_back({"RF64", "rf64.wav", rf64, "is not a RIFF/WAVE file"});
    }
    std::vector<std::string> args = {"--with", noise, "--out-dir", folder.file("out"), good};
    if (!alsoMixed.empty()) {
        std::ofstream((in / "rf64.wav").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(rf64.data()),
                   static_cast<std::streamsize>(rf64.size()));
        args.push_back((in / "rf64.wav").string());
    }
    for (const Case& c : cases) {
        std::ofstream((in / c.file).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        args.push_back((in / c.file).string());
    }
    ASSERT_EQ(mkfifo((in / "fifo.wav").c_str(), 0644), 0);
    args.push_back((in / "fifo.wav").string());
    const MixRun run = RunMix(args);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, std::to_string(1 + alsoMixed.size()) + " mixed, " +
                                         std::to_string(cases.size() + 1) + " failed"))
        << run.output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Contains(run.output, "failed: " + (in / c.file).string() + ": '" +
                                             (in / c.file).string() + "' " + c.says))
            << run.output;
    }
    EXPECT_TRUE(Contains(run.output, "fifo.wav' is a pipe (FIFO), not a WAV file")) << run.output;
    std::vector<std::string> written = {"good.wav"};
    written.insert(written.end(), alsoMixed.begin(), alsoMixed.end());
    EXPECT_EQ(AllBelow(folder.path() / "out"), written);
}

// Folders with any name the system takes are walked; what is left out is counted with its
// reason, and listed with --verbose.
TEST(TessaloomMixBatch, WalksEveryNameAndTellsWhatItLeavesOut) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    const std::vector<std::string> taken = {
        "\u041F\u0435\u0441\u043D\u0438/a.wav",  // Cyrillic
        "\u97F3\u697D/b.wav",                    // CJK
        "\U0001F3B5 takes/c.wav",                // emoji
        "caf\u00E9 \u20AC/d.wav",                // accents and the euro sign
        "UPPER/TAKE.WAV",                        // an upper-case extension
        std::string(120, 'x') + "/" + std::string(120, 'y') + "/" + std::string(40, 'z') +
            "/long.wav",  // a path past 260 characters
    };
    int seed = 1;
    for (const std::string& relative : taken) {
        WriteWav(ds / relative, seed++);
    }
    WriteWav(ds / "tab\tname" / "e.wav", seed++);
    WriteWav(ds / "bad\xFFutf8" / "f.wav", seed++);
    WriteWav(ds / "what?" / "g.wav", seed++);
    stdfs::create_directories(ds / "loops");
    stdfs::create_symlink("..", ds / "loops" / "up");
    ASSERT_EQ(mkfifo((ds / "pipe.wav").c_str(), 0644), 0);
    WriteWav(ds / "~temporary.wav", seed++);
    WriteWav(ds / ".hidden.wav", seed++);

    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "plain");
        const stdfs::path out = folder.path() / (verbose ? "out-verbose" : "out");
        std::vector<std::string> args = {"--with", noise, "--out-dir", out.string(), ds.string()};
        if (verbose) {
            args.insert(args.begin(), "-v");
        }
        const MixRun run = RunMix(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Contains(run.output, std::to_string(taken.size()) + " mixed, 0 failed"))
            << run.output;
        std::vector<std::string> expected = taken;
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> written;
        for (const std::string& path : AllBelow(out)) {
            written.push_back(path);
        }
        EXPECT_EQ(written, expected);
        EXPECT_TRUE(Contains(run.output, "tessaloom-mix: left out: 7 (")) << run.output;
        for (const char* reason :
             {"1 a control character in the folder's name",
              "1 the folder's name is not valid UTF-8", "1 a '?' in the folder's name",
              "1 a link to a folder walked already", "1 not a regular file",
              "1 the name starts with '~' (a temporary file)",
              "1 a hidden file (its name starts with a dot)"}) {
            EXPECT_TRUE(Contains(run.output, reason)) << reason << "\n" << run.output;
        }
        // Named as a terminal may show it: the tab and the byte that is no UTF-8 escaped.
        EXPECT_EQ(Contains(run.output, "  left out: " + (ds / "tab\\tname").string() +
                                           "/: a control character in the folder's name"),
                  verbose)
            << run.output;
        EXPECT_EQ(Contains(run.output, "  left out: " + (ds / "bad\\377utf8").string() +
                                           "/: the folder's name is not valid UTF-8"),
                  verbose)
            << run.output;
        EXPECT_EQ(Contains(run.output, "  left out: " + (ds / "pipe.wav").string()), verbose)
            << run.output;
        EXPECT_EQ(Contains(run.output, "  left out: " + (ds / "~temporary.wav").string() +
                                           ": the name starts with '~'"),
                  verbose)
            << run.output;
        EXPECT_EQ(Contains(run.output,
                           "  left out: " + (ds / ".hidden.wav").string() + ": a hidden file"),
                  verbose)
            << run.output;
    }
}

// A folder that cannot be listed and a file that cannot be read are told, and make the batch a
// failed one (exit status 1); the rest is mixed.
TEST(TessaloomMixBatch, UnreadableFoldersAndFilesAreToldAndFailTheBatch) {
    TempFolder folder;
    stdfs::permissions(folder.path(), stdfs::perms::all);
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    WriteWav(ds / "good.wav", 1);
    WriteWav(ds / "locked" / "inside.wav", 2);
    const std::string unreadable = WriteWav(ds / "unreadable.wav", 3);
    stdfs::permissions(noise, stdfs::perms::owner_read | stdfs::perms::others_read);
    stdfs::permissions(ds / "good.wav", stdfs::perms::owner_read | stdfs::perms::others_read);
    stdfs::permissions(unreadable, stdfs::perms::none);
    stdfs::permissions(ds / "locked", stdfs::perms::none);
    stdfs::create_directories(folder.path() / "out");
    stdfs::permissions(folder.path() / "out", stdfs::perms::all);
    RunSetup setup;
    setup.asNobody = true;
    const MixRun run =
        RunMix({"-v", "--with", noise, "--out-dir", folder.file("out"), ds.string()}, setup);
    stdfs::permissions(ds / "locked", stdfs::perms::owner_all);
    if (run.exitCode == 126 || run.exitCode == 127) {  // 127: nobody cannot reach the binary
        GTEST_SKIP() << "as user nobody the test cannot run (cannot switch user, or a folder above "
                        "the binary is closed to others)";
    }
    if (geteuid() != 0 && access((ds / "locked").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "file permissions do not bind this user here";
    }
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "1 mixed, 0 failed")) << run.output;
    EXPECT_TRUE(Contains(run.output, "left out: 2 (")) << run.output;
    EXPECT_TRUE(Contains(
        run.output, "  left out: " + (ds / "locked").string() + "/: the folder cannot be listed"))
        << run.output;
    EXPECT_TRUE(Contains(run.output,
                         "  left out: " + unreadable + ": the file cannot be opened for reading"))
        << run.output;
}

// --ext takes the extension with or without its dot and matches it without regard to case.
TEST(TessaloomMixBatch, ExtensionsWithADotAndInAnyCase) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    WriteWav(ds / "a.wav", 1);
    WriteWav(ds / "B.WAV", 2);
    WriteWav(ds / "c.Wav", 3);
    std::ofstream((ds / "notes.txt").string()) << "text";
    struct Case {
        std::string ext;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"wav", 0, "3 mixed"},
        {".wav", 0, "3 mixed"},
        {"WAV", 0, "3 mixed"},
        {".WaV", 0, "3 mixed"},
        {"", 2, "--ext takes an extension"},
        {"a/b", 2, "--ext takes an extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const stdfs::path out = folder.path() / "out";
        stdfs::remove_all(out);
        const MixRun run =
            RunMix({"--ext", c.ext, "--with", noise, "--out-dir", out.string(), ds.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
    }
}

// Bad numbers are refused with a sentence and exit status 2, before anything is written.
TEST(TessaloomMixBatch, RefusesBadNumbersWithASentence) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string input = WriteWav(folder.path() / "ds" / "a.wav", 1);
    WriteWav(folder.path() / "ds" / "b.wav", 2);
    const std::string out = folder.file("out");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string jobs = "--jobs must be a whole number from 1 to 1024";
    const std::string shard = "--shard takes K/N";
    const std::vector<Case> cases = {
        {{"--jobs", "0"}, jobs},
        {{"--jobs", "1025"}, jobs},
        {{"--jobs", "-1"}, jobs},
        {{"--jobs", "1.5"}, jobs},
        {{"--jobs", "two"}, jobs},
        {{"--jobs", "99999999999999999999999"}, jobs},
        {{"--shard", "0/4294967296"}, shard},
        {{"--shard", "1/4294967297"}, shard},
        {{"--shard", " 1/3"}, shard},
        {{"--shard", "+1/+3"}, shard},
        {{"--shard", "1/-3"}, shard},
        {{"--shard", "1/3 "}, shard},
        {{"--shard", "3/3"}, shard},
        {{"--shard", "1/0"}, shard},
        {{"--shard", "x"}, shard},
        {{"--shard", "1//3"}, shard},
        {{"--shard", ""}, shard},
        {{"--shard", "3"}, shard},
        {{"--shard", "0/2/"}, shard},
        {{"--shard", "3/2"}, shard},
        {{"--shard", "a/b"}, shard},
        {{"--shard", "0/0"}, shard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " '" + c.args[1] + "'");
        std::vector<std::string> args = {"--with", noise, "--out-dir", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((folder.path() / "ds").string());
        const MixRun run = RunMix(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(Contains(run.output, "not in range")) << run.output;
        EXPECT_FALSE(stdfs::exists(out));
    }
    // A share count larger than the inputs is fine: some shards have nothing to do.
    const MixRun wide = RunMix({"--with", noise, "--out-dir", out, "--shard", "4/5", input});
    EXPECT_EQ(wide.exitCode, 0) << wide.output;
    EXPECT_TRUE(Contains(wide.output, "0 mixed, 0 failed")) << wide.output;
}

// --files-from names something that is no list: a sentence, exit status 2.
TEST(TessaloomMixBatch, ListsThatAreNoFiles) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const std::string victim = WriteWav(folder.path() / "victim.wav", 1);
    stdfs::create_directories(folder.path() / "folder");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--files-from", folder.file("folder")}, "is a folder; give a file that lists paths"},
        {{"--files-from", folder.file("absent.txt")}, "cannot read the list"},
        {{victim + "/"}, "names the file '" + victim + "' as a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--with", noise, "--out-dir", folder.file("out")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const MixRun run = RunMix(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(stdfs::exists(folder.file("out")));
    }
}

// Far more jobs than files under a small descriptor limit: never more workers than files, and
// few enough that every worker's files fit.
TEST(TessaloomMixBatch, ManyJobsStayWithinTheDescriptorLimit) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    for (int i = 0; i < 40; ++i) {
        WriteWav(ds / ("f" + std::to_string(i) + ".wav"), i, 200000);
    }
    RunSetup setup;
    setup.openFilesLimit = 24;
    const MixRun run = RunMix(
        {"--jobs", "1000", "--with", noise, "--out-dir", folder.file("out"), ds.string()}, setup);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "40 mixed, 0 failed")) << run.output;
    EXPECT_EQ(AllBelow(folder.path() / "out").size(), 40u);
}

// Threads that cannot be made (`ulimit -u`): the batch runs with what it has, exits cleanly and
// leaves no temporary file.
TEST(TessaloomMixBatch, RunsWhenNoThreadCanBeMade) {
    TempFolder folder;
    stdfs::permissions(folder.path(), stdfs::perms::all);
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    for (int i = 0; i < 6; ++i) {
        WriteWav(ds / ("f" + std::to_string(i) + ".wav"), i, 300);
    }
    stdfs::permissions(ds, stdfs::perms::all);
    RunSetup setup;
    setup.noThreads = true;
    const MixRun run = RunMix(
        {"--jobs", "4", "--with", noise, "--out-dir", folder.file("out"), ds.string()}, setup);
    if (run.exitCode == 126 || run.exitCode == 127) {  // 127: nobody cannot reach the binary
        GTEST_SKIP() << "as user nobody the test cannot run (cannot switch user, or a folder above "
                        "the binary is closed to others)";
    }
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, "workers could be started")) << run.output;
    EXPECT_TRUE(Contains(run.output, "6 mixed, 0 failed")) << run.output;
    for (const std::string& path : AllBelow(folder.path() / "out")) {
        EXPECT_EQ(path.find(".part"), std::string::npos) << path;
    }
    EXPECT_EQ(AllBelow(folder.path() / "out").size(), 6u);
}

// An input cut short while it is being mixed: the file fails with the reason, and no result (nor
// a temporary file) is left for it. The cut is made once the mix has begun; should the mix win
// the race and finish first, the run is tried again with a larger file.
TEST(TessaloomMixBatch, AnInputThatShrinksDuringTheMixFails) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempFolder folder;
        const std::string noise = WriteWav(folder.path() / "noise.wav", 9, 1000);
        const stdfs::path ds = folder.path() / "ds";
        const std::string big =
            WriteWav(ds / "big.wav", 1, 20'000'000 << attempt);  // 40 MB, then 80 and 160
        const stdfs::path out = folder.path() / "out";
        const StartedMix mix = StartMix({"--with", noise, "--out-dir", out.string(), big});
        ASSERT_GT(mix.child, 0);
        // The temporary result appears once the mix has begun.
        bool begun = false;
        for (int polls = 0; polls < 200000 && !begun; ++polls) {
            std::error_code error;
            for (const auto& entry : stdfs::directory_iterator(out, error)) {
                begun = begun || entry.path().filename() != "big.wav";
            }
            if (!begun) {
                usleep(100);
            }
        }
        ASSERT_TRUE(begun);
        ASSERT_EQ(truncate(big.c_str(), 100000), 0);
        const auto [status, text] = WaitForMix(mix);
        ASSERT_TRUE(WIFEXITED(status)) << text;
        if (WEXITSTATUS(status) == 0 && Contains(text, "1 mixed")) {
            continue;  // the mix was done before the cut
        }
        EXPECT_EQ(WEXITSTATUS(status), 1) << text;
        EXPECT_TRUE(Contains(text, "0 mixed, 1 failed")) << text;
        EXPECT_TRUE(Contains(text, "became shorter")) << text;
        EXPECT_EQ(AllBelow(out), std::vector<std::string>{}) << "no result, no temporary file";
        return;
    }
    GTEST_SKIP() << "every mix finished before its input could be cut";
}

// A batch that writes past `ulimit -f` fails those files and keeps going; SIGXFSZ does not end
// it, and no temporary file is left.
TEST(TessaloomMixBatch, AFileSizeLimitFailsFilesWithoutEndingTheBatch) {
    TempFolder folder;
    const std::string noise = WriteWav(folder.path() / "noise.wav", 9);
    const stdfs::path ds = folder.path() / "ds";
    WriteWav(ds / "big.wav", 1, 100000);
    WriteWav(ds / "small.wav", 2, 1000);
    const stdfs::path out = folder.path() / "out";
    stdfs::create_directories(out);
    const Bytes older(500, 0x33);
    std::ofstream((out / "big.wav").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(older.data()), 500);
    RunSetup setup;
    setup.fileSizeLimit = 50000;
    const MixRun run =
        RunMix({"--jobs", "1", "--with", noise, "--out-dir", out.string(), ds.string()}, setup);
    EXPECT_EQ(run.signal, 0) << "SIGXFSZ must not end the batch";
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "1 mixed, 1 failed")) << run.output;
    EXPECT_TRUE(Contains(run.output, "File too large")) << run.output;
    EXPECT_EQ(ReadAll((out / "big.wav").string()), older);
    EXPECT_EQ(AllBelow(out), (std::vector<std::string>{"big.wav", "small.wav"}));
}

}  // namespace
}  // namespace tessaloom

// Both programs, as they run: SIGXFSZ is ignored (a write past `ulimit -f` fails instead of
// ending the program), and SIGHUP is handled as SIGTERM is.
namespace tessaloom {
namespace {

// The signal masks of /proc/<pid>/status: "SigIgn" or "SigCgt".
unsigned long long SignalMask(pid_t process, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return 0;
}

bool HasSignal(unsigned long long mask, int signal) {
    return (mask >> (signal - 1)) & 1;
}

// Starts `argv` with standard input from a pipe that stays open, and waits until it has set up
// its signals (SIGXFSZ ignored) or has ended. Returns the process and the pipe's writing end.
std::pair<pid_t, int> StartAndWaitForSignals(const std::vector<std::string>& args) {
    int feed[2];
    if (pipe(feed) != 0) {
        return {-1, -1};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(feed[0], STDIN_FILENO);
        close(feed[0]);
        close(feed[1]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::signal(SIGXFSZ, SIG_DFL);
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (auto& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(feed[0]);
    for (int polls = 0; polls < 20000; ++polls) {
        if (HasSignal(SignalMask(child, "SigIgn"), SIGXFSZ) || waitpid(child, nullptr, WNOHANG)) {
            break;
        }
        usleep(500);
    }
    return {child, feed[1]};
}

TEST(BothPrograms, IgnoreSigxfszAndTakeSighupAsSigterm) {
    const std::string folder = std::filesystem::path(MixBinary()).parent_path().string();
    {
        SCOPED_TRACE("tessaloom-mix, reading its list from standard input");
        TempFolder temp;
        const std::string noise = temp.write("noise.wav", CanonicalWav(Ramp(100, 1)));
        const auto [child, feed] = StartAndWaitForSignals(
            {MixBinary(), "--with", noise, "--out-dir", temp.file("out"), "--files-from", "-"});
        ASSERT_GT(child, 0);
        EXPECT_TRUE(HasSignal(SignalMask(child, "SigIgn"), SIGXFSZ));
        const unsigned long long caught = SignalMask(child, "SigCgt");
        EXPECT_TRUE(HasSignal(caught, SIGHUP));
        EXPECT_TRUE(HasSignal(caught, SIGTERM));
        close(feed);
        int status = 0;
        waitpid(child, &status, 0);
    }
    {
        SCOPED_TRACE("tessaloom");
        const auto [child, feed] = StartAndWaitForSignals({folder + "/tessaloom"});
        ASSERT_GT(child, 0);
        EXPECT_TRUE(HasSignal(SignalMask(child, "SigIgn"), SIGXFSZ));
        EXPECT_EQ(HasSignal(SignalMask(child, "SigCgt"), SIGHUP),
                  HasSignal(SignalMask(child, "SigCgt"), SIGTERM));
        kill(child, SIGHUP);
        int status = 0;
        waitpid(child, &status, 0);
        close(feed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP)
            << "SIGHUP ends the program as SIGTERM does";
    }
}

}  // namespace
}  // namespace tessaloom
