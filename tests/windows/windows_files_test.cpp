// The Windows side of the engine's and fs's file access, run under Wine: UTF-8 names through
// the wide calls, "\" paths, devices and pipes refused, read-only files kept, outputs replaced
// in one move, one file under two names refused, wildcard names refused as "not found", and
// folders written with a trailing separator. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/merge_wave.h"
#include "engine/wave_header.h"
#include "fs/path_helpers.h"
#include "wav_fixture.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using namespace tessaloom::testing;

// A folder whose path is written with "\" and holds a non-ASCII name, as UTF-8 text.
struct WindowsFolder {
    TempFolder temp;
    std::string root = FromPath(temp.path()) + "\\Grüße €";
    WindowsFolder() { stdfs::create_directory(ToPath(root)); }
    std::string path(const std::string& name) const { return root + "\\" + name; }
    std::string write(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(ToPath(path(name)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(ToPath(path(name)), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Every name in the folder, so that a left-over temporary file shows.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : stdfs::directory_iterator(ToPath(root))) {
            result.push_back(FromPath(entry.path().filename()));
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

struct Recorded {
    std::vector<StepFailure> failures;
    std::vector<std::string> messages;
    MixEvents events() {
        MixEvents events;
        events.failure = [this](const StepFailure& f) { failures.push_back(f); };
        events.message = [this](std::string_view m) { messages.emplace_back(m); };
        return events;
    }
};

TEST(WindowsFiles, NonAsciiNamesAndBackslashPathsAreMixed) {
    WindowsFolder folder;
    const std::string first = folder.write("ä€ one.wav", CanonicalWav(Ramp(3000, 1)));
    const std::string second = folder.write("日本 two.wav", CanonicalWav(Ramp(1000, 2)));
    EXPECT_EQ(ReadWaveHeader(first).DataSize, 6000u);
    Recorded recorded;
    const MixResult result = MergeWave(first, second, folder.path("mix ü.wav"), recorded.events());
    EXPECT_TRUE(result.written);
    EXPECT_TRUE(recorded.failures.empty());
    EXPECT_EQ(folder.read("mix ü.wav").size(), CanonicalWav(Ramp(3000, 1)).size());
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"mix ü.wav", "ä€ one.wav", "日本 two.wav"}));
}

TEST(WindowsFiles, ExistingOutputIsReplacedInOneMove) {
    WindowsFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(2000, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(2000, 2)));
    folder.write("out.wav", Bytes(100000, 7));
    Recorded recorded;
    EXPECT_TRUE(MergeWave(first, second, folder.path("out.wav"), recorded.events()).written);
    EXPECT_EQ(folder.read("out.wav").size(), CanonicalWav(Ramp(2000, 1)).size());
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.wav", "b.wav", "out.wav"}));
}

TEST(WindowsFiles, ReadOnlyOutputIsKept) {
    WindowsFolder folder;
    const std::string first = folder.write("a.wav", CanonicalWav(Ramp(2000, 1)));
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(2000, 2)));
    const Bytes older(5000, 3);
    const std::string output = folder.write("kept.wav", older);
    ASSERT_TRUE(SetFileAttributesW(ToPath(output).c_str(), FILE_ATTRIBUTE_READONLY));
    Recorded recorded;
    EXPECT_FALSE(MergeWave(first, second, output, recorded.events()).written);
    EXPECT_FALSE(recorded.failures.empty());
    EXPECT_EQ(folder.read("kept.wav"), older);
    SetFileAttributesW(ToPath(output).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.wav", "b.wav", "kept.wav"}));
}

// Reserved device names (in any case, with any extension, in any folder) and the device
// namespace are Windows' FIFOs and devices: never opened for reading, never replaced, and a
// reserved name is said to be one.
TEST(WindowsFiles, DevicesAndPipesAreNeitherReadNorReplaced) {
    WindowsFolder folder;
    const std::string wave = folder.write("a.wav", CanonicalWav(Ramp(2000, 1)));
    struct Case {
        std::string path;
        bool reservedName;
    };
    for (const Case& c : std::vector<Case>{{"NUL", true},
                                           {"CON", true},
                                           {"con.wav", true},
                                           {folder.path("nul.wav"), true},
                                           {folder.path("Aux.txt"), true},
                                           {folder.path("PRN"), true},
                                           {folder.path("com1.wav"), true},
                                           {folder.path("LPT9.WAV"), true},
                                           {"conout$", true},
                                           {"\\\\.\\pipe\\tessaloom-test", false},
                                           {"\\\\.\\NUL", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReadWaveHeader(c.path), WaveHeader{});
        EXPECT_FALSE(InspectWave(c.path).opened);
        Recorded asOutput;
        EXPECT_FALSE(MergeWave(wave, wave, c.path, asOutput.events()).written);
        ASSERT_FALSE(asOutput.failures.empty());
        EXPECT_EQ(
            asOutput.failures.front().description.find("it is a device name") != std::string::npos,
            c.reservedName)
            << asOutput.failures.front().description;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.wav"}));
}

// One file under another spelling: other case, "/" for "\", a hard link.
TEST(WindowsFiles, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
    WindowsFolder folder;
    const Bytes firstBytes = CanonicalWav(Ramp(2000, 1));
    const std::string first = folder.write("a.wav", firstBytes);
    const std::string second = folder.write("b.wav", CanonicalWav(Ramp(2000, 2)));
    ASSERT_TRUE(
        CreateHardLinkW(ToPath(folder.path("hard-a.wav")).c_str(), ToPath(first).c_str(), nullptr));
    std::string slashes = first;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    for (const std::string& output :
         std::vector<std::string>{folder.path("A.WAV"), slashes, folder.path("hard-a.wav")}) {
        SCOPED_TRACE(output);
        Recorded recorded;
        EXPECT_FALSE(MergeWave(first, second, output, recorded.events()).written);
        EXPECT_EQ(folder.read("a.wav"), firstBytes);
    }
}

// "*" and "?" cannot be in a Windows name: the header reader says "The file is not found."
TEST(WindowsFiles, WildcardNamesAreNotFound) {
    WindowsFolder folder;
    folder.write("a.wav", CanonicalWav(Ramp(2000, 1)));
    for (const std::string& name : std::vector<std::string>{"a*.wav", "?.wav"}) {
        std::vector<std::string> messages;
        EXPECT_EQ(ReadWaveHeader(folder.path(name),
                                 [&](std::string_view m) { messages.emplace_back(m); }),
                  WaveHeader{});
        EXPECT_EQ(messages, std::vector<std::string>{std::string(kFileNotFoundMessage)});
    }
}

TEST(WindowsFiles, FoldersAreFoundWithATrailingSeparator) {
    WindowsFolder folder;
    EXPECT_TRUE(FileExists(folder.root + "\\"));
    EXPECT_TRUE(FolderExists(folder.root + "\\"));
    EXPECT_FALSE(FileExists(folder.path("missing") + "\\"));
}

}  // namespace
}  // namespace tessaloom
