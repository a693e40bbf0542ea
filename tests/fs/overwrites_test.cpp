#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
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

TEST(FindOverwrites, CatchesEveryNameOfAnInput) {
    TempFolder folder;
    const std::string a = folder.write("a.wav", Bytes{1});
    const std::string b = folder.write("b.wav", Bytes{2});
    std::filesystem::create_directory(folder.file("sub"));
    std::filesystem::create_symlink(a, folder.file("link.wav"));
    std::filesystem::create_hard_link(b, folder.file("second-name.wav"));
    const std::string other = folder.write("other.wav", Bytes{3});
    const std::vector<std::string> inputs = {a, b};
    const std::vector<std::string> outputs = {
        folder.file("new.wav"),                             // does not exist: overwrites nothing
        other,                                              // exists, but is no input
        (folder.path() / "sub" / ".." / "a.wav").string(),  // another spelling of a
        folder.file("link.wav"),                            // a link to a
        folder.file("second-name.wav"),                     // a second name of b
        b,                                                  // b itself
    };
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {2, 0}, {3, 0}, {4, 1}, {5, 1}};
    EXPECT_EQ(FindOverwrites(outputs, inputs), expected);
    EXPECT_TRUE(FindOverwrites({}, inputs).empty());
    EXPECT_TRUE(FindOverwrites(outputs, {}).empty());
}

}  // namespace
}  // namespace tessaloom
