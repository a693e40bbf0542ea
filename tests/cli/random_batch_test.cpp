// Randomised batches end to end: a bank of files to mix in, values drawn per input from a seed,
// the file mixed in taken from a drawn start, and the manifest; the real binary on real files,
// the manifests read by Python's own JSON and CSV readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "sound_fixture.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using testing::ReadAll;
using testing::ReadSound;
using testing::TempFolder;
using testing::WriteSound;

using testing::MixBinary;
using testing::ShellQuoted;

using Shell = testing::CommandRun;  // the output: standard output and standard error

// Runs a shell command line, no standard input.
Shell RunShell(const std::string& command) {
    return testing::RunCommand(command + " </dev/null 2>&1");
}

// Runs tessaloom-mix in `folder` (relative paths are the folder's) with `arguments`.
Shell RunMix(const stdfs::path& folder, const std::vector<std::string>& arguments) {
    std::string command = "cd " + ShellQuoted(folder.string()) + " && " + ShellQuoted(MixBinary());
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    return RunShell(command);
}

// What a Python program prints when it reads `input`.
std::string Python(const TempFolder& folder, const std::string& code, const std::string& input) {
    const std::string program = folder.write("read.py", testing::Bytes(code.begin(), code.end()));
    return RunShell("python3 " + ShellQuoted(program) + " " + ShellQuoted(input)).output;
}

// Each record of a JSON Lines manifest, read by Python's json module: its fields as text
// (numbers as Python prints them, null as None).
std::vector<std::map<std::string, std::string>> ReadJsonLines(const TempFolder& folder,
                                                              const std::string& manifest) {
    const std::string text =
        Python(folder,
               "import json, sys\n"
               "for line in open(sys.argv[1], encoding='utf-8'):\n"
               "    d = json.loads(line)\n"
               "    print('\\t'.join(k + '=' + str(v) for k, v in d.items()))\n",
               manifest);
    std::vector<std::map<std::string, std::string>> records;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> record;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            const std::size_t equals = field.find('=');
            record[field.substr(0, equals)] =
                equals == std::string::npos ? std::string() : field.substr(equals + 1);
        }
        records.push_back(record);
    }
    return records;
}

// Distinct 16-bit sample values in (-1, 1), different for each seed.
std::vector<double> Steps(std::size_t count, int seed) {
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto step =
            static_cast<std::int64_t>((i * 977 + static_cast<std::size_t>(seed) * 7919) % 60001);
        samples[i] = static_cast<double>(step - 30000) / 32768.0;
    }
    return samples;
}

void WriteMono(const stdfs::path& path, std::size_t frames, int seed) {
    stdfs::create_directories(path.parent_path());
    WriteSound(path.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(frames, seed));
}

// Every file below `root`, relative, with its bytes.
std::map<std::string, testing::Bytes> TreeBytes(const stdfs::path& root) {
    std::map<std::string, testing::Bytes> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(root).string()] = ReadAll(entry.path().string());
        }
    }
    return files;
}

// A bank of four noise files of different lengths and a tree of inputs, two of them with the
// same name in different folders.
struct RandomSet {
    TempFolder folder;
    std::vector<std::string> inputs;  // relative to the folder, sorted
    RandomSet(int count = 12) {
        for (int i = 0; i < 4; ++i) {
            WriteMono(folder.path() / "bank" / ("n" + std::to_string(i) + ".wav"), 300 + 170 * i,
                      100 + i);
        }
        for (int i = 0; i < count; ++i) {
            const std::string name =
                std::string(i % 2 ? "a/" : "b/") + "take" + std::to_string(i / 2) + ".wav";
            WriteMono(folder.path() / "tree" / name, 800 + 10 * i, i);
            inputs.push_back("tree/" + name);
        }
        std::sort(inputs.begin(), inputs.end());
    }
};

const std::vector<std::string> kDrawing = {"--with",       "bank",   "--pick",   "random",
                                           "--gain-with",  "-20:0",  "--at",     "-0.02:0.05",
                                           "--with-start", "random", "--length", "input"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The seed rule: one worker on the folder, three workers on a list in reverse order, and three
// shards (each with its own manifest) give the same result bytes and the same manifest records,
// sorted by key.
TEST(RandomBatch, TheSameSeedGivesTheSameBytesWhateverJobsShardsAndOrder) {
    RandomSet set;
    const stdfs::path root = set.folder.path();
    auto moveOut = [&](const std::string& to) { stdfs::rename(root / "out", root / to); };
    const auto options = Joined(kDrawing, {"--seed", "424242", "--out-dir", "out"});

    Shell one = RunMix(root, Joined(options, {"--jobs", "1", "--manifest", "one.jsonl", "tree"}));
    ASSERT_EQ(one.status, 0) << one.output;
    moveOut("one");

    std::string list;
    for (auto input = set.inputs.rbegin(); input != set.inputs.rend(); ++input) {
        list += *input + "\n";
    }
    set.folder.write("list.txt", testing::Bytes(list.begin(), list.end()));
    Shell many = RunMix(root, Joined(options, {"--jobs", "3", "--manifest", "many.jsonl", "--base",
                                               "tree", "--files-from", "list.txt"}));
    ASSERT_EQ(many.status, 0) << many.output;
    moveOut("many");

    std::string shardLines;
    for (int k = 0; k < 3; ++k) {
        const std::string manifest = "shard" + std::to_string(k) + ".jsonl";
        Shell shard =
            RunMix(root, Joined(options, {"--jobs", "2", "--shard", std::to_string(k) + "/3",
                                          "--manifest", manifest, "tree"}));
        ASSERT_EQ(shard.status, 0) << shard.output;
        const testing::Bytes bytes = ReadAll(set.folder.file(manifest));
        shardLines.append(bytes.begin(), bytes.end());
    }
    moveOut("shards");

    const auto results = TreeBytes(root / "one");
    ASSERT_EQ(results.size(), set.inputs.size());
    EXPECT_TRUE(results == TreeBytes(root / "many")) << "three workers on a reversed list";
    EXPECT_TRUE(results == TreeBytes(root / "shards")) << "three shards";

    const testing::Bytes oneManifest = ReadAll(set.folder.file("one.jsonl"));
    EXPECT_EQ(oneManifest, ReadAll(set.folder.file("many.jsonl")));
    auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(std::string(oneManifest.begin(), oneManifest.end())),
              sortedLines(shardLines));
    // Sorted by key, one record per input, each with its draws.
    const auto records = ReadJsonLines(set.folder, set.folder.file("one.jsonl"));
    ASSERT_EQ(records.size(), set.inputs.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ("tree/" + records[i].at("key"), set.inputs[i]);
        EXPECT_EQ(records[i].at("input"), set.inputs[i]);
        EXPECT_EQ(records[i].at("seed"), "424242");
        EXPECT_EQ(records[i].at("status"), "written");
    }
}

// Another seed draws other files, levels, times and starts; no seed draws one and tells it,
// and that seed given again draws the same.
TEST(RandomBatch, AnotherSeedDrawsOtherValuesAndAToldSeedDrawsTheSameAgain) {
    RandomSet set;
    const stdfs::path root = set.folder.path();
    Shell first = RunMix(root, Joined(kDrawing, {"--seed", "1", "--out-dir", "out1", "--manifest",
                                                 "1.jsonl", "tree"}));
    ASSERT_EQ(first.status, 0) << first.output;
    Shell second = RunMix(root, Joined(kDrawing, {"--seed", "2", "--out-dir", "out2", "--manifest",
                                                  "2.jsonl", "tree"}));
    ASSERT_EQ(second.status, 0) << second.output;
    const auto a = ReadJsonLines(set.folder, set.folder.file("1.jsonl"));
    const auto b = ReadJsonLines(set.folder, set.folder.file("2.jsonl"));
    ASSERT_EQ(a.size(), set.inputs.size());
    ASSERT_EQ(b.size(), set.inputs.size());
    // Whole numbers drawn from a few hundred may meet by chance; numbers from a range do not.
    std::size_t sameWith = 0;
    std::size_t sameStart = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const char* field : {"gain_with_db", "at_seconds"}) {
            EXPECT_NE(a[i].at(field), b[i].at(field)) << field << " of " << a[i].at("key");
        }
        sameWith += a[i].at("with") == b[i].at("with");
        sameStart += a[i].at("start_frame") == b[i].at("start_frame");
    }
    EXPECT_LT(sameWith, a.size() / 2) << "the files picked differ";
    EXPECT_LT(sameStart, a.size() / 2) << "the starts differ";
    EXPECT_FALSE(TreeBytes(root / "out1") == TreeBytes(root / "out2"));

    Shell unseeded =
        RunMix(root, Joined(kDrawing, {"--out-dir", "out", "--manifest", "3.jsonl", "tree"}));
    ASSERT_EQ(unseeded.status, 0) << unseeded.output;
    stdfs::rename(root / "out", root / "out3");
    const auto c = ReadJsonLines(set.folder, set.folder.file("3.jsonl"));
    ASSERT_FALSE(c.empty());
    const std::string seed = c[0].at("seed");
    EXPECT_NE(unseeded.output.find("tessaloom-mix: seed " + seed + " (--seed " + seed),
              std::string::npos)
        << unseeded.output;
    Shell again = RunMix(root, Joined(kDrawing, {"--seed", seed, "--out-dir", "out", "--manifest",
                                                 "4.jsonl", "tree"}));
    ASSERT_EQ(again.status, 0) << again.output;
    stdfs::rename(root / "out", root / "out4");
    const testing::Bytes told = ReadAll(set.folder.file("3.jsonl"));
    const testing::Bytes drawnAgain = ReadAll(set.folder.file("4.jsonl"));
    EXPECT_EQ(std::string(told.begin(), told.end()),
              std::string(drawnAgain.begin(), drawnAgain.end()));
    EXPECT_TRUE(TreeBytes(root / "out3") == TreeBytes(root / "out4"));
}

// --pick cycle takes the bank's files in turn for the results in the order of their paths (of
// the whole batch, whatever the shard); --pick random takes every one of them over enough
// inputs. Each result is the plain mix of
// the file picked and its input, as tessaloom-mix mixes the pair on its own.
TEST(RandomBatch, PickCycleAndRandomChooseFromTheBank) {
    RandomSet set(14);
    const stdfs::path root = set.folder.path();
    const std::vector<std::string> bank = {"bank/n0.wav", "bank/n1.wav", "bank/n2.wav",
                                           "bank/n3.wav"};
    for (const std::string pick : {"cycle", "random"}) {
        SCOPED_TRACE(pick);
        const std::string out = "out-" + pick;
        // The bank named file by file, in another order: the same bank.
        Shell run = RunMix(root, {"--with", "bank/n3.wav", "--with", "bank/n1.wav", "--with",
                                  "bank/n0.wav", "--with", "bank/n2.wav", "--pick", pick, "--seed",
                                  "7", "--out-dir", out, "--manifest", pick + ".jsonl", "tree"});
        ASSERT_EQ(run.status, 0) << run.output;
        const auto records = ReadJsonLines(set.folder, set.folder.file(pick + ".jsonl"));
        ASSERT_EQ(records.size(), set.inputs.size());
        std::set<std::string> used;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string& with = records[i].at("with");
            used.insert(with);
            if (pick == std::string("cycle")) {
                EXPECT_EQ(with, bank[i % bank.size()]) << records[i].at("key");
            }
            ASSERT_NE(std::find(bank.begin(), bank.end(), with), bank.end()) << with;
            const std::string pair = set.folder.file("pair.wav");
            stdfs::remove(pair);
            Shell alone = RunMix(root, {with, records[i].at("input"), pair});
            ASSERT_EQ(alone.status, 0) << alone.output;
            EXPECT_EQ(ReadAll(pair), ReadAll((root / records[i].at("output")).string()))
                << records[i].at("key");
        }
        EXPECT_EQ(used.size(), bank.size());
        // Two shards pick what the whole batch picked: the turns are the whole batch's.
        std::map<std::string, std::string> sharded;
        for (int k = 0; k < 2; ++k) {
            const std::string manifest = pick + "-shard" + std::to_string(k) + ".jsonl";
            Shell shard = RunMix(root, {"--with", "bank", "--pick", pick, "--seed", "7", "--shard",
                                        std::to_string(k) + "/2", "--out-dir", out + "-shards",
                                        "--manifest", manifest, "tree"});
            ASSERT_EQ(shard.status, 0) << shard.output;
            for (const auto& record : ReadJsonLines(set.folder, set.folder.file(manifest))) {
                sharded[record.at("key")] = record.at("with");
            }
        }
        ASSERT_EQ(sharded.size(), records.size());
        for (const auto& record : records) {
            EXPECT_EQ(sharded[record.at("key")], record.at("with")) << record.at("key");
        }
    }
}

// --with-start random: each result is, sample for sample, the input plus the file mixed in
// from the frame the manifest gives, wrapped to its beginning, at half level each, worked out
// here from the files' own samples (float output, so nothing is rounded to 16 bits).
TEST(RandomBatch, WithStartRandomMixesTheFileFromTheDrawnFrameWrapped) {
    TempFolder folder;
    const stdfs::path root = folder.path();
    WriteSound(folder.file("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, Steps(700, 5));
    const std::vector<double> noise = ReadSound(folder.file("noise.wav")).samples;
    ASSERT_EQ(noise.size(), 700u);
    std::map<std::string, std::vector<double>> inputs;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "in/x" + std::to_string(i) + ".wav";
        stdfs::create_directories(root / "in");
        WriteSound(folder.file(name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                   Steps(1000 + 300 * (i % 2), 20 + i));
        inputs[name] = ReadSound(folder.file(name)).samples;
    }
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looped" : "once");
        const std::string out = loop ? "out-loop" : "out";
        std::vector<std::string> args = {
            "--with",    "noise.wav", "--with-start", "random",       "--length",
            "input",     "--bits",    "float",        "--seed",       "99",
            "--out-dir", out,         "--manifest",   out + ".jsonl", "in"};
        if (loop) {
            args.insert(args.begin(), "--loop");
        }
        Shell run = RunMix(root, args);
        ASSERT_EQ(run.status, 0) << run.output;
        const auto records = ReadJsonLines(folder, folder.file(out + ".jsonl"));
        ASSERT_EQ(records.size(), inputs.size());
        std::set<std::string> starts;
        for (const auto& record : records) {
            const std::vector<double>& input = inputs.at(record.at("input"));
            const std::size_t start = std::stoul(record.at("start_frame"));
            ASSERT_LT(start, noise.size());
            starts.insert(record.at("start_frame"));
            EXPECT_DOUBLE_EQ(std::stod(record.at("start_seconds")), start / 8000.0);
            const testing::Sound result = ReadSound((root / record.at("output")).string());
            ASSERT_EQ(result.samples.size(), input.size());
            EXPECT_EQ(record.at("frames"), std::to_string(input.size()));
            std::size_t wrong = 0;
            for (std::size_t f = 0; f < input.size(); ++f) {
                const double mixedIn =
                    loop || f < noise.size() ? noise[(start + f) % noise.size()] : 0.0;
                const double expected = 0.5 * mixedIn + 0.5 * input[f];
                if (std::abs(result.samples[f] - expected) > 1e-6 && wrong++ < 3) {
                    ADD_FAILURE() << record.at("key") << " frame " << f << ": " << result.samples[f]
                                  << ", not " << expected;
                }
            }
            EXPECT_EQ(wrong, 0u) << record.at("key");
        }
        EXPECT_GT(starts.size(), 1u) << "each input draws its own start";
    }
}

// Drawn values stay within LOW:HIGH and spread over it.
TEST(RandomBatch, DrawnValuesStayWithinTheirRanges) {
    RandomSet set(40);
    Shell run = RunMix(set.folder.path(), {"--with", "bank", "--pick", "random", "--gain-with",
                                           "-20:-10", "--at", "0.01:0.02", "--seed", "3",
                                           "--out-dir", "out", "--manifest", "m.jsonl", "tree"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto records = ReadJsonLines(set.folder, set.folder.file("m.jsonl"));
    ASSERT_EQ(records.size(), 40u);
    double least[2] = {1e9, 1e9};
    double most[2] = {-1e9, -1e9};
    for (const auto& record : records) {
        const double values[2] = {std::stod(record.at("gain_with_db")),
                                  std::stod(record.at("at_seconds"))};
        for (int k = 0; k < 2; ++k) {
            least[k] = std::min(least[k], values[k]);
            most[k] = std::max(most[k], values[k]);
        }
        EXPECT_EQ(record.at("start_frame"), "None") << "no start drawn";
    }
    EXPECT_GE(least[0], -20.0);
    EXPECT_LE(most[0], -10.0);
    EXPECT_GE(least[1], 0.01);
    EXPECT_LE(most[1], 0.02);
    EXPECT_GT(most[0] - least[0], 5.0) << "spread over the range";
    EXPECT_GT(most[1] - least[1], 0.005) << "spread over the range";
}

// --snr LOW:HIGH draws an SNR for each input: the manifest's value lies in the range, and the
// result holds it. Measured here: the result less the input at its level (float samples, so
// nothing is rounded) is the file mixed in as levelled, and the two RMS levels are compared over
// the frames where both sound (the shorter of the two, from the start).
TEST(RandomBatch, ADrawnSnrLiesInItsRangeAndIsTheResultsSnr) {
    RandomSet set(10);
    const stdfs::path root = set.folder.path();
    Shell run = RunMix(
        root, {"--with", "bank", "--pick", "random", "--snr", "0:20", "--seed", "11", "--length",
               "input", "--bits", "float", "--out-dir", "out", "--manifest", "m.jsonl", "tree"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto records = ReadJsonLines(set.folder, set.folder.file("m.jsonl"));
    ASSERT_EQ(records.size(), set.inputs.size());
    double least = 1e9;
    double most = -1e9;
    for (const auto& record : records) {
        SCOPED_TRACE(record.at("key"));
        const double snr = std::stod(record.at("snr_db"));
        least = std::min(least, snr);
        most = std::max(most, snr);
        const testing::Sound input = ReadSound((root / record.at("input")).string());
        const testing::Sound with = ReadSound((root / record.at("with")).string());
        const testing::Sound out = ReadSound((root / record.at("output")).string());
        ASSERT_EQ(out.samples.size(), input.samples.size());
        const std::size_t both = std::min(input.samples.size(), with.samples.size());
        double signal = 0;
        double noise = 0;
        for (std::size_t i = 0; i < both; ++i) {
            const double first = 0.5 * input.samples[i];
            signal += first * first;
            noise += (out.samples[i] - first) * (out.samples[i] - first);
        }
        ASSERT_GT(noise, 0);
        EXPECT_NEAR(10 * std::log10(signal / noise), snr, 0.05);
    }
    EXPECT_GE(least, 0.0);
    EXPECT_LE(most, 20.0);
    EXPECT_GT(most - least, 5.0) << "spread over the range";
}

// The manifest as CSV (by its name) holds the records of the JSON Lines one, field for field,
// as Python's csv module reads them; names with a comma, a quote or a tab stay whole in both.
TEST(RandomBatch, ManifestAsJsonLinesAndCsvReadTheSame) {
    TempFolder folder;
    const stdfs::path root = folder.path();
    WriteMono(root / "noise.wav", 500, 1);
    for (const std::string name : {"plain.wav", "co,mma.wav", "quo\"te.wav", "ta\tb.wav"}) {
        WriteMono(root / "in" / name, 900, static_cast<int>(name.size()));
    }
    // The word mix (no converted mix asked for) tells the result's length from its header.
    for (const bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "converted" : "word mix");
        const std::string out = converted ? "conv" : "word";
        std::vector<std::string> common = {"--with", "noise.wav", "--seed", "5", "in"};
        if (converted) {
            common.insert(common.begin(), {"--gain-with", "-3:-1"});
        }
        for (const std::string format : {"jsonl", "CSV"}) {
            Shell run = RunMix(
                root,
                Joined({"--out-dir", out + format, "--manifest", out + "." + format}, common));
            ASSERT_EQ(run.status, 0) << run.output;
        }
        const std::string json = Python(folder,
                                        "import json, sys\n"
                                        "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                        "    d = json.loads(line)\n"
                                        "    d['output'] = d['output'].split('/', 1)[1]\n"
                                        "    print(sorted((k, '' if v is None else str(v)) for k, "
                                        "v in d.items()))\n",
                                        folder.file(out + ".jsonl"));
        const std::string csv = Python(folder,
                                       "import csv, sys\n"
                                       "for d in csv.DictReader(open(sys.argv[1], newline='', "
                                       "encoding='utf-8')):\n"
                                       "    d['output'] = d['output'].split('/', 1)[1]\n"
                                       "    print(sorted(d.items()))\n",
                                       folder.file(out + ".CSV"));
        EXPECT_EQ(json, csv);
        EXPECT_NE(json.find("('input', 'in/co,mma.wav')"), std::string::npos) << json;
        EXPECT_NE(json.find("('input', 'in/quo\"te.wav')"), std::string::npos) << json;
        EXPECT_NE(json.find("('input', 'in/ta\\tb.wav')"), std::string::npos) << json;
        EXPECT_NE(json.find("('frames', '900')"), std::string::npos) << json;
        EXPECT_NE(json.find("('seconds', '0.1125')"), std::string::npos) << json;
        EXPECT_NE(json.find("('status', 'written')"), std::string::npos) << json;
        EXPECT_EQ(json.find("gain_with_db") != std::string::npos, converted) << json;
        std::size_t lines = std::count(json.begin(), json.end(), '\n');
        EXPECT_EQ(lines, 4u) << json;
    }
}

// Usage errors: one line each, with the program's name, and nothing made.
TEST(RandomBatch, UsageErrorsSayOneLineAndMakeNothing) {
    RandomSet set(2);
    const stdfs::path root = set.folder.path();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--with", "bank/n0.wav", "--pick", "random", "tree"},
         "--pick random chooses from a bank of files to mix in"},
        {{"--with", "bank/n0.wav", "--pick", "cycle", "tree"},
         "--pick cycle chooses from a bank of files to mix in"},
        {{"--with", "bank", "tree"}, "--with names 4 files to mix in: give --pick random or"},
        {{"--with", "bank/n0.wav", "--with", "bank/n1.wav", "tree"}, "--with names 2 files"},
        {{"--with", "bank/n0.wav", "--gain-with", "-3:-9", "tree"},
         "--gain-with: in LOW:HIGH, LOW must not be above HIGH (not '-3:-9')"},
        {{"--with", "bank/n0.wav", "--gain-with", "nan:0", "tree"},
         "--gain-with: a level is a number of dB from -120 to +60 (not 'nan')"},
        {{"--with", "bank/n0.wav", "--at", "0:nan", "tree"},
         "--at: a time is a number of seconds from -31622400 to 31622400 (not 'nan')"},
        {{"--with", "bank/n0.wav", "--at", "0x1:2", "tree"},
         "--at: a time is a number of seconds from -31622400 to 31622400 (not '0x1')"},
        {{"--with", "bank/n0.wav", "--at", "0:1e9", "tree"},
         "--at: a time is a number of seconds from -31622400 to 31622400 (not '1e9')"},
        {{"--with", "bank/n0.wav", "--gain-with", "-3: 0", "tree"},
         "--gain-with: a level is a number of dB from -120 to +60 (not ' 0')"},
        {{"--with", "bank/n0.wav", "--snr", "0:0x1p4", "tree"},
         "--snr: an SNR is a number of dB from -60 to +60 (not '0x1p4')"},
        {{"--with", "bank/n0.wav", "--jobs", "0x4", "tree"},
         "--jobs must be a whole number from 1 to 1024 (not '0x4')"},
        {{"--with", "bank/n0.wav", "--at", "0.5:0.1", "tree"}, "LOW must not be above HIGH"},
        {{"--with", "bank/n0.wav", "--seed", "18446744073709551616", "tree"},
         "--seed must be a whole number from 0 to 18446744073709551615 (not "
         "'18446744073709551616')"},
        {{"--with", "bank/n0.wav", "--seed", "-1", "tree"}, "--seed must be a whole number"},
        {{"--with", "bank/n0.wav", "--seed", "1e3", "tree"}, "--seed must be a whole number"},
        {{"--with", "bank/n0.wav", "--seed", "0x10", "tree"}, "--seed must be a whole number"},
        {{"--with", "bank/n0.wav", "--with-start", "middle", "tree"}, "--with-start"},
        {{"--with", "bank/n0.wav", "--manifest", "tree/a/take0.wav", "tree"},
         "the manifest 'tree/a/take0.wav' would overwrite the input 'tree/a/take0.wav'"},
        {{"--with", "bank/n0.wav", "--manifest", "s.json", "--summary-json", "s.json", "tree"},
         "the manifest 's.json' would overwrite the summary 's.json'"},
        {{"--with", "bank/n0.wav", "--manifest", "bank/n0.wav", "tree"},
         "would overwrite 'bank/n0.wav', the file mixed in"},
        // A resumed batch that draws must draw what the first run drew.
        {{"--with", "bank", "--pick", "random", "--skip-existing", "tree"},
         "--skip-existing with values drawn for each input needs --seed"},
        {{"--with", "bank/n0.wav", "--snr", "0:10", "--skip-existing", "tree"},
         "--skip-existing with values drawn for each input needs --seed"},
        // The records' places are checked before anything is mixed.
        {{"--with", "bank/n0.wav", "--manifest", "no/such/m.jsonl", "tree"},
         "the manifest folder 'no/such' does not exist"},
        {{"--with", "bank/n0.wav", "--summary-json", "none/s.json", "tree"},
         "the summary folder 'none' does not exist"},
        {{"--with", "bank/n0.wav", "--manifest", "tree", "tree"},
         "the manifest 'tree' is a folder; give a file name"},
    };
    for (const Case& c : cases) {
        Shell run = RunMix(root, Joined({"--out-dir", "out"}, c.args));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("tessaloom-mix: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(stdfs::exists(root / "out")) << run.output;
    }
    // For two files a range and a drawn start mean nothing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--at", "0:1"}, {"--with-start", "random"}}) {
        Shell run = RunMix(root, Joined(args, {"bank/n0.wav", "bank/n1.wav", "o.wav"}));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("a batch (--with)"), std::string::npos) << run.output;
        EXPECT_FALSE(stdfs::exists(root / "o.wav"));
    }
}

// Ctrl-C in the middle of a long batch: the manifest is written whole, with a record for every
// input (those not mixed said to be so), and no temporary file beside it.
TEST(RandomBatch, AnInterruptedBatchWritesTheWholeManifest) {
    TempFolder folder;
    const stdfs::path root = folder.path();
    WriteMono(root / "noise.wav", 1000, 3);
    // 8 MB each: the batch is still at work when its first result stands.
    WriteSound(folder.file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
               Steps(4'000'000, 4));
    stdfs::create_directories(root / "set");
    for (int i = 0; i < 30; ++i) {
        stdfs::copy_file(root / "long.wav",
                         root / "set" / ("f" + std::to_string(100 + i) + ".wav"));
    }
    const std::string manifest = folder.file("m.jsonl");
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(root.c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) {
            _exit(127);
        }
        const std::string binary = MixBinary();
        execl(binary.c_str(), binary.c_str(), "--jobs", "1", "--with", "noise.wav", "--gain-with",
              "-6:0", "--seed", "1", "--out-dir", "out", "--manifest", "m.jsonl", "-q", "set",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Once a first result stands, the signal.
    for (int polls = 0; polls < 40000; ++polls) {
        std::size_t results = 0;
        std::error_code error;
        for (const auto& entry : stdfs::directory_iterator(root / "out", error)) {
            results += entry.path().extension() == ".wav";
        }
        if (results >= 1) {
            break;
        }
        usleep(500);
    }
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const auto records = ReadJsonLines(folder, manifest);
    ASSERT_EQ(records.size(), 30u) << "a record for every input";
    std::size_t written = 0;
    for (const auto& record : records) {
        const std::string& state = record.at("status");
        EXPECT_TRUE(state == "written" || state == "not mixed" || state == "stopped") << state;
        written += state == "written";
        EXPECT_EQ(stdfs::exists(root / record.at("output")), state == "written")
            << record.at("output");
    }
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, 30u) << "the batch stopped";
    for (const std::string& name : folder.entries()) {
        EXPECT_TRUE(name.find("m.jsonl") == std::string::npos || name == "m.jsonl")
            << "a temporary manifest was left: " << name;
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// A record's number, or nothing for a JSON null.
std::optional<double> Number(const std::map<std::string, std::string>& record,
                             const std::string& field) {
    const std::string& text = record.at(field);
    if (text == "None") {
        return std::nullopt;
    }
    return std::stod(text);
}

// Every record of a randomised batch says what its file holds. A bank, a drawn SNR, a drawn
// placement and a drawn start, with float results; some inputs are silent, so the SNR cannot be
// met for them. From the files alone (the input, the file mixed in as the record names it, the
// result), each result is worked out here as gain × input + gain × (the file mixed in, rotated
// to its start and placed at its frame): the two gains are fitted by least squares and must be
// the record's applied gains, the residue must be nothing, and the SNR heard over the frames
// where both sound must be the record's. Where the SNR could not be met the record says none,
// and a note says why and at what levels the pair was mixed.
TEST(RandomBatch, EveryRecordOfARandomisedBatchMatchesItsFile) {
    TempFolder folder;
    const stdfs::path root = folder.path();
    for (int i = 0; i < 3; ++i) {
        WriteMono(root / "bank" / ("n" + std::to_string(i) + ".wav"), 500 + 211 * i, 300 + i);
    }
    for (int i = 0; i < 12; ++i) {
        const stdfs::path path = root / "in" / ("x" + std::to_string(i) + ".wav");
        if (i % 4 == 3) {
            stdfs::create_directories(path.parent_path());
            WriteSound(path.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000,
                       std::vector<double>(900 + 37 * i));
        } else {
            WriteMono(path, 900 + 37 * i, 40 + i);
        }
    }
    Shell run = RunMix(root, {"--with",       "bank",    "--pick",   "random",       "--snr",
                              "0:20",         "--at",    "0:0.03",   "--with-start", "random",
                              "--gain-input", "-2",      "--length", "input",        "--bits",
                              "float",        "--seed",  "77",       "--out-dir",    "out",
                              "--manifest",   "m.jsonl", "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto records = ReadJsonLines(folder, folder.file("m.jsonl"));
    ASSERT_EQ(records.size(), 12u);
    std::size_t missed = 0;
    for (const auto& record : records) {
        SCOPED_TRACE(record.at("key"));
        ASSERT_EQ(record.at("status"), "written");
        const std::vector<double> input = ReadSound((root / record.at("input")).string()).samples;
        const std::vector<double> with = ReadSound((root / record.at("with")).string()).samples;
        const std::vector<double> out = ReadSound((root / record.at("output")).string()).samples;
        ASSERT_EQ(out.size(), input.size());
        const auto at = Number(record, "at_frame");
        const auto start = Number(record, "start_frame");
        ASSERT_TRUE(at && start);
        EXPECT_EQ(*at, std::llround(std::stod(record.at("at_seconds")) * 8000));
        // The file mixed in as it lands: from its start frame, wrapped, placed at its frame.
        std::vector<double> placed(out.size(), 0.0);
        const auto from = static_cast<std::size_t>(*at);
        const auto first = static_cast<std::size_t>(*start);
        const std::size_t end = std::min(out.size(), from + with.size());
        for (std::size_t f = from; f < end; ++f) {
            placed[f] = with[(first + f - from) % with.size()];
        }
        // Least squares of out = a × input + b × placed.
        double ii = 0, ip = 0, pp = 0, oi = 0, op = 0;
        for (std::size_t f = 0; f < out.size(); ++f) {
            ii += input[f] * input[f];
            ip += input[f] * placed[f];
            pp += placed[f] * placed[f];
            oi += out[f] * input[f];
            op += out[f] * placed[f];
        }
        ASSERT_GT(pp, 0);
        double a = 0;
        double b = op / pp;
        if (ii > 0) {
            const double det = ii * pp - ip * ip;
            a = (oi * pp - op * ip) / det;
            b = (ii * op - ip * oi) / det;
        }
        double residue = 0;
        for (std::size_t f = 0; f < out.size(); ++f) {
            residue = std::max(residue, std::abs(out[f] - a * input[f] - b * placed[f]));
        }
        EXPECT_LT(residue, 1e-6) << "the start and placement the record gives";
        const double withDb = std::stod(record.at("gain_with_applied_db"));
        const double inputDb = std::stod(record.at("gain_input_applied_db"));
        EXPECT_NEAR(20 * std::log10(b), withDb, 1e-4);
        EXPECT_NEAR(inputDb, -2.0, 1e-9);
        if (ii > 0) {
            EXPECT_NEAR(20 * std::log10(a), inputDb, 1e-4);
            // The SNR heard where both sound.
            double signal = 0, noise = 0;
            for (std::size_t f = from; f < end; ++f) {
                signal += a * input[f] * a * input[f];
                noise += b * placed[f] * b * placed[f];
            }
            const auto snr = Number(record, "snr_db");
            ASSERT_TRUE(snr.has_value());
            EXPECT_NEAR(10 * std::log10(signal / noise), *snr, 0.01);
            EXPECT_EQ(record.at("notes"), "None");
        } else {
            ++missed;
            EXPECT_EQ(record.at("snr_db"), "None") << "no SNR was applied";
            EXPECT_NEAR(withDb, 20 * std::log10(0.5), 1e-9) << "the level without the rule";
            EXPECT_NE(record.at("notes").find("no SNR was applied"), std::string::npos);
            EXPECT_NE(record.at("notes").find("' at -6.02 dB, '"), std::string::npos);
        }
    }
    EXPECT_EQ(missed, 3u);
    EXPECT_NE(run.output.find("no SNR was applied"), std::string::npos) << run.output;
}

// Run again with --skip-existing and the same seed, a batch leaves the results that stand, and
// their records say "skipped" with the values drawn for them, the ones that made them (the first
// run's), and none of what this run did not apply.
TEST(RandomBatch, ASkippedResultsRecordHoldsTheValuesThatMadeIt) {
    RandomSet set(8);
    const stdfs::path root = set.folder.path();
    const auto options = Joined(kDrawing, {"--seed", "5", "--out-dir", "out"});
    Shell first = RunMix(root, Joined(options, {"--manifest", "1.jsonl", "tree"}));
    ASSERT_EQ(first.status, 0) << first.output;
    const auto before = TreeBytes(root / "out");
    // One result is removed, so that one input is mixed again.
    const auto made = ReadJsonLines(set.folder, set.folder.file("1.jsonl"));
    ASSERT_EQ(made.size(), 8u);
    stdfs::remove(root / made[2].at("output"));
    Shell again =
        RunMix(root, Joined(options, {"--skip-existing", "--manifest", "2.jsonl", "tree"}));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(before == TreeBytes(root / "out")) << "the one mixed again is the same";
    const auto records = ReadJsonLines(set.folder, set.folder.file("2.jsonl"));
    ASSERT_EQ(records.size(), made.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].at("key"));
        EXPECT_EQ(records[i].at("status"), i == 2 ? "written" : "skipped");
        for (const char* field :
             {"with", "seed", "gain_with_db", "at_seconds", "start_frame", "frames"}) {
            EXPECT_EQ(records[i].at(field), made[i].at(field)) << field;
        }
        for (const char* field : {"gain_with_applied_db", "at_frame"}) {
            EXPECT_EQ(records[i].at(field) == "None", i != 2) << field;
        }
    }
}

// A placement that leaves nothing of the file mixed in, drawn or rounded onto the end, is
// refused for that input with its cause; the others are mixed. For two files, a time that
// rounds onto the end of the output is refused as the time at the end is.
TEST(RandomBatch, APlacementThatLeavesNothingMixedIsRefused) {
    TempFolder folder;
    const stdfs::path root = folder.path();
    WriteMono(root / "noise.wav", 800, 9);
    for (int i = 0; i < 6; ++i) {
        // 0.05 s to 0.175 s long: a time drawn from 0.1 to 0.15 s lands past the end of some.
        WriteMono(root / "in" / ("x" + std::to_string(i) + ".wav"), 400 + 200 * i, i);
    }
    Shell run = RunMix(root, {"--with", "noise.wav", "--at", "0.1:0.15", "--length", "input",
                              "--seed", "3", "--out-dir", "out", "--manifest", "m.jsonl", "in"});
    EXPECT_EQ(run.status, 1) << run.output;
    const auto records = ReadJsonLines(folder, folder.file("m.jsonl"));
    ASSERT_EQ(records.size(), 6u);
    std::size_t refused = 0;
    for (const auto& record : records) {
        SCOPED_TRACE(record.at("key"));
        const double at = std::stod(record.at("at_seconds"));
        const std::size_t frames = ReadSound((root / record.at("input")).string()).samples.size();
        const bool nothing = std::llround(at * 8000) >= static_cast<long long>(frames);
        refused += nothing;
        EXPECT_EQ(record.at("status"), nothing ? "failed" : "written");
        EXPECT_EQ(stdfs::exists(root / record.at("output")), !nothing);
        if (nothing) {
            EXPECT_NE(record.at("cause").find("nothing of 'noise.wav' is mixed: placed at"),
                      std::string::npos)
                << record.at("cause");
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, 6u);

    // 0.99999 s is 8000 frames at 8000 Hz: the end of a one-second output, as 1 is.
    WriteMono(root / "one.wav", 8000, 1);
    for (const char* at : {"1", "0.99999"}) {
        Shell pair =
            RunMix(root, {"--at", at, "--length", "first", "one.wav", "noise.wav", "o.wav"});
        EXPECT_EQ(pair.status, 2) << pair.output;
        EXPECT_NE(pair.output.find("places 'noise.wav' past the end of 'one.wav'"),
                  std::string::npos)
            << pair.output;
        EXPECT_FALSE(stdfs::exists(root / "o.wav"));
    }
    // From standard input the file is not known beforehand: the mix refuses it, writing nothing.
    Shell piped =
        testing::RunCommand("cd " + ShellQuoted(root.string()) + " && " + ShellQuoted(MixBinary()) +
                            " --at 0.99999 --length first - noise.wav o.wav <one.wav 2>&1");
    EXPECT_EQ(piped.status, 1) << piped.output;
    EXPECT_NE(piped.output.find("nothing of 'noise.wav' is mixed"), std::string::npos)
        << piped.output;
    EXPECT_FALSE(stdfs::exists(root / "o.wav"));
}

}  // namespace
}  // namespace tessaloom
