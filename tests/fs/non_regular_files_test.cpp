// What counts as a file for the existence tests and the file search: a regular file or a link to
// one. A FIFO, a socket or a device is never found (opening a FIFO for reading waits for a
// writer for ever), also when a pattern matches it. And which listed files would write one
// result in a batch.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/overwrites.h"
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

struct SharedCase {
    const char* name;
    std::vector<std::string> inputs;  // relative to the case folder
    std::vector<std::string> outputs;
    std::vector<std::pair<std::size_t, std::size_t>> expected;
};

TEST(SharedOutputs, PairDifferentInputsWritingOnePath) {
    TempFolder temp;
    for (const char* name : {"x/a.wav", "y/a.wav", "y/b.wav"}) {
        stdfs::create_directories((temp.path() / name).parent_path());
        temp.write(name, testing::CanonicalWav(testing::Ramp(4)));
    }
    stdfs::create_directory_symlink(temp.path() / "x", temp.path() / "link");
    const std::vector<SharedCase> cases = {
        {"DifferentNames", {"x/a.wav", "y/b.wav"}, {"o/a.wav", "o/b.wav"}, {}},
        {"OneNameTwoFolders",
         {"x/a.wav", "y/b.wav", "y/a.wav"},
         {"o/a.wav", "o/b.wav", "o/a.wav"},
         {{0, 2}}},
        {"OutputSpelledTwoWays", {"x/a.wav", "y/a.wav"}, {"o/a.wav", "o/./a.wav"}, {{0, 1}}},
        {"ThreeRowsOneName",
         {"x/a.wav", "y/a.wav", "y/a.wav"},
         {"o/a.wav", "o/a.wav", "o/a.wav"},
         {{0, 1}, {0, 2}}},
        {"SameInputTwice", {"x/a.wav", "x/a.wav"}, {"o/a.wav", "o/a.wav"}, {}},
        {"SameInputThroughALink", {"x/a.wav", "link/a.wav"}, {"o/a.wav", "o/a.wav"}, {}},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        for (const std::string& input : c.inputs) {
            inputs.push_back(temp.file(input));
        }
        for (const std::string& output : c.outputs) {
            outputs.push_back(temp.file(output));
        }
        EXPECT_EQ(FindSharedOutputs(outputs, inputs), c.expected);
    }
}

}  // namespace
}  // namespace tessaloom
