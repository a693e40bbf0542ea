#include <gtest/gtest.h>

#include <filesystem>

#include "fs/overwrites.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

using testing::Bytes;
using testing::TempFolder;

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
