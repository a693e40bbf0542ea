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
#include <vector>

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

}  // namespace
}  // namespace tessaloom
