// tessaloom-mix end to end: the real binary on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/merge_wave.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::Ramp;
using testing::ReadAll;
using testing::TempFolder;
using testing::WavBuilder;

std::string MixBinary() {
    const char* folder = std::getenv("TESSALOOM_BIN_DIR");
    return std::string(folder ? folder : TESSALOOM_DEFAULT_BIN_DIR) + "/tessaloom-mix";
}

struct MixRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs tessaloom-mix with `args`; `fileSizeLimit` > 0 caps the size of files it writes.
MixRun RunMix(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        close(channel[1]);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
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
    MixRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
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

TEST(TessaloomMix, WarnsAboutFormatsAndMixesAnyway) {
    TempFolder folder;
    std::string stereo = folder.file("stereo.wav");
    std::string mono = folder.file("mono.wav");
    std::string deep = folder.file("deep.wav");
    MakeWithSox("-n -r 44100 -c 2 -b 16 '" + stereo + "' synth 0.5 sine 440");
    MakeWithSox("-n -r 22050 -c 1 -b 16 '" + mono + "' synth 0.3 sine 220");
    MakeWithSox("-n -r 44100 -c 2 -b 24 '" + deep + "' synth 0.2 sine 220");

    MixRun formats = RunMix({stereo, mono, folder.file("a.wav")});
    EXPECT_EQ(formats.exitCode, 0);
    EXPECT_TRUE(Contains(formats.output, "warning: the formats differ")) << formats.output;
    EXPECT_TRUE(Contains(formats.output, "22050 Hz, 1 channel, 16-bit")) << formats.output;

    MixRun bits = RunMix({stereo, deep, folder.file("b.wav")});
    EXPECT_EQ(bits.exitCode, 0);
    EXPECT_TRUE(Contains(bits.output, "'" + deep + "' holds 24-bit samples")) << bits.output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("b.wav")));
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
        {"wildcard name", {starred, good, folder.file("o.wav")}, "names holding '*' or '?'"},
        {"output is the first input", {good, other, good}, "is the input '" + good + "'"},
        {"output is a link to an input",
         {other, good, folder.file("link.wav")},
         "is the input '" + good + "'"},
        {"output is a folder", {good, other, folder.file("sub")}, "is a folder; give a file name"},
        {"output folder missing", {good, other, folder.file("none/o.wav")}, "does not exist"},
        {"too few arguments", {good, other}, "OUTPUT is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixRun run = RunMix(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.file("o.wav")));
        EXPECT_EQ(ReadAll(good), goodBefore);
    }
}

TEST(TessaloomMix, FailedMixExitsWithOneAndKeepsTheOlderOutput) {
    TempFolder folder;
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(200000, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    Bytes older(3000, 0x11);
    std::string merged = folder.write("out.wav", older);
    MixRun run = RunMix({first, second, merged}, 100000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "(in Corvellan2021/08/31.modWave.MergeWave at line 142)\n"))
        << run.output;
    EXPECT_EQ(ReadAll(merged), older);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

TEST(TessaloomMix, HelpAndVersion) {
    MixRun help = RunMix({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.output, "Usage: tessaloom-mix [OPTIONS] FIRST SECOND OUTPUT"))
        << help.output;
    MixRun version = RunMix({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, std::string("tessaloom-mix ") + TESSALOOM_VERSION + "\n");
    EXPECT_EQ(RunMix({"--no-such-option", "a", "b", "c"}).exitCode, 2);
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
