// Attribute values from the system: files and folders given read-only, hidden, system and
// archive with SetFileAttributesW, read back with GetAttributes, and what the folder walk does
// with them (hidden archive files and hidden system folders left out). Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/file_attributes.h"
#include "fs/folder_walk.h"
#include "fs/path_helpers.h"
#include "wav_fixture.h"
#include "wine.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using namespace tessaloom::testing;

// A folder written with "\" whose files and sub-folders get the attributes asked for; every
// attribute is taken off again at the end, so that the folder can be removed.
struct AttributeFolder {
    TempFolder temp;
    std::string root = FromPath(temp.path()) + "\\attributes é";
    std::vector<std::string> marked;

    AttributeFolder() { stdfs::create_directory(ToPath(root)); }
    ~AttributeFolder() {
        for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
            SetFileAttributesW(ToPath(*it).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
    std::string path(const std::string& name) const { return root + "\\" + name; }
    // Sets exactly `attributes` (FILE_ATTRIBUTE_NORMAL for none) on `name`.
    void mark(const std::string& name, DWORD attributes) {
        ASSERT_TRUE(SetFileAttributesW(ToPath(path(name)).c_str(), attributes))
            << name << ": error " << GetLastError();
        marked.push_back(path(name));
    }
    void file(const std::string& name, DWORD attributes) {
        std::ofstream(ToPath(path(name)), std::ios::binary) << "RIFF";
        mark(name, attributes);
    }
    void folder(const std::string& name, DWORD attributes) {
        stdfs::create_directories(ToPath(path(name)));
        mark(name, attributes | FILE_ATTRIBUTE_DIRECTORY);
    }
};

// The value Windows reports for what was set, as this system reports it: Wine (8) gives every
// file the archive attribute and keeps no read-only attribute on a folder.
int AsReportedHere(int windowsValue) {
    if (WineVersion().empty()) {
        return windowsValue;
    }
    return (windowsValue & kAttributeDirectory) ? windowsValue & ~kAttributeReadOnly
                                                : windowsValue | kAttributeArchive;
}

TEST(WindowsAttributes, AreTheValuesTheSystemReports) {
    AttributeFolder folder;
    struct Case {
        const char* name;
        DWORD set;
        int expected;
        bool isFolder;
    };
    const std::vector<Case> cases = {
        {"plain.wav", FILE_ATTRIBUTE_NORMAL, 0, false},
        {"archive.wav", FILE_ATTRIBUTE_ARCHIVE, kAttributeArchive, false},
        {"readonly.wav", FILE_ATTRIBUTE_READONLY, kAttributeReadOnly, false},
        {"hidden.wav", FILE_ATTRIBUTE_HIDDEN, kAttributeHidden, false},
        {"system.wav", FILE_ATTRIBUTE_SYSTEM, kAttributeSystem, false},
        {"hidden archive.wav", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         kAttributeHidden | kAttributeArchive, false},
        {"all four.wav",
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
             FILE_ATTRIBUTE_ARCHIVE,
         kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive, false},
        {"folder", 0, kAttributeDirectory, true},
        {"hidden folder", FILE_ATTRIBUTE_HIDDEN, kAttributeDirectory | kAttributeHidden, true},
        {"hidden system folder", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         kHiddenSystemFolderAttributes, true},
        {"read-only folder", FILE_ATTRIBUTE_READONLY, kAttributeDirectory | kAttributeReadOnly,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isFolder) {
            folder.folder(c.name, c.set);
        } else {
            folder.file(c.name, c.set);
        }
        EXPECT_EQ(GetAttributes(folder.path(c.name)), AsReportedHere(c.expected));
        if (c.isFolder) {
            EXPECT_EQ(GetAttributes(folder.path(c.name) + "\\"), AsReportedHere(c.expected));
        }
        EXPECT_FALSE(IsBadFileName(folder.path(c.name)));
    }
    EXPECT_TRUE(IsBadFileName(folder.path("missing.wav")));
}

// The walk leaves out hidden archive files (exactly 34) and hidden system folders (exactly 22)
// below the root; every other value is walked, and a root folder always is.
TEST(WindowsAttributes, DecideWhatTheWalkTakes) {
    AttributeFolder folder;
    folder.file("plain.wav", FILE_ATTRIBUTE_ARCHIVE);
    folder.file("hidden archive.wav", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    folder.file("hidden.wav", FILE_ATTRIBUTE_HIDDEN);
    folder.file("readonly.wav", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    folder.file("system.wav", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    folder.file("hidden system archive.wav",
                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    folder.folder("kept", FILE_ATTRIBUTE_HIDDEN);
    folder.file("kept\\inner.wav", FILE_ATTRIBUTE_ARCHIVE);
    folder.folder("skipped", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    folder.file("skipped\\inner.wav", FILE_ATTRIBUTE_ARCHIVE);
    folder.folder("system", FILE_ATTRIBUTE_SYSTEM);
    folder.file("system\\inner.wav", FILE_ATTRIBUTE_ARCHIVE);

    std::vector<std::string> found = FilesUnder(folder.root, "wav");
    for (std::string& path : found) {
        path = path.substr(folder.root.size() + 1);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = {"hidden system archive.wav",
                                         "hidden.wav",
                                         "kept\\inner.wav",
                                         "plain.wav",
                                         "readonly.wav",
                                         "system.wav",
                                         "system\\inner.wav"};
    if (AsReportedHere(kAttributeHidden) == (kAttributeHidden | kAttributeArchive)) {
        // Under Wine the hidden file reads as a hidden archive file.
        std::erase(expected, "hidden.wav");
    }
    EXPECT_EQ(found, expected);

    // A hidden system folder named as the root is walked.
    const std::vector<std::string> underRoot = FilesUnder(folder.path("skipped"), "wav");
    EXPECT_EQ(underRoot, (std::vector<std::string>{folder.path("skipped\\inner.wav")}));
}

}  // namespace
}  // namespace tessaloom
