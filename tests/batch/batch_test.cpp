// The batch layer: the run of one item (checked or handed to the engine as it is), the rule for
// a file listed more than once, the results that would destroy a file, a file mixed in that is
// missing, the refusal texts, and a batch on several workers against one worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/gather.h"
#include "batch/refusals.h"
#include "engine/merge_wave.h"
#include "mix_recorder.h"
#include "temp_folder.h"
#include "text.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::CanonicalWav;
using testing::MixRecorder;
using testing::Ramp;
using testing::ReadAll;
using testing::TempFolder;

// A folder with a file to mix in, inputs under in/ and an empty out/.
class BatchFolder {
  public:
    BatchFolder() {
        stdfs::create_directories(folder.path() / "in");
        stdfs::create_directories(folder.path() / "out");
        with = folder.write("with.wav", CanonicalWav(Ramp(600, 9)));
    }
    std::string input(const std::string& name, std::size_t samples, int seed) const {
        return folder.write("in/" + name, CanonicalWav(Ramp(samples, seed)));
    }
    std::string out() const { return (folder.path() / "out").string(); }
    std::string out(const std::string& name) const {
        return (folder.path() / "out" / name).string();
    }
    // What MergeWave writes for `input`.
    Bytes reference(const std::string& input) const {
        const std::string path = folder.file("reference.wav");
        EXPECT_TRUE(MergeWave(with, input, path).written);
        return ReadAll(path);
    }

    TempFolder folder;
    std::string with;
};

// A mix by paths that counts its calls and mixes with the engine.
struct CountingMix {
    std::atomic<int> calls{0};
    PathsMix mix() {
        return [this](const std::string& a, const std::string& b, const std::string& out,
                      const MixEvents& events) {
            ++calls;
            return MergeWave(a, b, out, events);
        };
    }
};

TEST(BatchItem, CheckedRunMixesAsTheEngineDoes) {
    BatchFolder batch;
    const std::string a = batch.input("a.wav", 900, 1);
    BatchList list;
    list.addToFolder(batch.with, a, batch.out());
    ASSERT_EQ(list[0].output, batch.out("a.wav"));
    ItemMixing how;
    how.checkInputs = true;
    how.with = MixSource::Open(batch.with);
    std::vector<std::string> folders;
    how.beforeMix = [&](const std::string& folder) { folders.push_back(folder); };
    MixRecorder told;

    const ItemRun run = RunItem(list[0], how, told.events(), nullptr);

    EXPECT_EQ(run.outcome, ItemRun::Outcome::kWritten);
    EXPECT_TRUE(run.refusal.empty());
    EXPECT_TRUE(told.failures.empty());
    EXPECT_EQ(ReadAll(batch.out("a.wav")), batch.reference(a));
    EXPECT_EQ(run.mix.bytes, ReadAll(batch.out("a.wav")).size());
    EXPECT_EQ(folders, std::vector<std::string>{batch.out()});
}

TEST(BatchItem, UncheckedRunHandsThePathsToTheMix) {
    BatchFolder batch;
    const std::string a = batch.input("a.wav", 300, 1);
    BatchList list;
    list.addToFolder(batch.with, a, batch.out() + kSeparator);  // as the window passes it
    std::vector<std::string> asked;
    ItemMixing how;
    how.byPaths = [&](const std::string& first, const std::string& second, const std::string& out,
                      const MixEvents& events) {
        asked = {first, second, out};
        return MergeWave(first, second, out, events);
    };

    const ItemRun run = RunItem(list[0], how, {}, nullptr);

    EXPECT_EQ(run.outcome, ItemRun::Outcome::kWritten);
    EXPECT_EQ(asked, (std::vector<std::string>{batch.with, a, batch.out("a.wav")}));
    EXPECT_EQ(ReadAll(batch.out("a.wav")), batch.reference(a));
}

// A checked run refuses an input it cannot mix with the reason, and writes nothing.
TEST(BatchItem, CheckedRunRefusesWhatCannotBeMixed) {
    BatchFolder batch;
    const std::string text = batch.folder.write("in/text.wav", Bytes{'h', 'i', '\n'});
    stdfs::create_directories(batch.folder.path() / "in" / "folder.wav");
    struct Case {
        std::string input;
        std::string says;
    };
    const std::vector<Case> cases = {
        {batch.folder.file("in/none.wav"),
         "'" + batch.folder.file("in/none.wav") + "': no such file"},
        {batch.folder.file("in/folder.wav"),
         "'" + batch.folder.file("in/folder.wav") + "' is a folder, not a WAV file"},
        {text, "'" + text + "' is not a RIFF/WAVE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        BatchList list;
        list.addToFolder(batch.with, c.input, batch.out());
        ItemMixing how;
        how.checkInputs = true;
        how.with = MixSource::Open(batch.with);
        const ItemRun run = RunItem(list[0], how, {}, nullptr);
        EXPECT_EQ(run.outcome, ItemRun::Outcome::kFailed);
        EXPECT_TRUE(run.refusal.starts_with(c.says)) << run.refusal;
        EXPECT_TRUE(stdfs::is_empty(batch.out()));
    }
}

// A missing file mixed in: a checked run refuses every item with the reason and writes nothing;
// a run handed to the engine mixes the input at half level, as the windows do, with the reports.
TEST(BatchItem, MissingFileMixedIn) {
    BatchFolder batch;
    const std::string a = batch.input("a.wav", 400, 1);
    const std::string missing = batch.folder.file("gone.wav");
    BatchList list;
    list.addToFolder(missing, a, batch.out());

    ItemMixing checked;
    checked.checkInputs = true;
    const ItemRun refused = RunItem(list[0], checked, {}, nullptr);
    EXPECT_EQ(refused.outcome, ItemRun::Outcome::kFailed);
    EXPECT_EQ(refused.refusal, "'" + missing + "': no such file");
    EXPECT_TRUE(stdfs::is_empty(batch.out()));

    MixRecorder told;
    const ItemRun mixed = RunItem(list[0], ItemMixing{}, told.events(), nullptr);
    EXPECT_EQ(mixed.outcome, ItemRun::Outcome::kWritten);
    EXPECT_FALSE(told.failures.empty());
    MixRecorder reference;
    const std::string expected = batch.folder.file("expected.wav");
    EXPECT_TRUE(MergeWave(missing, a, expected, reference.events()).written);
    EXPECT_EQ(told.lines(), reference.lines());
    EXPECT_EQ(ReadAll(batch.out("a.wav")), ReadAll(expected));
}

// A listing of the same mix as an earlier one (the same file in any spelling, the same file
// mixed in, the same result) repeats it; another file mixed in or another result does not.
TEST(BatchList, RepeatsAreListingsOfTheSameMix) {
    BatchFolder batch;
    const std::string a = batch.input("a.wav", 300, 1);
    const std::string b = batch.input("b.wav", 300, 2);
    stdfs::create_directories(batch.folder.path() / "other");
    stdfs::create_directory_symlink("in", batch.folder.path() / "link");
    const std::string base = batch.folder.path().string();
    BatchList list;
    list.addToFolder(batch.with, a, batch.out());                            // 0
    list.addToFolder(batch.with, b, batch.out());                            // 1
    list.addToFolder(batch.with, base + "/in/./a.wav", batch.out());         // 2: repeats 0
    list.addToFolder(batch.with, base + "/other/../in/a.wav", batch.out());  // 3: repeats 0
    list.addToFolder(batch.with, base + "/link/b.wav", batch.out() + "/");   // 4: repeats 1
    list.addToFolder(a, b, batch.out());                                     // 5: other file in
    list.add(batch.with, a, batch.out("elsewhere.wav"));                     // 6: other result

    std::vector<std::optional<std::size_t>> repeats;
    for (const BatchEntry& entry : list.entries()) {
        repeats.push_back(entry.repeatOf);
    }
    using Repeat = std::optional<std::size_t>;
    EXPECT_EQ(repeats, (std::vector<Repeat>{std::nullopt, std::nullopt, 0, 0, 1, std::nullopt,
                                            std::nullopt}));
    std::vector<std::string> mixed;
    for (const BatchEntry& entry : list.mixed()) {
        mixed.push_back(entry.input);
    }
    EXPECT_EQ(mixed, (std::vector<std::string>{a, b, b, a}));
}

// A repeat is not mixed: it shares the first listing's result, which stays as it was written.
TEST(BatchList, RepeatIsNotMixedAgain) {
    BatchFolder batch;
    const std::string a = batch.input("a.wav", 500, 1);
    BatchList list;
    list.addToFolder(batch.with, a, batch.out());
    list.addToFolder(batch.with, batch.folder.path().string() + "/in/./a.wav", batch.out());
    CountingMix counting;
    ItemMixing how;
    how.byPaths = counting.mix();

    EXPECT_EQ(RunItem(list[0], how, {}, nullptr).outcome, ItemRun::Outcome::kWritten);
    const auto writtenAt = stdfs::last_write_time(batch.out("a.wav"));
    const ItemRun repeat = RunItem(list[1], how, {}, nullptr);

    EXPECT_EQ(repeat.outcome, ItemRun::Outcome::kShared);
    EXPECT_EQ(counting.calls.load(), 1);
    EXPECT_EQ(stdfs::last_write_time(batch.out("a.wav")), writtenAt);
    EXPECT_EQ(ReadAll(batch.out("a.wav")), batch.reference(a));
}

// Links in the output folder to sub-folders the batch is still to make: the results land where
// the links point once the folders are made, so two results that would land in one file clash
// before anything is made. Relative, absolute and chained links; a loop of links ends.
TEST(BatchList, ClashesSeeThroughLinksToFoldersStillToBeMade) {
    struct Case {
        const char* name;
        std::function<void(const stdfs::path& out)> link;  // makes out/y, out/x not yet made
        std::size_t clashes;
    };
    const Case cases[] = {
        {"a link to a sibling",
         [](const stdfs::path& out) { stdfs::create_symlink("x", out / "y"); }, 1},
        {"a link through the parent",
         [](const stdfs::path& out) { stdfs::create_symlink("../out/./x", out / "y"); }, 1},
        {"an absolute link",
         [](const stdfs::path& out) { stdfs::create_symlink(out / "x", out / "y"); }, 1},
        {"a chain of links",
         [](const stdfs::path& out) {
             stdfs::create_symlink("z", out / "y");
             stdfs::create_symlink("x", out / "z");
         },
         1},
        {"a link to another folder",
         [](const stdfs::path& out) { stdfs::create_symlink("w", out / "y"); }, 0},
        {"a loop of links",
         [](const stdfs::path& out) {
             stdfs::create_symlink("z", out / "y");
             stdfs::create_symlink("y", out / "z");
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchFolder batch;
        stdfs::create_directories(batch.folder.path() / "in" / "x");
        stdfs::create_directories(batch.folder.path() / "in" / "y");
        const std::string x = batch.input("x/s.wav", 300, 1);
        const std::string y = batch.input("y/s.wav", 300, 2);
        c.link(stdfs::path(batch.out()));
        BatchList list;
        list.addToFolder(batch.with, x, batch.out() + "/x");
        list.addToFolder(batch.with, y, batch.out() + "/y");
        const std::vector<Clash> clashes = list.clashes({batch.with});
        ASSERT_EQ(clashes.size(), c.clashes);
        if (c.clashes) {
            EXPECT_EQ(clashes[0].kind, Clash::Kind::kSharedOutput);
            EXPECT_EQ(clashes[0].item, 1u);
            EXPECT_EQ(clashes[0].other, 0u);
            EXPECT_EQ(clashes[0].place, (stdfs::canonical(batch.out()) / "x" / "s.wav").string());
        }
    }
}

// The results that would destroy a file, with the positions of the listings: two files of one
// name, a result over a listed file, a result over the file mixed in. A repeat adds none.
TEST(BatchList, ClashesNameTheListings) {
    BatchFolder batch;
    stdfs::create_directories(batch.folder.path() / "x");
    const std::string a = batch.input("a.wav", 300, 1);
    const std::string xa = batch.folder.write("x/a.wav", CanonicalWav(Ramp(300, 2)));
    const std::string inFolder = batch.folder.path().string() + "/in";

    {
        BatchList list;
        list.addToFolder(batch.with, a, batch.out());
        list.addToFolder(batch.with, a, batch.out());  // a repeat: no clash of its own
        list.addToFolder(batch.with, xa, batch.out());
        const std::vector<Clash> clashes = list.clashes({batch.with});
        ASSERT_EQ(clashes.size(), 1u);
        EXPECT_EQ(clashes[0].kind, Clash::Kind::kSharedOutput);
        EXPECT_EQ(clashes[0].item, 2u);
        EXPECT_EQ(clashes[0].other, 0u);
    }
    {
        BatchList list;  // a result written over its own input
        list.addToFolder(batch.with, xa, batch.out());
        list.addToFolder(batch.with, a, inFolder);
        list.addToFolder(batch.with, a, inFolder);  // a repeat: no clash of its own
        const std::vector<Clash> clashes = list.clashes({batch.with});
        ASSERT_EQ(clashes.size(), 1u);
        EXPECT_EQ(clashes[0].kind, Clash::Kind::kOverwritesInput);
        EXPECT_EQ(clashes[0].item, 1u);
        EXPECT_EQ(clashes[0].other, 1u);
    }
    {
        BatchList list;  // a listed file named like the file mixed in, written beside it
        list.addToFolder(batch.with, batch.folder.write("in/with.wav", CanonicalWav(Ramp(10, 3))),
                         batch.folder.path().string());
        const std::vector<Clash> clashes = list.clashes({batch.with});
        ASSERT_EQ(clashes.size(), 1u);
        EXPECT_EQ(clashes[0].kind, Clash::Kind::kOverwritesAlsoRead);
        EXPECT_EQ(clashes[0].item, 0u);
        EXPECT_EQ(clashes[0].other, 0u);
    }
}

// Many workers give what one worker gives: the same outcomes and the same bytes.
TEST(BatchRun, WorkersGiveTheResultsOfOneWorker) {
    BatchFolder batch;
    stdfs::create_directories(batch.folder.path() / "one");
    stdfs::create_directories(batch.folder.path() / "many");
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
        inputs.push_back(batch.input("f" + std::to_string(i) + ".wav", 100 + 250 * i, i + 1));
    }
    inputs.push_back(batch.folder.write("in/text.wav", Bytes{'n', 'o'}));  // refused
    inputs.push_back(inputs[3]);                                           // a repeat

    struct Seen {
        std::map<std::string, std::string> outcomes;  // by input, with the refusal
        std::map<std::string, Bytes> results;
    };
    const auto runWith = [&](std::size_t workers, const std::string& folder) {
        const std::string out = (batch.folder.path() / folder).string();
        BatchList list;
        for (const std::string& input : inputs) {
            list.addToFolder(batch.with, input, out);
        }
        const std::vector<BatchEntry> entries = list.mixed();
        ItemMixing how;
        how.checkInputs = true;
        how.with = MixSource::Open(batch.with);
        how.options.keepOlderOnFailure = true;
        Seen seen;
        std::mutex mutex;
        WorkerEvents events;
        std::size_t started = 0;
        events.started = [&](std::size_t count, std::size_t, const std::string&) {
            started = count;
        };
        events.done = [&](std::size_t i, const ItemRun& run) {
            std::lock_guard lock(mutex);
            seen.outcomes[stdfs::path(entries[i].input).filename().string()] =
                std::to_string(static_cast<int>(run.outcome)) + " " + run.refusal;
        };
        RunItems(entries, how, workers, events);
        EXPECT_EQ(started, std::min(workers, entries.size()));
        for (const auto& entry : stdfs::directory_iterator(out)) {
            seen.results[entry.path().filename().string()] = ReadAll(entry.path().string());
        }
        return seen;
    };

    const Seen one = runWith(1, "one");
    const Seen many = runWith(4, "many");

    EXPECT_EQ(one.outcomes.size(), inputs.size() - 1);
    EXPECT_EQ(one.results.size(), inputs.size() - 2);
    EXPECT_EQ(one.outcomes, many.outcomes);
    EXPECT_TRUE(one.results == many.results);
    EXPECT_EQ(one.results.at("f5.wav"), batch.reference(inputs[5]));
}

// A bank's small files held in memory mix as the same files read as they are mixed: the same
// bytes for every input, whichever file of the bank it takes.
TEST(BatchRun, ABankHeldInMemoryGivesTheResultsOfOneReadFromItsFiles) {
    BatchFolder batch;
    const std::string bankFolder = (batch.folder.path() / "bank").string();
    stdfs::create_directories(bankFolder);
    for (int k = 0; k < 3; ++k) {
        batch.folder.write("bank/n" + std::to_string(k) + ".wav",
                           CanonicalWav(Ramp(200 + 450 * k, 20 + k)));
    }
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(batch.input("f" + std::to_string(i) + ".wav", 300 + 170 * i, i + 1));
    }
    std::map<std::string, Bytes> results[2];
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held in memory" : "read from the files");
        BankRequest request;
        request.names = {bankFolder};
        request.pick = "cycle";
        request.holdInMemory = held;
        Bank bank;
        ASSERT_EQ(OpenBank(request, bank), std::nullopt);
        ASSERT_EQ(bank.sources.size(), 3u);
        for (const MixSourcePtr& source : bank.sources) {
            EXPECT_EQ(source->heldBytes().empty(), !held);
        }
        const std::string out = (batch.folder.path() / (held ? "held" : "files")).string();
        BatchList list;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            list.addToFolder(bank.paths[i % 3], inputs[i], out);
        }
        std::vector<BatchEntry> entries = list.mixed();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].bankIndex = i % 3;
        }
        ItemMixing how;
        how.checkInputs = true;
        how.bank = bank.sources;
        how.options.keepOlderOnFailure = true;
        how.beforeMix = [](const std::string& folder) { stdfs::create_directories(folder); };
        std::atomic<int> written{0};
        WorkerEvents events;
        events.done = [&](std::size_t, const ItemRun& run) {
            written += run.outcome == ItemRun::Outcome::kWritten;
        };
        RunItems(entries, how, 2, events);
        EXPECT_EQ(written.load(), 6);
        for (const auto& entry : stdfs::directory_iterator(out)) {
            results[held][entry.path().filename().string()] = ReadAll(entry.path().string());
        }
    }
    EXPECT_EQ(results[0].size(), 6u);
    EXPECT_TRUE(results[0] == results[1]);
}

// With grouped syncs the results wait, complete under their temporary names, until their group
// is committed: one sync for the group, then the renames. A rename that fails then fails its own
// item only (reported at step 150, its temporary file removed); the others stand.
TEST(BatchRun, GroupedResultsWaitForTheirGroupAndAFailedRenameFailsOnlyItsItem) {
    BatchFolder batch;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back(batch.input("g" + std::to_string(i) + ".wav", 300 + 100 * i, i + 2));
    }
    BatchList list;
    for (const std::string& input : inputs) {
        list.addToFolder(batch.with, input, batch.out());
    }
    const std::vector<BatchEntry> entries = list.mixed();
    ItemMixing how;
    how.checkInputs = true;
    how.with = MixSource::Open(batch.with);
    how.options.keepOlderOnFailure = true;
    how.options.sync = OutputSync::kGrouped;

    std::mutex mutex;
    std::map<std::size_t, ItemRun::Outcome> outcomes;
    std::map<std::size_t, std::vector<int>> failedLines;
    bool waitedForTheGroup = false;
    WorkerEvents events;
    events.eventsFor = [&](std::size_t i) {
        if (i == 2) {
            // The first two results are finished but not yet in place; the first one's name
            // is then taken by a folder that a rename cannot replace.
            waitedForTheGroup = !stdfs::exists(entries[0].output) &&
                                !stdfs::exists(entries[1].output) &&
                                testing::HasTemporaryFile(batch.out());
            stdfs::create_directories(stdfs::path(entries[0].output) / "taken");
        }
        MixEvents mixEvents;
        mixEvents.failure = [&, i](const StepFailure& failure) {
            std::lock_guard lock(mutex);
            failedLines[i].push_back(failure.line);
        };
        return mixEvents;
    };
    events.done = [&](std::size_t i, const ItemRun& run) {
        std::lock_guard lock(mutex);
        outcomes[i] = run.outcome;
    };
    RunItems(entries, how, 1, events);

    EXPECT_TRUE(waitedForTheGroup);
    const std::map<std::size_t, ItemRun::Outcome> expected = {{0, ItemRun::Outcome::kFailed},
                                                              {1, ItemRun::Outcome::kWritten},
                                                              {2, ItemRun::Outcome::kWritten}};
    EXPECT_EQ(outcomes, expected);
    EXPECT_EQ(failedLines[0], std::vector<int>{kLineCloseMerged});
    EXPECT_EQ(failedLines.count(1) + failedLines.count(2), 0u);
    EXPECT_TRUE(stdfs::is_directory(entries[0].output));
    EXPECT_EQ(ReadAll(entries[1].output), batch.reference(inputs[1]));
    EXPECT_EQ(ReadAll(entries[2].output), batch.reference(inputs[2]));
    EXPECT_FALSE(testing::HasTemporaryFile(batch.out()));
}

// What the engine refuses a path for, worded once: as an input and as an output.
TEST(Refusals, WordTheEnginesRefusals) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    stdfs::create_directories(folder.path() / "sub");
    const std::string sub = folder.file("sub");
    const std::string file = folder.write("a.wav", CanonicalWav(Ramp(10, 1)));
    struct Case {
        std::string path;
        std::string asInput;   // InputProblem
        std::string asOutput;  // OutputProblem
    };
    const std::vector<Case> cases = {
        {fifo,
         "'" + fifo +
             "' is a pipe (FIFO), not a WAV file; tessaloom-mix reads files only, not "
             "pipes or devices",
         "the output '" + fifo +
             "' is a pipe (FIFO); tessaloom-mix writes WAV files only: give the path of a file"},
        {"/dev/null",
         "'/dev/null' is a character device, not a WAV file; tessaloom-mix reads files only, not "
         "pipes or devices",
         "the output '/dev/null' is a character device; tessaloom-mix writes WAV files only: give "
         "the path of a file"},
        {sub, "'" + sub + "' is a folder, not a WAV file",
         "the output '" + sub + "' is a folder; give a file name"},
        {sub + "/", "'" + sub + "/' is a folder, not a WAV file",
         "the output '" + sub + "/' is a folder; give a file name"},
        {file + "/", "'" + file + "/': no such file",
         "the output '" + file + "/' ends with '/'; give a file name such as '" + file + "'"},
        {folder.file("none.wav"), "'" + folder.file("none.wav") + "': no such file", ""},
        {folder.file("no/such/x.wav"), "'" + folder.file("no/such/x.wav") + "': no such file",
         "the output folder '" + folder.file("no/such") + "' does not exist"},
        {file, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InputProblem(*MixSource::Open(c.path)), c.asInput);
        EXPECT_EQ(OutputProblem(c.path, true), c.asOutput);
    }
    EXPECT_EQ(OutputProblem("", true), "the output path is empty");
}

}  // namespace
}  // namespace tessaloom
