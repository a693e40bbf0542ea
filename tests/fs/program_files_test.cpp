// Where the program finds the files it expects beside itself: its own folder in the build tree,
// the data folder of an installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fs/path_helpers.h"
#include "fs/program_files.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

class ProgramFilesFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test's name, so each test has its
        // own root; removing it first clears anything an earlier run left there.
        root_ =
            stdfs::temp_directory_path() /
            ("program-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(root_);
        stdfs::create_directories(root_ / "bin");
    }
    void TearDown() override { stdfs::remove_all(root_); }

    std::string bin() const { return FromPath(root_ / "bin"); }
    // The data folder as an installation lays it out, seen from bin/.
    stdfs::path installed() const {
        // lexically_normal folds any "." and ".." steps without looking at the disk, so the path
        // compares as plain text.
        return (root_ / "bin" / InstalledFilesRelativePath()).lexically_normal();
    }

    stdfs::path root_;
};

TEST_F(ProgramFilesFolderTest, BuildTreeKeepsTheProgramsOwnFolder) {
    EXPECT_EQ(ProgramFilesFolder(bin()), bin());
}

TEST_F(ProgramFilesFolderTest, InstallationUsesItsDataFolder) {
    // Making Samples inside also makes the data folder exist as a real folder, so the data folder
    // is chosen over bin.
    stdfs::create_directories(installed() / "Samples");
    EXPECT_EQ(ProgramFilesFolder(bin()), FromPath(installed()));
}

TEST_F(ProgramFilesFolderTest, DataFolderReachedThroughALinkCounts) {
    stdfs::create_directories(root_ / "elsewhere");
    stdfs::create_directories(installed().parent_path());
    // The data path is a link to a folder elsewhere, and the expected result is still the link's
    // own path, not its target.
    stdfs::create_directory_symlink(root_ / "elsewhere", installed());
    EXPECT_EQ(ProgramFilesFolder(bin()), FromPath(installed()));
}

TEST_F(ProgramFilesFolderTest, NonFoldersAtTheDataPathAreNotTheDataFolder) {
    stdfs::create_directories(installed().parent_path());
    {
        // A regular file sits at the data path, so the program's own folder is expected instead.
        std::ofstream file(installed());
        file << "not a folder";
    }
    EXPECT_EQ(ProgramFilesFolder(bin()), bin());
    stdfs::remove(installed());
    // A dangling link points at no folder, so the result again falls back to bin.
    stdfs::create_symlink(root_ / "missing", installed());  // a dangling link
    EXPECT_EQ(ProgramFilesFolder(bin()), bin());
}

TEST_F(ProgramFilesFolderTest, EmptyFolderGivesEmptyText) {
    EXPECT_EQ(ProgramFilesFolder(""), "");
}

}  // namespace
}  // namespace tessaloom
