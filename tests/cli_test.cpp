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

// Picks the tessaloom-mix binary from the TESSALOOM_BIN_DIR environment variable when it is set,
// otherwise from the folder compiled in as TESSALOOM_DEFAULT_BIN_DIR, so the tests can run against
// a build placed elsewhere.
std::string MixBinary() {
    const char* folder = std::getenv("TESSALOOM_BIN_DIR");
    return std::string(folder ? folder : TESSALOOM_DEFAULT_BIN_DIR) + "/tessaloom-mix";
}

struct MixRun {
    // Stays -1 when the pipe cannot be made or when the child did not end through a normal exit,
    // for example when a signal killed it.
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs tessaloom-mix with `args`; `fileSizeLimit` > 0 caps the size of files it writes.
MixRun RunMix(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
    // One pipe takes both output streams, so the text of stdout and stderr comes back interleaved
    // in the order the tool wrote it.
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
        // Standard input comes from /dev/null so the tool can never block waiting on the test's
        // terminal. Since stderr is a pipe and not a terminal, no progress bar is drawn either.
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (fileSizeLimit > 0) {
            // Ignoring SIGXFSZ makes a write past the limit fail with an error the tool can
            // report, instead of the signal killing the process. The limit set next survives
            // execv.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string binary = MixBinary();
        std::vector<char*> argv{binary.data()};
        // The arguments are copied because `args` is const and execv needs mutable char pointers.
        // The vector ends with nullptr as execv requires.
        std::vector<std::string> copies = args;
        for (auto& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the atexit handlers and stream flushes that the
        // child inherited from the test process.
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file and the loop below
    // would block after the child exits.
    close(channel[1]);
    MixRun run;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as -1, so no test mistakes a crash for an exit code.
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
    // The noise, 1.5 s, is the first input and the tone, 2.5 s, is the second. The output is
    // expected to take the size of the longer one, the tone.
    MixRun run = RunMix({noise, tone, merged});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "") << "nothing is printed when all is well and stderr is no terminal";

    std::string expected = folder.file("expected.wav");
    // The engine's MergeWave, called in-process with the same argument order, gives the reference
    // bytes. The binary's output must match them exactly.
    ASSERT_TRUE(MergeWave(noise, tone, expected).written);
    EXPECT_TRUE(ReadAll(merged) == ReadAll(expected));
    EXPECT_EQ(ReadAll(merged).size(), toneBefore.size());
    EXPECT_EQ(ReadAll(tone), toneBefore);
    EXPECT_EQ(ReadAll(noise), noiseBefore);

    // sox itself reads the result as the longer input's format and length.
    std::string info = folder.file("info.txt");
    // sox --i with -r, -c and -s prints the rate, the channel count and the sample count, one per
    // line. 2.5 s at 44100 Hz gives 110250 frames per channel.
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

    // Mismatched rate and channel count produce a warning that names the second file's format, but
    // the exit code stays 0.
    MixRun formats = RunMix({stereo, mono, folder.file("a.wav")});
    EXPECT_EQ(formats.exitCode, 0);
    EXPECT_TRUE(Contains(formats.output, "warning: the formats differ")) << formats.output;
    EXPECT_TRUE(Contains(formats.output, "22050 Hz, 1 channel, 16-bit")) << formats.output;

    // A 24-bit input gets its own warning naming the file. The output is still written.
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
    // link.wav is a symlink to good.wav, so the output check must compare resolved files and not
    // just the path strings.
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
    // Each refusal must exit with 2 and must never create o.wav or touch good.wav, so the checks
    // happen before any output is opened.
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

TEST(TessaloomMix, FailedMixExitsWithOneAndKeepsTheOlderOutput) {
    TempFolder folder;
    // The first input has 200000 frames, so its mix cannot fit under the 100000-byte file size
    // limit passed to RunMix below, and the write fails part way.
    std::string first = folder.write("a.wav", CanonicalWav(Ramp(200000, 1)));
    std::string second = folder.write("b.wav", CanonicalWav(Ramp(1000, 2)));
    Bytes older(3000, 0x11);
    std::string merged = folder.write("out.wav", older);
    MixRun run = RunMix({first, second, merged}, 100000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.output, "(in Corvellan2021/08/31.modWave.MergeWave at line 142)\n"))
        << run.output;
    // The earlier out.wav keeps its bytes, and the folder listing shows no leftover temporary
    // file. So the tool writes elsewhere and replaces the output only once the mix has succeeded.
    EXPECT_EQ(ReadAll(merged), older);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

TEST(TessaloomMix, HelpAndVersion) {
    MixRun help = RunMix({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.output, "tessaloom-mix --with FILE --out-dir DIR [options] INPUT..."))
        << help.output;
    MixRun version = RunMix({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // TESSALOOM_VERSION comes from the build, so the version line always matches the binary under
    // test.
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
        // forkpty gives the child a pseudo-terminal as its standard streams, so the tool sees a
        // terminal on stderr and draws its bar. The parent reads the screen through `terminal`.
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
        // Once the child exits and the terminal's other side closes, read on the master fails,
        // which ends the loop.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Contains(screen, "100%"), !quiet) << screen;
        // "] 100%" checks the closing bracket of the bar and the percentage together, not just a
        // stray "100%".
        EXPECT_EQ(Contains(screen, "] 100%"), !quiet);
    }
}

}  // namespace
}  // namespace tessaloom

// Batch mode: one file mixed into many.
namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

// Every regular file under `root`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const stdfs::path& root) {
    std::vector<std::string> files;
    // The check matters because recursive_directory_iterator throws on a missing folder, and
    // callers poll or compare output folders that may not exist yet.
    if (!stdfs::exists(root)) {
        return files;
    }
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(stdfs::relative(entry.path(), root).string());
        }
    }
    // Sorting makes the listing independent of directory order, so it can be compared with
    // DataSet::treeWavs.
    std::sort(files.begin(), files.end());
    return files;
}

// A small data set: nested folders of WAV files, and other files the batch leaves alone.
struct DataSet {
    TempFolder folder;
    std::string noise;
    stdfs::path tree;
    std::vector<std::string> treeWavs;  // relative to tree

    // Four folders are filled, the root of the tree included, so the default of 2 gives eight WAV
    // files.
    explicit DataSet(int filesPerFolder = 2) {
        noise = folder.write("noise.wav", CanonicalWav(Ramp(3000, 99), 2));
        tree = folder.path() / "set";
        int seed = 1;
        for (const char* sub : {"", "a", "a/deep", "b"}) {
            stdfs::create_directories(tree / sub);
            for (int i = 0; i < filesPerFolder; ++i) {
                const std::string relative =
                    (stdfs::path(sub) / ("take" + std::to_string(i) + ".wav")).string();
                // The length depends on the seed: seed 1 gives 500 + 700 * 1 = 1200 frames and
                // seed 5 gives 500 frames. The inputs therefore differ in length, and some are
                // shorter than the 3000-frame noise.
                const Bytes bytes = CanonicalWav(Ramp(500 + 700 * (seed % 5), seed), 2);
                ++seed;
                std::ofstream((tree / relative).string(), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
                treeWavs.push_back(relative);
            }
        }
        std::ofstream((tree / "notes.txt").string()) << "not audio";
        // The tilde name ends in .wav but holds text. treeWavs leaves it out, and the batch tests
        // expect no output and no failure for it, so the tool must skip such names.
        std::ofstream((tree / "a" / "~lock.wav").string()) << "editor lock file";
        // Sorted here to match the sorted listing that FilesBelow returns.
        std::sort(treeWavs.begin(), treeWavs.end());
    }
};

TEST(TessaloomMixBatch, MixesAFolderTreeAndAListLikeTheEngine) {
    DataSet data;
    // Two loose files named in a list, one of them on standard input's format: one path a line.
    std::string loose1 = data.folder.write("loose1.wav", CanonicalWav(Ramp(4000, 50)));
    std::string loose2 = data.folder.write("loose2.wav", CanonicalWav(Ramp(100, 51)));
    std::string list = data.folder.file("list.txt");
    // The list has an empty line and a CRLF ending. Both loose files are expected in the output,
    // so blank lines must be skipped and the trailing carriage return must not become part of the
    // path.
    std::ofstream(list) << loose1 << "\n\n" << loose2 << "\r\n";
    const stdfs::path out = data.folder.path() / "out";

    MixRun run = RunMix({"--with", data.noise, "--out-dir", out.string(), "--files-from", list,
                         data.tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Contains(run.output, std::to_string(data.treeWavs.size() + 2) + " mixed, 0 failed"))
        << run.output;

    // Files from the tree keep their relative paths under the output folder, while files from the
    // list land at its top by file name alone.
    std::vector<std::string> expected = data.treeWavs;
    expected.push_back("loose1.wav");
    expected.push_back("loose2.wav");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(out), expected);

    TempFolder reference;
    for (const std::string& relative : expected) {
        SCOPED_TRACE(relative);
        // Loose files live in the data folder, and everything else lives under the tree.
        const std::string input = relative.starts_with("loose") ? data.folder.file(relative)
                                                                : (data.tree / relative).string();
        const std::string mixed = reference.file("one.wav");
        // Each output must equal a single engine merge with the --with file as the first input,
        // and one.wav is overwritten for each file.
        ASSERT_TRUE(MergeWave(data.noise, input, mixed).written);
        EXPECT_TRUE(ReadAll((out / relative).string()) == ReadAll(mixed));
    }
}

TEST(TessaloomMixBatch, TwoJobsWriteWhatOneJobWrites) {
    // Six files in each of the four folders gives 24 inputs, enough to keep both workers busy. The
    // outputs of one and two jobs must match byte for byte.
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
    // In the first case both inputs are named as loose files, so both map to out/take0.wav. In the
    // second, the output folder is the input's own folder. In the third, noise.wav is both an
    // input and the --with file, and its output would land on itself.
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
        // The output folder must not even exist, which shows the clashes are found before anything
        // is created.
        EXPECT_FALSE(stdfs::exists(out));
        EXPECT_EQ(ReadAll(first), firstBefore);
    }
}

TEST(TessaloomMixBatch, ShardsTogetherCoverEveryInputOnce) {
    // Three files in each of four folders gives 12 inputs, so each of the three shards should get
    // at least 12 / 3 = 4.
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
    // The union of all shard outputs, sorted, must equal the full list. A file done twice or
    // skipped would change it.
    EXPECT_EQ(all, data.treeWavs);
}

TEST(TessaloomMixBatch, ReportsAFailedFileAndGoesOn) {
    DataSet data;
    const stdfs::path out = data.folder.path() / "out";
    stdfs::create_directories(out);
    // A plain file named b sits where the output folder b/ must go, so both b/take0.wav and
    // b/take1.wav fail. That leaves 8 - 2 = 6 mixed, and the exit code is 1.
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
    // In order: no --out-dir, no --with, no input, shard index not below the count, a shard that
    // does not parse, a missing input, a missing --with file, and zero jobs. Each must exit with 2
    // before creating the output folder.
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

// Ctrl-C in the middle of a batch: finished results stay, nothing half-written is left.
TEST(TessaloomMixBatch, InterruptLeavesNoPartialFile) {
    TempFolder folder;
    const std::string noise = folder.write("noise.wav", CanonicalWav(Ramp(1000, 9)));
    const stdfs::path set = folder.path() / "set";
    stdfs::create_directories(set);
    const Bytes big = CanonicalWav(Ramp(4'000'000, 3));  // 8 MB each
    // All 40 inputs have the same bytes, so every finished output must equal the single reference
    // mix made below.
    for (int i = 0; i < 40; ++i) {
        std::ofstream((set / ("f" + std::to_string(100 + i) + ".wav")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(big.data()),
                   static_cast<std::streamsize>(big.size()));
    }
    const stdfs::path out = folder.path() / "out";
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    if (child == 0) {
        // Only stderr is captured. With --jobs 1 the files are mixed one at a time.
        dup2(channel[1], STDERR_FILENO);
        close(channel[0]);
        std::string binary = MixBinary();
        execl(binary.c_str(), binary.c_str(), "--jobs", "1", "--with", noise.c_str(), "--out-dir",
              out.string().c_str(), set.string().c_str(), nullptr);
        _exit(127);
    }
    close(channel[1]);
    // Wait until a first result is complete, then interrupt.
    for (int polls = 0; polls < 20000 && FilesBelow(out).size() < 2; ++polls) {
        usleep(500);
    }
    kill(child, SIGINT);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    // 130 is the shell convention of 128 plus the signal number of SIGINT, 2.
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    EXPECT_TRUE(Contains(text, "interrupted")) << text;
    const std::vector<std::string> written = FilesBelow(out);
    EXPECT_GE(written.size(), 1u);
    EXPECT_LT(written.size(), 40u) << "the batch stopped";
    const std::string reference = folder.file("reference.wav");
    ASSERT_TRUE(MergeWave(noise, (set / "f100.wav").string(), reference).written);
    const Bytes expected = ReadAll(reference);
    for (const std::string& name : written) {
        // Any surviving file must be complete and must carry no .part name. So the tool must write
        // each output under a temporary name and remove or keep it whole on interrupt.
        EXPECT_EQ(name.find(".part"), std::string::npos) << "temporary file left: " << name;
        EXPECT_TRUE(ReadAll((out / name).string()) == expected) << name << " is incomplete";
    }
}

}  // namespace
}  // namespace tessaloom
