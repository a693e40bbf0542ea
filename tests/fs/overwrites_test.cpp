#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fs/batch_plan.h"
#include "fs/file_id.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::TempFolder;

TEST(BatchOutputPath, IsTheOutputFolderAndTheInputsName) {
    struct Case {
        const char* name;
        std::string outFolder;
        std::string input;
        char separator;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"PosixFolder", "/out", "/music/a.wav", '/', "/out/a.wav"},
        {"PosixFolderWithSeparator", "/out/", "/music/a.wav", '/', "/out/a.wav"},
        {"PosixRootFolder", "/", "/music/a.wav", '/', "/a.wav"},
        {"PosixRootFolderTwice", "//", "a.wav", '/', "/a.wav"},
        {"PosixRelativeInput", "out", "a.wav", '/', "out/a.wav"},
        {"PosixBackslashIsAName", "/out", R"(/m/x\a.wav)", '/', R"(/out/x\a.wav)"},
        {"WindowsFolder", R"(C:\out)", R"(D:\m\a.wav)", '\\', R"(C:\out\a.wav)"},
        {"WindowsDriveRoot", R"(C:\)", R"(D:\m\a.wav)", '\\', R"(C:\a.wav)"},
        {"WindowsSlashInInput", R"(C:\out)", "D:/m/a.wav", '\\', R"(C:\out\a.wav)"},
        {"WindowsNetworkFolder", R"(\\srv\share)", R"(a.wav)", '\\', R"(\\srv\share\a.wav)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatchOutputPath(c.outFolder, c.input, c.separator), c.expected);
    }
}

TEST(SameFile, AnswersForEveryNameOfAFileAndForPathsNotWrittenYet) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", Bytes{1});
    const std::string b = folder.write("b.wav", Bytes{2});
    std::filesystem::create_directory(folder.file("sub"));
#ifndef _WIN32
    // MinGW's std::filesystem cannot make symbolic links (and Windows grants them to
    // administrators only): the link rows run on Linux.
    std::filesystem::create_symlink(a, folder.file("link.wav"));
#endif
    std::filesystem::create_hard_link(b, folder.file("second-name.wav"));
    const std::string sub = (folder.path() / "sub" / "..").string();
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    };
    std::vector<Case> cases = {
        {"ItselfIsTheSame", a, a, true},
        {"AnotherSpelling", a, sub + "/a.wav", true},
        {"ASecondName", b, folder.file("second-name.wav"), true},
        {"TwoFiles", a, b, false},
        {"AMissingFileSpelledTwice", folder.file("new.wav"), sub + "/new.wav", true},
        {"AMissingFileAndAFile", folder.file("new.wav"), a, false},
        {"EmptyText", "", a, false},
    };
#ifndef _WIN32
    cases.push_back({"ALink", a, folder.file("link.wav"), true});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(c.first, c.second), c.same);
        EXPECT_EQ(SameFile(c.second, c.first), c.same);
    }
#ifndef _WIN32
    EXPECT_EQ(FileIdOf(a), FileIdOf(folder.file("link.wav")));
#endif
    EXPECT_NE(FileIdOf(a), FileIdOf(b));
    EXPECT_FALSE(FileIdOf(folder.file("new.wav")).has_value());
}

// An open file has the identity of the path it was opened by, and no other.
TEST(FileIdOfDescriptor, IsTheIdentityOfTheOpenFile) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", Bytes{1});
    const std::string b = folder.write("b.wav", Bytes{2});
    std::FILE* file = std::fopen(a.c_str(), "rb");
    ASSERT_NE(file, nullptr);
#ifdef _WIN32
    const std::optional<FileId> id = FileIdOfDescriptor(_fileno(file));
#else
    const std::optional<FileId> id = FileIdOfDescriptor(fileno(file));
#endif
    std::fclose(file);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id, FileIdOf(a));
    EXPECT_NE(id, FileIdOf(b));
    EXPECT_FALSE(FileIdOfDescriptor(-1).has_value());
}

// The clashes as (kind, item, other) triples, for comparing with a table.
using ClashRow = std::tuple<Clash::Kind, std::size_t, std::size_t>;
std::vector<ClashRow> Rows(const std::vector<Clash>& clashes) {
    std::vector<ClashRow> rows;
    for (const Clash& clash : clashes) {
        rows.emplace_back(clash.kind, clash.item, clash.other);
    }
    return rows;
}

constexpr Clash::Kind kShared = Clash::Kind::kSharedOutput;
constexpr Clash::Kind kInput = Clash::Kind::kOverwritesInput;
constexpr Clash::Kind kAlsoRead = Clash::Kind::kOverwritesAlsoRead;

TEST(FindClashes, CatchesEveryNameOfAnInputAndOfTheFileMixedIn) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", Bytes{1});
    const std::string b = folder.write("b.wav", Bytes{2});
    const std::string with = folder.write("with.wav", Bytes{4});
    std::filesystem::create_directory(folder.file("sub"));
#ifndef _WIN32
    std::filesystem::create_symlink(a, folder.file("link.wav"));
#else
    // MinGW's std::filesystem cannot make symbolic links: a second name stands in.
    std::filesystem::create_hard_link(a, folder.file("link.wav"));
#endif
    std::filesystem::create_hard_link(b, folder.file("second-name.wav"));
    const std::string other = folder.write("other.wav", Bytes{3});
    const std::string elsewhere = folder.file("elsewhere");
    // Each item reads a or b (alternately) and writes its output.
    const std::vector<std::string> outputs = {
        folder.file("new.wav"),                                // does not exist: overwrites nothing
        other,                                                 // exists, but is no input
        (folder.path() / "sub" / ".." / "a.wav").string(),     // another spelling of a
        folder.file("link.wav"),                               // a link to a
        folder.file("second-name.wav"),                        // a second name of b
        (folder.path() / "sub" / ".." / "with.wav").string(),  // the file mixed in
    };
    std::vector<BatchItem> items;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        items.push_back({i % 2 ? b : a, outputs[i]});
    }
    LandingPlaces places;
    // a is the input of items 0, 2 and 4; b of items 1, 3 and 5.
    std::vector<ClashRow> expected = {
        {kInput, 2, 0},    {kInput, 2, 2}, {kInput, 2, 4},  //
        {kInput, 3, 0},    {kInput, 3, 2}, {kInput, 3, 4},  //
        {kInput, 4, 1},    {kInput, 4, 3}, {kInput, 4, 5},  //
        {kAlsoRead, 5, 0},
    };
#ifndef _WIN32
    // The link lands on a, where item 2 lands too, and item 3 reads another file. (The second
    // name standing in for it on Windows is a place of its own.)
    expected.insert(expected.begin(), {kShared, 3, 2});
#endif
    EXPECT_EQ(Rows(FindClashes(items, {with}, places)), expected);
    EXPECT_TRUE(FindClashes({}, {with}, places).empty());
    // An output folder that does not exist holds nothing to overwrite.
    EXPECT_TRUE(FindClashes({{a, elsewhere + "/a.wav"}}, {a}, places).empty());
}

#ifndef _WIN32  // makes symbolic links
TEST(FindClashes, PairsDifferentInputsLandingInOnePlace) {
    TempFolder temp;
    for (const char* name : {"x/a.wav", "y/a.wav", "y/b.wav"}) {
        std::filesystem::create_directories((temp.path() / name).parent_path());
        temp.write(name, Bytes{5});
    }
    std::filesystem::create_directory_symlink(temp.path() / "x", temp.path() / "link");
    std::filesystem::create_directory(temp.path() / "o2");
    std::filesystem::create_directory(temp.path() / "o3");
    // A link standing at an output: the result lands where it points.
    std::filesystem::create_symlink(temp.path() / "o2" / "a.wav", temp.path() / "o2" / "b.wav");
    // A linked output folder.
    std::filesystem::create_directory_symlink(temp.path() / "o3", temp.path() / "o3-link");
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // relative to the case folder
        std::vector<std::string> outputs;
        std::vector<ClashRow> expected;
    };
    const std::vector<Case> cases = {
        {"DifferentNames", {"x/a.wav", "y/b.wav"}, {"o/a.wav", "o/b.wav"}, {}},
        {"OneNameTwoFolders",
         {"x/a.wav", "y/b.wav", "y/a.wav"},
         {"o/a.wav", "o/b.wav", "o/a.wav"},
         {{kShared, 2, 0}}},
        {"OutputSpelledTwoWays",
         {"x/a.wav", "y/a.wav"},
         {"o/a.wav", "o/./a.wav"},
         {{kShared, 1, 0}}},
        {"ThreeRowsOneName",
         {"x/a.wav", "y/a.wav", "y/a.wav"},
         {"o/a.wav", "o/a.wav", "o/a.wav"},
         {{kShared, 1, 0}, {kShared, 2, 0}}},
        {"SameInputTwice", {"x/a.wav", "x/a.wav"}, {"o/a.wav", "o/a.wav"}, {}},
        {"SameInputThroughALink", {"x/a.wav", "link/a.wav"}, {"o/a.wav", "o/a.wav"}, {}},
        {"ALinkAtAnOutput", {"x/a.wav", "y/b.wav"}, {"o2/a.wav", "o2/b.wav"}, {{kShared, 1, 0}}},
        {"ALinkedOutputFolder",
         {"x/a.wav", "y/a.wav"},
         {"o3/a.wav", "o3-link/a.wav"},
         {{kShared, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BatchItem> items;
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            items.push_back({temp.file(c.inputs[i]), temp.file(c.outputs[i])});
        }
        LandingPlaces places;
        const std::vector<Clash> clashes = FindClashes(items, {}, places);
        EXPECT_EQ(Rows(clashes), c.expected);
        for (const Clash& clash : clashes) {
            EXPECT_EQ(clash.place, places.key(items[clash.item].output == temp.file("o2/b.wav")
                                                  ? temp.file("o2/a.wav")
                                                  : items[clash.other].output));
        }
    }
}

#endif

}  // namespace
}  // namespace tessaloom
