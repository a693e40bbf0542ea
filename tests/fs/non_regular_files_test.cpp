// What counts as a file for the existence tests and the file search: a regular file or a link to
// one. A FIFO, a socket or a device is never found (opening a FIFO for reading waits for a
// writer for ever), also when a pattern matches it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fs/folder_walk.h"
#include "fs/path_helpers.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;

// A listening socket bound at `path`; closed (the name stays) when the test ends.
class BoundSocket {
  public:
    explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        bound_ = fd_ >= 0 && path.size() < sizeof(address.sun_path) &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

struct Case {
    const char* name;
    std::string path;  // "{root}" stands for the case folder
    bool fileExists;
    bool searchFinds;
};

TEST(SpecialFiles, AreNeverFound) {
    TempFolder temp;
    const stdfs::path& root = temp.path();
    temp.write("take.wav", testing::CanonicalWav(testing::Ramp(10)));
    ASSERT_EQ(::mkfifo((root / "pipe.wav").c_str(), 0600), 0);
    stdfs::create_symlink(root / "pipe.wav", root / "pipe-link.wav");
    stdfs::create_symlink(root / "take.wav", root / "take-link.wav");
    stdfs::create_directory(root / "only");
    ASSERT_EQ(::mkfifo((root / "only" / "fifo.wav").c_str(), 0600), 0);
    BoundSocket socket((root / "sock.wav").string());
    ASSERT_TRUE(socket.bound()) << "cannot bind a socket in " << root;

    const std::vector<Case> cases = {
        {"RegularFile", "{root}/take.wav", true, true},
        {"LinkToRegularFile", "{root}/take-link.wav", true, true},
        {"Fifo", "{root}/pipe.wav", false, false},
        {"LinkToFifo", "{root}/pipe-link.wav", false, false},
        {"Socket", "{root}/sock.wav", false, false},
        {"CharacterDevice", "/dev/null", false, false},
        {"PatternMatchingOnlyAFifo", "{root}/only/*.wav", false, false},
        {"PatternMatchingFifoAndFile", "{root}/*.wav", true, true},
        {"PatternMatchingOnlyDevices", "/dev/nul?", false, false},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        if (path.starts_with("{root}")) {
            path = root.string() + path.substr(6);
        }
        SCOPED_TRACE(std::string(c.name) + ": " + path);
        EXPECT_EQ(FileExists(path), c.fileExists);
        EXPECT_EQ(SearchFindsFile(path), c.searchFinds);
    }
}

// A folder of many entries is checked on several threads: what it lists and what it leaves out,
// in which order, are what one thread finds.
TEST(SpecialFiles, ManyThreadsListAFolderAsOneDoes) {
    TempFolder temp;
    const stdfs::path root = temp.path() / "many";
    stdfs::create_directory(root);
    for (int i = 0; i < 700; ++i) {
        const std::string name = "take" + std::to_string(i) + (i % 3 ? ".wav" : ".WAV");
        const stdfs::path path = root / name;
        switch (i % 50) {
            case 7:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case 11:
                stdfs::create_symlink(root / "take1.wav", path);  // a link to a file
                break;
            case 13:
                stdfs::create_symlink(root / "gone.wav", path);  // a link to nothing
                break;
            case 17:
                stdfs::create_directory(path);  // a folder whose name matches
                break;
            default:
                temp.write("many/" + name, testing::Bytes{1});
        }
    }
    temp.write("many/notes.txt", testing::Bytes{2});
    using Told = std::vector<std::pair<std::string, LeftOut>>;
    const auto list = [&](unsigned threads, Told& told) {
        return ListFiles(
            root.string(), "*.wav", '/',
            [&](const std::string& path, LeftOut why) { told.emplace_back(path, why); }, threads);
    };
    Told toldByOne;
    const std::vector<std::string> byOne = list(1, toldByOne);
    EXPECT_EQ(byOne.size(), 700u - 14u - 14u - 14u);  // less FIFOs, broken links and folders
    EXPECT_EQ(toldByOne.size(), 28u);                 // the FIFOs and the broken links
    for (const unsigned threads : {2u, 4u, 64u}) {
        SCOPED_TRACE(threads);
        Told told;
        EXPECT_EQ(list(threads, told), byOne);
        EXPECT_EQ(told, toldByOne);
    }
}

}  // namespace
}  // namespace tessaloom
