// Results that survive a crash: the order of the syncs and renames that tessaloom-mix and the
// windows' mix make, read with strace. A result reaches the disk before it takes its name
// (fdatasync of the file, or one syncfs for a group of them), and its folder is synced after the
// rename; a new file is left unsynced unless asked.
//
// The windows' paths run in this program itself, started again under strace with
// --mix-as-the-windows FOLDER (see main below).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "command_line.h"
#include "engine/merge_wave.h"
#include "syscall_trace.h"
#include "temp_folder.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using testing::CanonicalWav;
using testing::Ramp;
using testing::TempFolder;
using testing::TracedCall;

using testing::MixBinary;

// The folder of a test, as strace names it (links resolved), with two inputs in it.
struct Workbench {
    TempFolder temp;
    stdfs::path folder = stdfs::canonical(temp.path());
    std::string first = Put("a.wav", 4000, 1);
    std::string second = Put("b.wav", 3000, 2);

    std::string Put(const std::string& name, std::size_t samples, int seed) const {
        stdfs::create_directories((folder / name).parent_path());
        return temp.write(name, CanonicalWav(Ramp(samples, seed)));
    }
    std::string At(const std::string& name) const { return (folder / name).string(); }
};

std::vector<TracedCall> Trace(const std::vector<std::string>& command, int expectedStatus = 0) {
    int status = -1;
    std::vector<TracedCall> calls = testing::TraceSyncsAndRenames(command, status);
    EXPECT_EQ(status, expectedStatus) << "exit status of " << command.at(0);
    return calls;
}

// The rename that put a result at `destination`; null when there was none.
const TracedCall* RenameTo(const std::vector<TracedCall>& calls, const std::string& destination) {
    for (const TracedCall& call : calls) {
        if (call.isRename() && call.result == 0 && call.path() == destination) {
            return &call;
        }
    }
    return nullptr;
}

std::size_t CountOf(const std::vector<TracedCall>& calls, const std::string& name) {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const TracedCall& call) { return call.name == name; }));
}

// Whether the file `rename` moved was synced (fdatasync or fsync of the file itself) before it.
bool FileSyncedBefore(const std::vector<TracedCall>& calls, const TracedCall& rename) {
    return std::any_of(calls.begin(), calls.end(), [&](const TracedCall& call) {
        return (call.name == "fdatasync" || call.name == "fsync") && call.result == 0 &&
               call.path() == rename.from() && call.ended < rename.started;
    });
}

// Whether any sync at all touched the file `rename` moved.
bool FileSyncedAtAll(const std::vector<TracedCall>& calls, const TracedCall& rename) {
    return std::any_of(calls.begin(), calls.end(), [&](const TracedCall& call) {
        return call.isSync() && call.path() == rename.from();
    });
}

// Whether `folder` was synced after `rename` returned.
bool FolderSyncedAfter(const std::vector<TracedCall>& calls, const TracedCall& rename,
                       const stdfs::path& folder) {
    return std::any_of(calls.begin(), calls.end(), [&](const TracedCall& call) {
        return call.name == "fsync" && call.result == 0 && call.path() == folder.string() &&
               call.started > rename.ended;
    });
}

class Durability : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string problem = testing::StraceProblem(); !problem.empty()) {
            GTEST_SKIP() << problem;
        }
    }
};

// Two files into one: a result that replaces a file is synced before its rename and its folder
// after; a new result only with --sync.
TEST_F(Durability, TwoFileMixSyncsAResultThatReplacesAFileOrWhenAsked) {
    struct Case {
        const char* name;
        bool outputExists;
        bool syncOption;
        bool synced;
    };
    const Case cases[] = {
        {"a new output", false, false, false},
        {"a new output with --sync", false, true, true},
        {"an output that replaces a file", true, false, true},
        {"an output that replaces a file, with --sync", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workbench bench;
        const std::string output = bench.At("mixed.wav");
        if (c.outputExists) {
            bench.Put("mixed.wav", 10, 3);
        }
        std::vector<std::string> command = {MixBinary(), "-q"};
        if (c.syncOption) {
            command.push_back("--sync");
        }
        command.insert(command.end(), {bench.first, bench.second, output});
        const std::vector<TracedCall> calls = Trace(command);
        const TracedCall* rename = RenameTo(calls, output);
        ASSERT_NE(rename, nullptr) << "no rename onto " << output;
        EXPECT_TRUE(rename->from().ends_with(".part")) << rename->from();
        if (c.synced) {
            EXPECT_TRUE(FileSyncedBefore(calls, *rename));
            EXPECT_TRUE(FolderSyncedAfter(calls, *rename, bench.folder));
        } else {
            EXPECT_FALSE(FileSyncedAtAll(calls, *rename));
            EXPECT_EQ(
                CountOf(calls, "fsync") + CountOf(calls, "fdatasync") + CountOf(calls, "syncfs"),
                0u);
        }
    }
}

// A batch with --sync: no sync per file, one syncfs per group of finished files (64), each
// before the renames of its group, and each folder renamed into synced after its group.
TEST_F(Durability, BatchWithSyncSyncsTheFileSystemOncePerGroupBeforeItsRenames) {
    struct Case {
        const char* name;
        std::size_t files;
        std::size_t barriers;
    };
    const Case cases[] = {
        {"one group", 5, 1},
        {"three groups", 130, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workbench bench;
        std::vector<std::string> results;
        for (std::size_t i = 0; i < c.files; ++i) {
            // Every fourth file in a subfolder: two folders to sync.
            const std::string name =
                std::string(i % 4 == 3 ? "sub/" : "") + "s" + std::to_string(i) + ".wav";
            bench.Put("in/" + name, 300 + i, static_cast<int>(i) + 5);
            results.push_back(bench.At("out/" + name));
        }
        const std::vector<TracedCall> calls =
            Trace({MixBinary(), "-q", "--sync", "-j", "2", "--with", bench.first, "--out-dir",
                   bench.At("out"), bench.At("in")});
        EXPECT_EQ(CountOf(calls, "syncfs"), c.barriers);
        EXPECT_EQ(CountOf(calls, "fdatasync"), 0u);
        for (const std::string& result : results) {
            SCOPED_TRACE(result);
            const TracedCall* rename = RenameTo(calls, result);
            ASSERT_NE(rename, nullptr);
            // The group's barrier: the thread that renames a group syncs the file system
            // first, and renames at most a group's 64 files after each syncfs.
            std::size_t renamesAfter = 0;
            const auto barrier =
                std::find_if(std::make_reverse_iterator(calls.begin() + (rename - calls.data())),
                             calls.rend(), [&](const TracedCall& call) {
                                 renamesAfter += call.thread == rename->thread && call.isRename();
                                 return call.thread == rename->thread && call.name == "syncfs";
                             });
            ASSERT_NE(barrier, calls.rend()) << "renamed before any syncfs";
            EXPECT_EQ(barrier->result, 0);
            EXPECT_LT(barrier->ended, rename->started);
            EXPECT_LT(renamesAfter, 64u);
            EXPECT_TRUE(
                FolderSyncedAfter(calls, *rename, stdfs::path(result).parent_path().string()));
        }
    }
}

// A batch without --sync: the results that are new files are not synced (as cp leaves them)
// and are renamed at once; those that replace older results are, a group at a time: one syncfs
// before their renames.
TEST_F(Durability, BatchWithoutSyncSyncsOnlyTheResultsThatReplaceFiles) {
    const Workbench bench;
    for (int i = 0; i < 3; ++i) {
        bench.Put("in/s" + std::to_string(i) + ".wav", 500, i + 7);
    }
    bench.Put("out/s1.wav", 10, 9);  // an older result
    const std::vector<TracedCall> calls =
        Trace({MixBinary(), "-q", "-j", "2", "--with", bench.first, "--out-dir", bench.At("out"),
               bench.At("in")});
    EXPECT_EQ(CountOf(calls, "syncfs"), 1u);
    EXPECT_EQ(CountOf(calls, "fdatasync"), 0u);
    const auto barrier = std::find_if(calls.begin(), calls.end(),
                                      [](const TracedCall& call) { return call.name == "syncfs"; });
    ASSERT_NE(barrier, calls.end());
    for (int i = 0; i < 3; ++i) {
        const std::string result = bench.At("out/s" + std::to_string(i) + ".wav");
        SCOPED_TRACE(result);
        const TracedCall* rename = RenameTo(calls, result);
        ASSERT_NE(rename, nullptr);
        if (i == 1) {
            EXPECT_EQ(barrier->result, 0);
            EXPECT_LT(barrier->ended, rename->started);
            EXPECT_TRUE(FolderSyncedAfter(calls, *rename, bench.folder / "out"));
        } else {
            EXPECT_FALSE(FileSyncedAtAll(calls, *rename));
        }
    }
}

// The windows write one file per click and sync every result, new or not: the main window's mix
// (MergeWave) and the batch window's item (RunItem by paths), run in this program under strace.
TEST_F(Durability, TheWindowsSyncEveryResult) {
    const Workbench bench;
    stdfs::create_directories(bench.folder / "out");
    bench.Put("replaced.wav", 10, 4);
    const std::vector<TracedCall> calls = Trace({stdfs::read_symlink("/proc/self/exe").string(),
                                                 "--mix-as-the-windows", bench.folder.string()});
    for (const std::string& result :
         {bench.At("mixed.wav"), bench.At("replaced.wav"), bench.At("out/b.wav")}) {
        SCOPED_TRACE(result);
        const TracedCall* rename = RenameTo(calls, result);
        ASSERT_NE(rename, nullptr);
        EXPECT_TRUE(FileSyncedBefore(calls, *rename));
        EXPECT_TRUE(FolderSyncedAfter(calls, *rename, stdfs::path(result).parent_path()));
    }
}

// What the windows do with the files of `folder` (a.wav, b.wav, out/): the main window's mix into
// a new file and over an older one, and a row of the batch window. The exit status says whether
// every result was written.
int MixAsTheWindows(const stdfs::path& folder) {
    const std::string first = (folder / "a.wav").string();
    const std::string second = (folder / "b.wav").string();
    bool written = MergeWave(first, second, (folder / "mixed.wav").string()).written;
    written = MergeWave(first, second, (folder / "replaced.wav").string()).written && written;
    const BatchEntry row{first, second, (folder / "out" / "b.wav").string(), std::nullopt};
    written =
        RunItem(row, ItemMixing{}, MixEvents{}, nullptr).outcome == ItemRun::Outcome::kWritten &&
        written;
    return written ? 0 : 1;
}

}  // namespace
}  // namespace tessaloom

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--mix-as-the-windows") == 0) {
        return tessaloom::MixAsTheWindows(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
