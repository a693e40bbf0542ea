// Tests of the folder walk, the file listing and the file tests behind "Add All WAV File(s) In
// Folder". The text screens run through tables; everything that touches the file system works on
// real folder trees in temporary folders: symbolic links, link loops, FIFOs, devices, folders
// that cannot be listed (under a user whom file permissions bind: the tests drop to "nobody" in a
// child process when they run as root).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "fs/code_page.h"
#include "fs/failure.h"
#include "fs/file_attributes.h"
#include "fs/folder_walk.h"
#include "fs/name_rules.h"
#include "fs/wildcards.h"
#include "wav_fixture.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;
using testing::BecomeUnprivileged;
using testing::TempFolder;
using testing::TextFromChild;

using Folders = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Helpers

// A tree of folders and files under a temporary folder. Paths are given relative to the root.
class Tree {
  public:
    // root_ is set from folder_, which works only because folder_ is declared before root_:
    // members are built in declaration order, not in the order of this list.
    Tree() : root_(folder_.path().string()) {}

    // The root without a trailing separator.
    const std::string& root() const { return root_; }
    // The root as a folder-list entry.
    std::string entry() const { return root_ + "/"; }
    // `relative` may hold several levels, as in "top/A/B".
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // A folder-list entry: the path with the trailing separator.
    std::string folder(const std::string& relative) const { return path(relative) + "/"; }

    // create_directories makes every missing parent, so "A/B/C" builds three folders in one call.
    void folders(std::initializer_list<std::string> relatives) const {
        for (const std::string& relative : relatives) {
            stdfs::create_directories(path(relative));
        }
    }
    // The default content is the four bytes "RIFF". The temporary stream is closed at the end of
    // the statement, so the file is complete when the call returns.
    void file(const std::string& relative, const std::string& content = "RIFF") const {
        stdfs::create_directories(stdfs::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << content;
    }
    // The target is stored as given. A relative target such as "../B" resolves against the link's
    // own folder, not the root, while targets built with path() are absolute.
    void link(const std::string& relative, const std::string& target) const {
        stdfs::create_symlink(target, path(relative));
    }
#ifndef _WIN32
    // ASSERT_EQ in a void helper ends only this helper on failure, not the calling test.
    void fifo(const std::string& relative) const {
        ASSERT_EQ(::mkfifo(path(relative).c_str(), 0644), 0) << std::strerror(errno);
    }
#endif

    // The entries of `folders` with the root's text taken off their front ("" for the root
    // itself), so that expectations read as relative paths.
    std::vector<std::string> relative(const Folders& list) const {
        // Entries not under the root are kept with an "(outside)" mark, so an unexpected path
        // shows up in a mismatch instead of being dropped.
        std::vector<std::string> result;
        for (const std::string& entry : list) {
            // The prefix includes the separator, so the root's own entry becomes "" and "root/A/"
            // becomes "A/".
            if (entry.starts_with(entry_())) {
                result.push_back(entry.substr(entry_().size()));
            } else {
                result.push_back("(outside) " + entry);
            }
        }
        return result;
    }

  private:
    std::string entry_() const {
        return root_ + "/";
    }

    TempFolder folder_;
    std::string root_;
};

// Uses the comparison under test, so expectations built from a raw directory listing follow the
// order the walk and ListFiles must produce.
std::vector<std::string> InNameOrder(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NameOrderBefore(a, b); });
    return names;
}

// The sub-folders of `folder` (links to folders included) in name order: the order the walk
// must keep.
std::vector<std::string> ListedSubFolders(const std::string& folder) {
    std::vector<std::string> names;
    // directory_iterator lists in the file system's own order; the sort at the end replaces that
    // order.
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder)) {
        std::error_code error;
        // is_directory follows links, so a link to a folder counts. The error_code overload makes
        // a broken or looping link give false instead of throwing.
        if (entry.is_directory(error)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return InNameOrder(names);
}

// The names of `folder`'s entries in name order.
std::vector<std::string> ListedNames(const std::string& folder) {
    std::vector<std::string> names;
    // Every kind of entry is named here: files, folders, links and FIFOs.
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return InNameOrder(names);
}

// Plain byte order, used where only the set of names matters.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The entries of `expected` in the order they have in `order`.
std::vector<std::string> InOrderOf(const std::vector<std::string>& order,
                                   const std::set<std::string>& expected) {
    // The result keeps `order`'s sequence. Names of `order` that are not in `expected` are
    // dropped, and so are names of `expected` that `order` lacks.
    std::vector<std::string> result;
    std::copy_if(order.begin(), order.end(), std::back_inserter(result),
                 [&](const std::string& name) { return expected.contains(name); });
    return result;
}

struct Report {
    // A failure the walk reported: its description and the line number it passed.
    std::string description;
    int line = 0;
};

// Records the walk's reports and runs a script at the walk's event passes, numbered from 1.
class WalkRecorder {
  public:
    // The callbacks capture this, so the recorder must outlive any walk it is given to.
    WalkEvents events() {
        WalkEvents events;
        events.failure = [this](const std::string& description, int line) {
            reports.push_back({description, line});
        };
        // Each call is one event pass, and the pass number handed to the script starts at 1. The
        // script may change the tree or throw, which is how the tests below make things happen in
        // the middle of a walk.
        events.processEvents = [this] {
            ++eventPasses;
            if (script) {
                script(eventPasses);
            }
        };
        return events;
    }

    // Reports in the order the walk made them.
    std::vector<Report> reports;
    int eventPasses = 0;
    // Optional; when left empty the passes are only counted.
    std::function<void(int pass)> script;
};

// Takes the list by value: GetSubDirectories2016 appends to it in place, and the grown list is
// returned. The separator is '/' and the rules default to Linux's.
Folders Walk(Folders folders, bool recurse = true, const WalkEvents& events = {},
             const NameRules& rules = kLinuxNameRules) {
    GetSubDirectories2016(folders, recurse, events, '/', rules);
    return folders;
}

#ifndef _WIN32

// True when no two entries of the list name the same folder.
bool EveryFolderOnce(const Folders& folders) {
    // Folders are identified by device and inode. stat follows links, so a link and its target
    // count as one folder. Entries stat cannot read are skipped rather than counted.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& folder : folders) {
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 &&
            !seen.insert({status.st_dev, status.st_ino}).second) {
            return false;
        }
    }
    return true;
}

// What a child process run under a user whom file permissions bind reported: its lines, or why
// no such run could be had here.
struct UnprivilegedRun {
    // Empty when the run was skipped or the child's answer did not start with "OK".
    std::vector<std::string> lines;
    // Set only when the run was skipped; the caller then skips its test with this text.
    std::string skipReason;
};

// Runs `body` in a child process as a user whom file permissions bind: the current user, or
// "nobody" when the tests run as root (root lists and reads everything). `reachable` must be
// searchable and `locked` (mode 000) unlistable for that user, or the run is skipped with the
// reason. The body's lines come back through a pipe.
UnprivilegedRun RunUnprivileged(const std::string& reachable, const std::string& locked,
                                const std::function<std::vector<std::string>()>& body) {
    // The child's whole answer is one text: "SKIP " plus a reason, "OK" followed by one line per
    // body line, or "FAIL " plus an exception's message.
    const std::string text = TextFromChild([&]() -> std::string {
        // An empty reason means the child now runs as the unprivileged user.
        if (const std::string why = BecomeUnprivileged(); !why.empty()) {
            return "SKIP " + why;
        }
        // access checks with the child's ids. Without read and search rights on `reachable`,
        // nothing below it could be tested.
        if (::access(reachable.c_str(), R_OK | X_OK) != 0) {
            return "SKIP the temporary folder is out of reach of user " +
                   std::to_string(::geteuid());
        }
        // If the mode-000 folder can still be opened for listing, permissions do not bind this
        // user and the results would prove nothing.
        if (DIR* listing = ::opendir(locked.c_str())) {
            ::closedir(listing);
            return "SKIP file permissions do not bind user " + std::to_string(::geteuid()) +
                   " here";
        }
        // Exceptions are caught in the child so that they come back as text rather than ending it.
        try {
            std::string out = "OK\n";
            for (const std::string& line : body()) {
                out += line + "\n";
            }
            return out;
        } catch (const std::exception& failure) {
            return std::string("FAIL ") + failure.what();
        }
    });

    UnprivilegedRun run;
    // substr(5) drops the "SKIP " prefix.
    if (text.starts_with("SKIP ")) {
        run.skipReason = text.substr(5);
        return run;
    }
    // Anything else, a "FAIL" answer included, fails the calling test and leaves `lines` empty.
    if (!text.starts_with("OK\n")) {
        ADD_FAILURE() << "the child process reported: " << text;
        return run;
    }
    // Starts after "OK\n". Each body line was written with a trailing newline, so the loop yields
    // exactly those lines and no empty last one.
    std::size_t start = 3;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        run.lines.push_back(text.substr(start, end - start));
    }
    return run;
}

// Gives a folder back its permissions at the end of a test, so that it can be removed.
class LockedFolder {
  public:
    // Sets mode 0 on construction and 0755 on destruction, so the folder is restored before the
    // temporary tree is removed. Copying is deleted so the restore happens once.
    explicit LockedFolder(std::string path) : path_(std::move(path)) { ::chmod(path_.c_str(), 0); }
    ~LockedFolder() { ::chmod(path_.c_str(), 0755); }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

#endif

// ---------------------------------------------------------------------------------------------
// Text screens

struct NameCase {
    const char* name;
    std::string text;
    bool expected;
};

// Under Windows-1252 rules only printable ASCII other than '?' and U+00A0 to U+00FF pass. The
// characters Windows-1252 places at codes 128 to 159 (euro, S caron, Y diaeresis) are refused just
// like characters it lacks. Bytes that are not valid UTF-8 are refused too, including overlong
// forms and encoded surrogates.
TEST(HasBadCharactersTest, ScreensWindows1252CodesOnWindows) {
    const std::vector<NameCase> cases = {
        {"Empty", "", false},
        {"PlainAscii", "Songs 2021 (live) [take #1] ~x", false},
        {"Latin1Letters", "café déjà ÿ", false},
        {"NoBreakSpaceCode160", "a\u00A0b", false},
        {"InvertedQuestionMarkCode191", "\u00BF", false},
        {"QuestionMarkCode63", "what?", true},
        {"ControlCharacter",
         "a\x01"
         "b",
         true},
        {"Tab", "a\tb", true},
        {"Newline", "a\nb", true},
        {"DeleteCode127", "a\x7F", true},
        {"EuroSignCode128", "\u20AC100", true},
        {"CaronSCode138", "\u0160", true},
        {"YDiaeresisCode159", "\u0178", true},
        {"C1ControlWithoutCode", "\u0080", true},
        {"UnusedCode129", "\u0081", true},
        {"LatinExtendedWithoutCode", "\u0100", true},
        {"Cyrillic", "\u0416", true},
        {"Cjk", "\u65E5\u672C", true},
        {"OutsideBasicPlane", "\U0001F600", true},
        {"InvalidByte", "a\xFF", true},
        {"TruncatedSequence", "a\xC3", true},
        {"OverlongSlash", "\xC0\xAF", true},
        {"EncodedSurrogate", "\xED\xA0\x80", true},
        {"BadCharacterLast", "fine name\x1F", true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasBadCharacters(c.text, CodePage::kWindows1252), c.expected);
    }
}

// On Linux names are UTF-8: every character is fine but control characters and "?"; bytes that
// are not UTF-8 are bad.
TEST(HasBadCharactersTest, ScreensControlCharactersAndInvalidUtf8OnLinux) {
    // `reason` is empty for text that passes; otherwise it holds the LeftOut code BadCharacterIn
    // must give.
    struct Case {
        const char* name;
        std::string text;
        std::optional<LeftOut> reason;
    };
    const std::vector<Case> cases = {
        {"Empty", "", std::nullopt},
        {"PlainAscii", "Songs 2021 (live) [take #1] ~x", std::nullopt},
        {"Latin1Letters", "café déjà ÿ", std::nullopt},
        {"EuroSign", "\u20AC100", std::nullopt},
        {"CaronS", "\u0160", std::nullopt},
        {"LatinExtended", "\u0100", std::nullopt},
        {"Cyrillic", "\u041F\u0435\u0441\u043D\u0438", std::nullopt},
        {"Cjk", "\u65E5\u672C", std::nullopt},
        {"Emoji", "\U0001F600", std::nullopt},
        {"Space", "a b", std::nullopt},
        {"QuestionMark", "what?", LeftOut::kQuestionMark},
        {"Tab", "a\tb", LeftOut::kControlCharacter},
        {"Newline", "a\nb", LeftOut::kControlCharacter},
        {"Escape", "\x1B[31m", LeftOut::kControlCharacter},
        {"Delete", "a\x7F", LeftOut::kControlCharacter},
        {"C1Control", "\u0085", LeftOut::kControlCharacter},
        {"LastC1Control", "\u009F", LeftOut::kControlCharacter},
        {"FirstAfterC1", "\u00A0", std::nullopt},
        {"InvalidByte", "a\xFF", LeftOut::kInvalidUtf8},
        {"Latin1Byte", "caf\xE9", LeftOut::kInvalidUtf8},
        {"TruncatedSequence", "a\xC3", LeftOut::kInvalidUtf8},
        {"OverlongSlash", "\xC0\xAF", LeftOut::kInvalidUtf8},
        {"EncodedSurrogate", "\xED\xA0\x80", LeftOut::kInvalidUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two screens must agree: HasBadCharacters is true exactly when BadCharacterIn gives a
        // reason.
        EXPECT_EQ(HasBadCharacters(c.text, CodePage::kUtf8), c.reason.has_value());
        EXPECT_EQ(BadCharacterIn(c.text, CodePage::kUtf8), c.reason);
    }
#ifndef _WIN32
    // Without a code page the screen uses UTF-8 here, so CJK names pass.
    EXPECT_FALSE(HasBadCharacters("\u65E5\u672C")) << "Linux screens names as UTF-8";
#endif
}

// Each byte that is not part of a complete UTF-8 sequence counts as one character. "a\xC3" counts
// 2 and the truncated euro "\xE2\x82" counts 2, while a complete euro counts 1.
TEST(CharacterCountTest, CountsCodePointsNotBytes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},           {"abc", 3},  {"é", 1},     {"\u20AC", 1},   {"\u65E5\u672C", 2},
        {"\U0001F600", 1}, {"\xFF", 1}, {"a\xC3", 2}, {"\xE2\x82", 2}, {std::string(259, 'x'), 259},
    };
    // The text itself is the trace, so a failing case shows its bytes.
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CharacterCount(text), count);
    }
}

// Builds names of multibyte characters, such as 259 copies of "é" (518 bytes).
std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The Windows limit is in characters, not bytes: 259 copies of "é" pass though they take 518
// bytes, and 260 of anything fail. "." and ".." are refused, but "..." is an ordinary name, and a
// name starting with a dot passes.
TEST(IsWalkableFolderNameTest, ScreensLengthCharactersAndDotNamesOnWindows) {
    const std::vector<NameCase> cases = {
        {"Plain", "Music", true},
        {"Hidden", ".config", true},
        {"Latin1", "café", true},
        {"Ascii259", std::string(259, 'a'), true},
        {"Ascii260", std::string(260, 'a'), false},
        {"Ascii300", std::string(300, 'a'), false},
        {"TwoByte259", Repeat("é", 259), true},
        {"TwoByte260", Repeat("é", 260), false},
        {"Dot", ".", false},
        {"DotDot", "..", false},
        {"ThreeDots", "...", true},
        {"QuestionMark", "why?", false},
        {"ControlCharacter", "a\x02", false},
        {"EuroSign", "\u20AC", false},
        {"OutsideWindows1252", "\u0100", false},
        {"InvalidUtf8", "\xFF", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsWalkableFolderName(c.text, kWindowsNameRules), c.expected);
    }
}

// On Linux a name may hold 255 bytes (NAME_MAX), whatever characters they make.
TEST(IsWalkableFolderNameTest, ScreensBytesAndControlCharactersOnLinux) {
    // Any valid UTF-8 character passes, so the euro, Cyrillic, CJK and emoji are walkable; '?',
    // control characters and invalid bytes are not. 127 copies of the two-byte "é" fit within the
    // limit, 128 do not.
    const std::vector<NameCase> cases = {
        {"Plain", "Music", true},
        {"Ascii255", std::string(255, 'a'), true},
        {"Ascii256", std::string(256, 'a'), false},
        {"TwoByte127", Repeat("é", 127), true},   // 254 bytes
        {"TwoByte128", Repeat("é", 128), false},  // 256 bytes
        {"Ascii300", std::string(300, 'a'), false},
        {"Dot", ".", false},
        {"DotDot", "..", false},
        {"QuestionMark", "why?", false},
        {"ControlCharacter", "a\x02", false},
        {"EuroSign", "\u20AC", true},
        {"Cyrillic", "\u0416", true},
        {"Cjk", "\u65E5\u672C", true},
        {"Emoji", "\U0001F3B5", true},
        {"InvalidUtf8", "\xFF", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsWalkableFolderName(c.text, kLinuxNameRules), c.expected);
    }
}

// Attributes are sums of bits, as the case names tell: 16 folder, 2 hidden, 4 system, 1024 link,
// 32 archive, 1 read-only. A folder is left out only for folder+hidden+system, with or without the
// link bit (22, 1046). One more bit such as archive (54) or read-only (23) lets it be walked, and
// a root folder is walked whatever its bits.
TEST(IsWalkedFolderTest, LeavesHiddenSystemFoldersAndLinksUnlessRoot) {
    struct Case {
        const char* name;
        bool isRootFolder;
        int attributes;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Folder", false, 16, true},
        {"HiddenOnly", false, 18, true},
        {"HiddenSystem", false, 22, false},
        {"HiddenSystemLink", false, 1046, false},
        {"HiddenSystemArchive", false, 54, true},
        {"HiddenSystemReadOnly", false, 23, true},
        {"Link", false, 1040, true},
        {"HiddenLink", false, 1042, true},
        {"HiddenSystemLinkArchive", false, 1078, true},
        {"DriveRootHiddenSystem", true, 22, true},
        {"RootHiddenSystemLink", true, 1046, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsWalkedFolder(c.isRootFolder, c.attributes), c.expected);
    }
}

#ifndef _WIN32

// ---------------------------------------------------------------------------------------------
// Attributes and file tests on real files

TEST(GetAttributesTest, MapsFileKindsToAttributeBits) {
    // A link reports its target's kind plus the alias bit. A name starting with a dot adds hidden,
    // judged on the last name only (a dotted folder earlier in the path does not count), and also
    // when a trailing separator follows. A FIFO gives 0.
    Tree tree;
    tree.folders({"dir", ".dotdir"});
    tree.file("song.wav");
    tree.file(".hidden.wav");
    tree.link("linkdir", "dir");
    tree.link(".dotlink", "dir");
    tree.link("linkfile", "song.wav");
    tree.fifo("x.wav");
    struct Case {
        const char* name;
        std::string path;
        int expected;
    };
    const std::vector<Case> cases = {
        {"RegularFile", tree.path("song.wav"), kAttributeArchive},
        {"HiddenFile", tree.path(".hidden.wav"), kAttributeArchive | kAttributeHidden},
        {"Folder", tree.path("dir"), kAttributeDirectory},
        {"FolderWithSeparator", tree.folder("dir"), kAttributeDirectory},
        {"DotFolder", tree.folder(".dotdir"), kAttributeDirectory | kAttributeHidden},
        {"LinkToFolder", tree.path("linkdir"), kAttributeDirectory | kAttributeAlias},
        {"LinkToFolderWithSeparator", tree.folder("linkdir"),
         kAttributeDirectory | kAttributeAlias},
        {"HiddenLinkToFolder", tree.folder(".dotlink"),
         kAttributeDirectory | kAttributeHidden | kAttributeAlias},
        {"LinkToFile", tree.path("linkfile"), kAttributeArchive | kAttributeAlias},
        {"Fifo", tree.path("x.wav"), 0},
        {"DotInFolderPathOnly", tree.path(".dotdir") + "/../song.wav", kAttributeArchive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attribute bits are compared as one sum.
        EXPECT_EQ(GetAttributes(c.path), c.expected);
    }
}

// Every failure is kPathNotFound, a path below a file included, except an embedded NUL, which
// gives kBadFileName.
TEST(GetAttributesTest, FailsWhenNothingCanBeRead) {
    Tree tree;
    tree.link("broken", "missing");
    tree.file("file.wav");
    struct Case {
        const char* name;
        std::string path;
        int number;
    };
    const std::vector<Case> cases = {
        {"Empty", "", kPathNotFound},
        {"Missing", tree.path("missing.wav"), kPathNotFound},
        {"InMissingFolder", tree.path("none/a.wav"), kPathNotFound},
        {"BrokenLink", tree.path("broken"), kPathNotFound},
        {"BelowAFile", tree.path("file.wav/a.wav"), kPathNotFound},
        {"EmbeddedNul", tree.path("file.wav") + std::string(1, '\0') + "x", kBadFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GetAttributes must throw a Failure: returning at all fails the case, and the number
        // tells which failure it was.
        try {
            GetAttributes(c.path);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), c.number);
        }
    }
}

// True wherever GetAttributes would fail, so a broken link, an empty text and an embedded NUL all
// count as bad names.
TEST(IsBadFileNameTest, TrueWhenAttributesCannotBeRead) {
    Tree tree;
    tree.file("song.wav");
    tree.folders({"dir"});
    tree.link("broken.wav", "missing.wav");
    const std::vector<NameCase> cases = {
        {"ExistingFile", tree.path("song.wav"), false},
        {"ExistingFolder", tree.path("dir"), false},
        {"MissingFile", tree.path("missing.wav"), true},
        {"InMissingFolder", tree.path("none/song.wav"), true},
        {"BrokenLink", tree.path("broken.wav"), true},
        {"Empty", "", true},
        {"EmbeddedNul", tree.path("song.wav") + std::string(1, '\0'), true},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsBadFileName(c.text), c.expected);
    }
}

// A FIFO with no writer would hold up a plain open for reading for ever, and a device is no
// file to mix: both give false at once.
TEST(IsExistingFileTest, TrueOnlyForRegularFilesAndNeverBlocks) {
    // A link to a regular file counts. Broken links, a link to itself, FIFOs, devices and links to
    // them do not, and neither does a file named with a trailing separator.
    Tree tree;
    tree.file("song.wav");
    tree.file(".hidden.wav");
    tree.file("empty.wav", "");
    tree.folders({"dir"});
    tree.link("link.wav", "song.wav");
    tree.link("broken.wav", "missing.wav");
    tree.link("loop.wav", "loop.wav");
    tree.fifo("x.wav");
    tree.link("fifolink.wav", "x.wav");
    tree.link("null.wav", "/dev/null");
    const std::vector<NameCase> cases = {
        {"RegularFile", tree.path("song.wav"), true},
        {"HiddenFile", tree.path(".hidden.wav"), true},
        {"EmptyFile", tree.path("empty.wav"), true},
        {"LinkToFile", tree.path("link.wav"), true},
        {"Folder", tree.path("dir"), false},
        {"FolderWithSeparator", tree.folder("dir"), false},
        {"EmptyText", "", false},
        {"Missing", tree.path("missing.wav"), false},
        {"BrokenLink", tree.path("broken.wav"), false},
        {"LinkLoop", tree.path("loop.wav"), false},
        {"FifoNamedXWav", tree.path("x.wav"), false},
        {"LinkToFifo", tree.path("fifolink.wav"), false},
        {"DevNull", "/dev/null", false},
        {"LinkToDevNull", tree.path("null.wav"), false},
        {"FileWithSeparator", tree.path("song.wav") + "/", false},
        {"EmbeddedNul", tree.path("song.wav") + std::string(1, '\0') + "x", false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsExistingFile(c.text), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// ListFiles

TEST(ListFilesTest, NoMatchGivesAnEmptyList) {
    // A folder named folder.wav and a FIFO named x.wav match the pattern but are not listed, so
    // the list stays empty.
    Tree tree;
    tree.folders({"empty", "some/folder.wav"});
    tree.file("some/notes.txt");
    tree.fifo("some/x.wav");
    EXPECT_TRUE(ListFiles(tree.path("empty"), "*.wav", '/').empty());
    EXPECT_TRUE(ListFiles(tree.path("some"), "*.wav", '/').empty());
    EXPECT_TRUE(ListFiles(tree.path("some"), "*.mp3", '/').empty());
}

TEST(ListFilesTest, ListsAHundredAndFiftyMatchesInTheFileSystemsOrder) {
    // There are 150 matches among 160 files. ListedNames sorts with NameOrderBefore, so the
    // expected order is name order: "take 10.wav" comes before "take 2.wav".
    Tree tree;
    std::set<std::string> takes;
    for (int i = 1; i <= 150; ++i) {
        const std::string name = "take " + std::to_string(i) + ".wav";
        tree.file("takes/" + name);
        takes.insert(name);
    }
    for (int i = 1; i <= 10; ++i) {
        tree.file("takes/note " + std::to_string(i) + ".txt");
    }
    // ListFiles returns bare names, not paths.
    const std::vector<std::string> names = ListFiles(tree.path("takes"), "*.wav", '/');
    ASSERT_EQ(names.size(), 150u);
    EXPECT_EQ(names, InOrderOf(ListedNames(tree.path("takes")), takes));
}

TEST(ListFilesTest, MatchesPatternsAndListsOnlyOpenableFiles) {
    // ListFiles tests only the pattern: hidden and "~" names are listed here, unlike in FilesUnder
    // below.
    Tree tree;
    for (const char* name : {"song.wav", ".hidden.wav", "SONG.WAV", "notes.txt", "README", "a.b.c",
                             "x.wave", "wav", "~temp.wav"}) {
        tree.file(std::string("mix/") + name);
    }
    tree.folders({"mix/folder.wav"});
    // Relative targets resolve against mix/, so these point at mix/folder.wav and mix/song.wav.
    tree.link("mix/linkdir.wav", "folder.wav");
    tree.link("mix/link.wav", "song.wav");
    tree.link("mix/broken.wav", "missing.wav");
    tree.link("mix/loop.wav", "loop.wav");
    tree.fifo("mix/x.wav");
    tree.link("mix/null.wav", "/dev/null");

    // Every entry that is a readable file, the link to song.wav included. The folder, the link to
    // it, the FIFO and the broken, looping and device links are never listed.
    const std::set<std::string> allFiles = {"song.wav",  ".hidden.wav", "SONG.WAV", "notes.txt",
                                            "README",    "a.b.c",       "x.wave",   "wav",
                                            "~temp.wav", "link.wav"};
    struct Case {
        const char* name;
        std::string pattern;
        std::set<std::string> expected;
    };
    // Matching follows the Windows rules for names: "*.*" and "*" also take names without a dot,
    // "README.*" takes "README", and "?" stands for exactly one character. Case is ignored in name
    // and pattern alike.
    const std::vector<Case> cases = {
        {"Extension", "*.wav", {"song.wav", ".hidden.wav", "SONG.WAV", "link.wav", "~temp.wav"}},
        {"StarDotStarTakesEveryFile", "*.*", allFiles},
        {"Star", "*", allFiles},
        {"ExtensionWithLeadingDot", "*..wav", {}},
        {"OtherCaseMatches",
         "*.WAV",
         {"song.wav", ".hidden.wav", "SONG.WAV", "link.wav", "~temp.wav"}},
        {"MixedCase", "S?Ng.WaV", {"song.wav", "SONG.WAV"}},
        {"QuestionMarkIsOneCharacter", "s?ng.wav", {"song.wav", "SONG.WAV"}},
        {"QuestionMarkNeedsACharacter", "song.wav?", {}},
        {"TrailingDotStarTakesNoExtension", "README.*", {"README"}},
        {"LongerExtension", "*.wave", {"x.wave"}},
        {"WholeName", "notes.txt", {"notes.txt"}},
        {"NoMatch", "*.flac", {}},
    };
    // The name order every case's expected list is arranged in.
    const std::vector<std::string> order = ListedNames(tree.path("mix"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> expected = InOrderOf(order, c.expected);
        // The folder with and without its trailing separator must give the same list.
        EXPECT_EQ(ListFiles(tree.path("mix"), c.pattern, '/'), expected);
        EXPECT_EQ(ListFiles(tree.folder("mix"), c.pattern, '/'), expected);
    }
    // What matches but is no file that can be read is told, folders are not.
    std::map<std::string, LeftOut> told;
    // The optional callback gets the full path and the reason. Matching entries that are not
    // readable files are told; folders are not.
    ListFiles(tree.path("mix"), "*.wav", '/',
              [&](const std::string& path, LeftOut reason) { told.emplace(path, reason); });
    EXPECT_EQ(told, (std::map<std::string, LeftOut>{
                        {tree.path("mix/broken.wav"), LeftOut::kNotAFile},
                        {tree.path("mix/loop.wav"), LeftOut::kNotAFile},
                        {tree.path("mix/null.wav"), LeftOut::kNotAFile},
                        {tree.path("mix/x.wav"), LeftOut::kNotAFile},
                    }));
}

// Names come in name order, as a folder lists on Windows, whatever order the file system keeps.
TEST(ListFilesTest, NamesComeInNameOrderWithoutRegardToCase) {
    Tree tree;
    // Letters compare without case and the bytes settle ties. '_' (0x5F) follows "c.WAV" only
    // because letters compare as capitals ('C' is 0x43). "10" precedes "9" as digits compare byte
    // by byte. "a2.wav" follows "A.wav" since '.' (0x2E) is below '2'. "été 2.wav" precedes
    // "Été.wav" because, case aside, the space is below '.'.
    for (const char* name : {"b.wav", "A.wav", "c.WAV", "a2.wav", "B1.wav", "\u00C9t\u00E9.wav",
                             "\u00E9t\u00E9 2.wav", "10.wav", "9.wav", "_x.wav"}) {
        tree.file(std::string("order/") + name);
    }
    EXPECT_EQ(
        ListFiles(tree.path("order"), "*.wav", '/'),
        (std::vector<std::string>{"10.wav", "9.wav", "A.wav", "a2.wav", "b.wav", "B1.wav", "c.WAV",
                                  "_x.wav", "\u00E9t\u00E9 2.wav", "\u00C9t\u00E9.wav"}));
}

TEST(NameOrderTest, ComparesAndSortsWithoutRegardToCaseThenByBytes) {
    struct Case {
        std::string a;
        std::string b;
        bool before;
    };
    // When two names differ only in case the bytes decide, so "A" precedes "a" (0x41 < 0x61);
    // otherwise case is ignored, so "жa" precedes "Жb". A byte that is not UTF-8, such as 0xFF,
    // sorts after ASCII letters.
    const std::vector<Case> cases = {
        {"a", "b", true},
        {"B", "a", false},
        {"a", "B", true},
        {"A", "a", true},
        {"a", "A", false},
        {"a", "a", false},
        {"ab", "a", false},
        {"a", "ab", true},
        {"Take.wav", "take.WAV", true},
        {"\u00C9", "\u00E9", true},
        {"\u00E9", "f", false},
        {"\u0416", "\u0436", true},
        {"\u0436a", "\u0416b", true},
        {"\xFF", "a", false},
        {"z", "\xFF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(NameOrderBefore(c.a, c.b), c.before);
        // SortByNameOrder must agree with NameOrderBefore.
        if (c.a != c.b) {  // a sort puts them in the same order
            std::vector<std::string> names = {c.a, c.b};
            SortByNameOrder(names);
            EXPECT_EQ(names.front(), c.before ? c.a : c.b);
        }
    }
}

TEST(MatchesWildcardsTest, MatchesWithoutRegardToCase) {
    struct Case {
        std::string name;
        std::string pattern;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"TAKE.WAV", "*.wav", true},
        {"take.wav", "*.WAV", true},
        {"Take.Wav", "take.wav", true},
        {"take.wave", "*.wav", false},
        {"\u00C9T\u00C9.wav", "\u00E9t\u00E9.*", true},
        {"\u041F\u0415\u0421\u041D\u042F.wav", "\u043F\u0435\u0441\u043D\u044F.wav", true},
        {"\u0130.wav", "i.wav", false},
        {"\xFF.wav", "?.WAV", true},
        {"\xFF.wav", "\xFE.wav", false},
        {"a.wav", "b.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.pattern);
        EXPECT_EQ(MatchesWildcards(c.name, c.pattern), c.matches);
    }
}

TEST(ListFilesTest, MatchesWholeCharactersOfUtf8Names) {
    Tree tree;
    tree.file("names/é.wav");
    tree.file("names/ab.wav");
    EXPECT_EQ(Sorted(ListFiles(tree.path("names"), "?.wav", '/')), Sorted({"é.wav"}));
    EXPECT_EQ(Sorted(ListFiles(tree.path("names"), "??.wav", '/')), Sorted({"ab.wav"}));
}

TEST(ListFilesTest, FailsForAFolderThatCannotBeListed) {
    Tree tree;
    tree.file("file.wav");
    struct Case {
        const char* name;
        std::string folder;
        int number;
    };
    // A file given as the folder fails with the same number as a missing folder.
    const std::vector<Case> cases = {
        {"MissingFolder", tree.path("gone"), kPathNotFound},
        {"AFileNotAFolder", tree.path("file.wav"), kPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ListFiles(c.folder, "*.wav", '/');
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), c.number);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// GetSubDirectories2016: order

TEST(GetSubDirectories2016Test, ThreeLevelsComeBackInOrder) {
    // Entries are folder paths with their trailing separator, shown relative to the root. The
    // passed entry comes first, then each level below it.
    Tree tree;
    tree.folders({"A/B/C"});
    EXPECT_EQ(tree.relative(Walk({tree.folder("A")})),
              (std::vector<std::string>{"A/", "A/B/", "A/B/C/"}));
}

TEST(GetSubDirectories2016Test, SiblingsComeBeforeAnyOfTheirChildren) {
    // Expectations are built from each level's listing order, which the walk must keep. file.wav
    // shows that files never become entries. H is the only fourth-level folder.
    Tree tree;
    tree.folders({"A/B/C", "A/B/E", "A/D/F", "A/D/G/H"});
    tree.file("A/B/file.wav");
    const std::vector<std::string> level1 = ListedSubFolders(tree.path("A"));
    ASSERT_EQ(Sorted(level1), Sorted({"B", "D"}));

    std::vector<std::string> expected = {"A/"};
    for (const std::string& name : level1) {
        expected.push_back("A/" + name + "/");
    }
    for (const std::string& parent : level1) {
        for (const std::string& name : ListedSubFolders(tree.path("A/" + parent))) {
            expected.push_back("A/" + parent + "/" + name + "/");
        }
    }
    expected.push_back("A/D/G/H/");
    EXPECT_EQ(tree.relative(Walk({tree.folder("A")})), expected);
}

TEST(GetSubDirectories2016Test, SeveralEntriesAreWalkedLevelByLevel) {
    // The levels are shared across entries: both first levels come before either second level.
    Tree tree;
    tree.folders({"X/x1/x2", "Y/y1/y2"});
    EXPECT_EQ(tree.relative(Walk({tree.folder("X"), tree.folder("Y")})),
              (std::vector<std::string>{"X/", "Y/", "X/x1/", "Y/y1/", "X/x1/x2/", "Y/y1/y2/"}));
}

TEST(GetSubDirectories2016Test, WithoutRecursionOnlyTheFirstLevelIsAdded) {
    // Without recursion only the passed entry's direct sub-folders are appended; A/B/C is not.
    Tree tree;
    tree.folders({"A/B/C", "A/D"});
    const std::vector<std::string> level1 = ListedSubFolders(tree.path("A"));
    std::vector<std::string> expected = {"A/"};
    for (const std::string& name : level1) {
        expected.push_back("A/" + name + "/");
    }
    EXPECT_EQ(tree.relative(Walk({tree.folder("A")}, false)), expected);
}

TEST(GetSubDirectories2016Test, EntriesThatAreNotWalkedAreKept) {
    // Missing folders, a file with a separator appended, an empty text and a duplicate all stay
    // exactly as passed, and an empty folder adds nothing. Compare
    // AnEntryThatCannotBeListedIsRemovedFromTheList, where an entry that goes away after being
    // examined is removed.
    Tree tree;
    tree.folders({"empty"});
    tree.file("file.wav");
    const Folders passed = {tree.folder("missing"), tree.folder("file.wav"), tree.folder("empty"),
                            "", tree.folder("missing")};
    EXPECT_EQ(Walk(passed), passed);
}

TEST(GetSubDirectories2016Test, TheRootFolderIsWalkedWithItsDoubledSeparator) {
    // "/" with a separator appended, as the batch window passes a chosen root folder.
    std::vector<std::string> expected = {"//"};
    // Children of "//" keep the doubled separator, and their names are screened with the default
    // rules.
    for (const std::string& name : ListedSubFolders("/")) {
        if (IsWalkableFolderName(name)) {
            expected.push_back("//" + name + "/");
        }
    }
    // Without recursion, so only the first level of the file system is walked.
    const Folders folders = Walk({"//"}, false);
    EXPECT_EQ(folders, expected);
    // No two entries may be the same folder by device and inode.
    EXPECT_TRUE(EveryFolderOnce(folders));
}

// ---------------------------------------------------------------------------------------------
// GetSubDirectories2016: what is left out

TEST(GetSubDirectories2016Test, HiddenAndDotFoldersAreWalked) {
    // On Linux a leading dot does not leave a folder out.
    Tree tree;
    tree.folders({"top/.cache/inner", "top/visible/.dot"});
    EXPECT_EQ(
        Sorted(tree.relative(Walk({tree.folder("top")}))),
        Sorted({"top/", "top/.cache/", "top/.cache/inner/", "top/visible/", "top/visible/.dot/"}));
}

// Creates top/<name>/below/deeper for every case, walks top with `rules`, and checks which
// came back.
void CheckNamesLeftOut(const std::vector<NameCase>& cases, const NameRules& rules) {
    // Every name gets below/deeper under it. A left-out name drops its whole subtree but is told
    // once, for its own path with separator; its sub-folders are never reached. So the walk finds
    // 1 + 3 × walkable folders and tells cases − walkable.
    Tree tree;
    for (const NameCase& c : cases) {
        tree.folders({"top/" + c.text + "/below/deeper"});
    }
    std::vector<std::string> told;
    WalkEvents events;
    events.leftOut = [&](const std::string& path, LeftOut) { told.push_back(path); };
    // Each left-out folder is recorded by its path.
    const std::vector<std::string> found =
        tree.relative(Walk({tree.folder("top")}, true, events, rules));
    const std::set<std::string> foundSet(found.begin(), found.end());
    const std::set<std::string> toldSet(told.begin(), told.end());
    std::size_t walkable = 0;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "top/" + c.text + "/";
        EXPECT_EQ(foundSet.contains(folder), c.expected);
        EXPECT_EQ(foundSet.contains(folder + "below/"), c.expected);
        EXPECT_EQ(foundSet.contains(folder + "below/deeper/"), c.expected);
        EXPECT_EQ(toldSet.contains(tree.folder("top/" + c.text)), !c.expected)
            << "what is left out is told";
        walkable += c.expected ? 1 : 0;
    }
    // The root plus three folders for each walkable name.
    EXPECT_EQ(found.size(), 1 + 3 * walkable);
    EXPECT_EQ(told.size(), cases.size() - walkable);
}

TEST(GetSubDirectories2016Test, BadNamesAreLeftOutWithEverythingBelowThemOnWindows) {
    // Windows-1252 rules applied to this Linux tree: é, ÿ and the no-break space pass; the euro,
    // U+0100, CJK and invalid bytes do not.
    CheckNamesLeftOut(
        {
            {"ControlCharacter", "bad\x01name", false},
            {"Tab", "a\tb", false},
            {"Newline", "a\nb", false},
            {"Delete", "a\x7F", false},
            {"QuestionMark", "what?", false},
            {"EuroSign", "\u20AC uro", false},
            {"OutsideWindows1252", "\u0100", false},
            {"Cjk", "\u65E5\u672C", false},
            {"InvalidUtf8", "\xFF\xFE", false},
            {"Latin1", "café ÿ", true},
            {"NoBreakSpace", "a\u00A0b", true},
            {"Punctuation", "Songs (2021) [live] #1 & more", true},
        },
        kWindowsNameRules);
}

// On Linux every character is walked but control characters, "?" and bytes that are not UTF-8.
TEST(GetSubDirectories2016Test, NonAsciiNamesAreWalkedOnLinux) {
    // Latin-1 bytes written raw ("caf\xE9") are not UTF-8 and are left out, while the UTF-8 name
    // "café ÿ" passes.
    CheckNamesLeftOut(
        {
            {"ControlCharacter", "bad\x01name", false},
            {"Tab", "a\tb", false},
            {"Newline", "a\nb", false},
            {"Delete", "a\x7F", false},
            {"QuestionMark", "what?", false},
            {"InvalidUtf8", "\xFF\xFE", false},
            {"Latin1Bytes", "caf\xE9", false},
            {"EuroSign", "\u20AC uro", true},
            {"LatinExtended", "\u0100", true},
            {"Cyrillic", "\u041C\u0443\u0437\u044B\u043A\u0430", true},
            {"Cjk", "\u97F3\u697D", true},
            {"Emoji", "\U0001F3B5 takes", true},
            {"Latin1", "café ÿ", true},
            {"NoBreakSpace", "a\u00A0b", true},
            {"Punctuation", "Songs (2021) [live] #1 & more", true},
        },
        kLinuxNameRules);
}

// Makes folders under `base` so that the last one's path, its trailing separator counted, is
// `length` characters long, with names of `fill`. Returns that path (with the separator).
std::string MakeFolderOfLength(const std::string& base, std::size_t length,
                               const std::string& fill) {
    // `characters` counts characters, which equals bytes only for the ASCII base. Worked: a
    // 100-character base and length 258 start at 101, add two 41-character levels (142, 183), stop
    // with 75 left, and end with a 74-character name plus '/', 258 in all. `length` must exceed
    // base.size() + 2, or the size_t subtraction wraps.
    std::string path = base + "/";
    std::size_t characters = base.size() + 1;  // the temporary folder's path is plain ASCII
    while (length - characters > 80) {         // names of at most 79 characters: 237 bytes
        path += Repeat(fill, 40) + "/";
        characters += 41;
    }
    path += Repeat(fill, length - characters - 1) + "/";
    stdfs::create_directories(path);
    return path;
}

TEST(GetSubDirectories2016Test, FolderPathsOf260CharactersAreKeptButNotWalkedOnWindows) {
    struct Case {
        const char* name;
        std::size_t length;  // of the folder's path, trailing separator counted
        std::string fill;    // the character its names are made of
        bool collected;      // its names pass the walk's screen
        bool walked;         // shorter than 260 characters
    };
    const std::vector<Case> cases = {
        {"Ascii258", 258, "a", true, true},
        {"Ascii259", 259, "b", true, true},
        {"Ascii260", 260, "c", true, false},
        {"Ascii261", 261, "d", true, false},
        {"TwoByte259", 259, "é", true, true},
        {"TwoByte260", 260, "ê", true, false},
        // Windows-1252 code 133: never collected below a folder, but walked when passed in.
        {"ThreeByte259", 259, "\u2026", false, true},
        {"ThreeByte260", 260, "\u2026", false, false},
    };
    Tree tree;
    // A root under 180 characters leaves room for the case name and the levels below it. Plain
    // ASCII makes its characters and bytes the same, as MakeFolderOfLength assumes.
    ASSERT_LT(tree.root().size(), 180u) << "the temporary folder's path is too long for this test";
    ASSERT_EQ(tree.root().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-_."),
              std::string::npos)
        << "the temporary folder's path must be plain ASCII for this test";
    std::vector<std::string> targets;
    for (const Case& c : cases) {
        // Each target gets a child, so whether the target was walked shows in whether its child
        // was collected.
        const std::string target = MakeFolderOfLength(tree.path(c.name), c.length, c.fill);
        stdfs::create_directories(target + "child");
        targets.push_back(target);
    }
    // Walking from the root, a target is collected only if every name on the way passes the
    // Windows screen. Its child is collected only if the target's path is also short enough to
    // walk.
    const Folders found = Walk({tree.entry()}, true, {}, kWindowsNameRules);
    const std::set<std::string> foundSet(found.begin(), found.end());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Whether a target is collected depends on its names alone: a path of 260 characters or
        // more is still collected.
        EXPECT_EQ(foundSet.contains(targets[i]), c.collected);
        EXPECT_EQ(foundSet.contains(targets[i] + "child/"), c.collected && c.walked);
        // Passed in directly: kept in any case, walked only when shorter than 260.
        const Folders direct = Walk({targets[i]}, true, {}, kWindowsNameRules);
        // The passed entry always stays first, and a walked target adds its child, giving two
        // entries.
        EXPECT_EQ(direct.front(), targets[i]);
        EXPECT_EQ(direct.size(), c.walked ? 2u : 1u);
    }
}

// On Linux the limits are the system's: a tree deeper than PATH_MAX (4095 bytes) is walked down
// to that limit, and what lies past it is told, not dropped silently.
#ifndef _WIN32
TEST(GetSubDirectories2016Test, PathsPastTheSystemLimitAreToldOnLinux) {
    Tree tree;
    // The names are 200 bytes long, each adding 201 bytes with its separator, until the path
    // passes 4400 bytes.
    const std::string name(200, 'd');
    // Made level by level through descriptors: a path this long cannot be named whole.
    int levels = 0;
    // Each level is made with mkdirat and opened with openat relative to the previous level's
    // descriptor. All descriptors stay open for the removal at the end.
    std::vector<int> descriptors = {::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY)};
    ASSERT_GE(descriptors.back(), 0);
    std::size_t length = tree.root().size() + 1;
    // The finished path exceeds PATH_MAX, which only these relative calls can reach.
    while (length < 4400) {
        ASSERT_EQ(::mkdirat(descriptors.back(), name.c_str(), 0755), 0) << std::strerror(errno);
        descriptors.push_back(::openat(descriptors.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(descriptors.back(), 0);
        length += name.size() + 1;
        ++levels;
    }
    std::vector<std::pair<std::string, LeftOut>> told;
    WalkEvents events;
    events.leftOut = [&](const std::string& path, LeftOut reason) {
        told.emplace_back(path, reason);
    };
    // The walk must stop at the system limit and tell exactly one folder, the first level past it,
    // as kPathTooLong.
    const Folders found = Walk({tree.entry()}, true, events);
    // The deepest folder whose path (with its separator) fits in 4095 bytes is the last one.
    std::string deepest = tree.entry();
    // Adds 201 bytes per level while the result stays within 4095.
    while (deepest.size() + name.size() + 1 <= 4095) {
        deepest += name + "/";
    }
    ASSERT_FALSE(found.empty());
    // The last entry is the deepest level within the limit, and no entry exceeds 4095 bytes.
    EXPECT_EQ(found.back(), deepest);
    for (const std::string& folder : found) {
        EXPECT_LE(folder.size(), 4095u);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, deepest + name + "/");
    EXPECT_EQ(told[0].second, LeftOut::kPathTooLong);

    // The same tree under a smaller limit passed in.
    const NameRules small{CodePage::kUtf8, {tree.entry().size() + 2 * 201, 255, true}};
    // The limit passed in is the root entry plus two 201-byte levels; the told folder is the third
    // level.
    told.clear();
    const Folders limited = Walk({tree.entry()}, true, events, small);
    EXPECT_EQ(limited.size(), 4u);  // the root, then levels 1 to 3; level 3 is not walked
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].second, LeftOut::kPathTooLong);
    EXPECT_EQ(told[0].first, tree.entry() + name + "/" + name + "/" + name + "/");

    // Removed from the bottom up, as the whole path cannot be named.
    for (int level = levels; level > 0; --level) {
        ::unlinkat(descriptors[static_cast<std::size_t>(level) - 1], name.c_str(), AT_REMOVEDIR);
    }
    // Each level was removed through its parent's descriptor (descriptors[level - 1]), deepest
    // first, since a folder must be empty before it can go. Only the descriptors are left to
    // close.
    for (const int descriptor : descriptors) {
        ::close(descriptor);
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// FilesUnder: the files a folder contributes to a batch

TEST(FilesUnderTest, TakesFilesBreadthFirstInNameOrderAsAddAllDoes) {
    // FilesUnder walks breadth-first and takes each folder's files in name order, turning the
    // extension into "*.<extension>". Unlike ListFiles, it leaves out hidden and "~" names and
    // tells them. The folder named folder.wav is neither listed nor told, and y.wave and notes.txt
    // do not match.
    Tree tree;
    tree.folders({"set/b", "set/A/deep"});
    for (const char* name :
         {"set/z.wav", "set/TAKE.WAV", "set/notes.txt", "set/~lock.wav", "set/.hidden.wav",
          "set/b/2.wav", "set/b/1.Wav", "set/A/x.wav", "set/A/deep/y.wav", "set/A/deep/y.wave"}) {
        tree.file(name);
    }
    tree.fifo("set/pipe.wav");
    tree.folders({"set/folder.wav"});
    std::vector<std::string> told;
    FolderFilesEvents events;
    // Told paths are shown relative to the root, followed by the reason's text.
    events.walk.leftOut = [&](const std::string& path, LeftOut reason) {
        told.push_back(path.substr(tree.root().size()) + " " + std::string(LeftOutText(reason)));
    };
    // Expected order: set's own files (TAKE.WAV before z.wav, case ignored), then A before b, then
    // A/deep.
    const std::vector<std::string> files = FilesUnder(tree.path("set"), "wav", events, '/');
    std::vector<std::string> relative;
    for (const std::string& file : files) {
        relative.push_back(file.substr(tree.root().size()));
    }
    EXPECT_EQ(relative,
              (std::vector<std::string>{"/set/TAKE.WAV", "/set/z.wav", "/set/A/x.wav",
                                        "/set/b/1.Wav", "/set/b/2.wav", "/set/A/deep/y.wav"}));
    // Each file left out is told with its reason, in the order the listing meets them.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "/set/pipe.wav not a regular file (a FIFO, socket, device or broken link)",
                        "/set/.hidden.wav a hidden file (its name starts with a dot)",
                        "/set/~lock.wav the name starts with '~' (a temporary file)"}));
    // The extension as typed: ".wav" gives the pattern "*..wav", which finds nothing.
    EXPECT_TRUE(FilesUnder(tree.path("set"), ".wav", {}, '/').empty());
    // "*" takes every file.
    EXPECT_EQ(FilesUnder(tree.path("set/A/deep"), "*", {}, '/').size(), 2u);
}

TEST(FilesUnderTest, AStepThatFailsIsReportedWithItsLineAndTheRestGoesOn) {
    Tree tree;
    tree.folders({"set/gone", "set/kept"});
    tree.file("set/gone/a.wav");
    tree.file("set/kept/b.wav");
    std::vector<int> lines;
    FolderFilesEvents events;
    events.failure = [&](const std::string& description, int line) {
        EXPECT_FALSE(description.empty());
        lines.push_back(line);
    };
    // The folder goes away after the walk, before its files are listed.
    int asked = 0;
    // Never asks to stop; the second poll only marks the moment to remove the folder.
    events.stop = [&] {
        if (++asked == 2) {
            stdfs::remove_all(tree.path("set/gone"));
        }
        return false;
    };
    // Only one file is found, since a.wav went away with its folder.
    const std::vector<std::string> files = FilesUnder(tree.path("set"), "wav", events, '/');
    EXPECT_EQ(files, (std::vector<std::string>{tree.path("set/kept/b.wav")}));
    EXPECT_EQ(lines, (std::vector<int>{120}));
}

// ---------------------------------------------------------------------------------------------
// GetSubDirectories2016: symbolic links

TEST(GetSubDirectories2016Test, LinksAreFollowedAndEveryFolderComesOnce) {
    // Links to folders are followed, even outside the tree, but a link reaching a folder already
    // on the list is told as kLinkLoop and not walked. Broken links, links that loop on each other
    // and links to files are not folders at all and are not told.
    struct Case {
        const char* name;
        std::function<void(const Tree&)> build;
        std::set<std::string> expected;  // relative to "top/"
        std::set<std::string> loops;     // links told as link loops, relative to "top/"
    };
    const std::vector<Case> cases = {
        {"LinkToAFolderOutside",
         [](const Tree& t) {
             // elsewhere lies outside top, so its folders appear under the link's path.
             t.folders({"top/in", "elsewhere/deep"});
             t.link("top/in/link", t.path("elsewhere"));
         },
         {"", "in/", "in/link/", "in/link/deep/"},
         {}},
        {"LoopBackToTheWalkedFolder",
         [](const Tree& t) {
             t.folders({"top/A"});
             // An absolute link back to top, the folder being walked.
             t.link("top/A/back", t.path("top"));
         },
         {"", "A/"},
         {"A/back/"}},
        {"LinkToItsOwnFolder",
         [](const Tree& t) {
             t.folders({"top/A"});
             // A link to "." resolves to top/A itself.
             t.link("top/A/self", ".");
         },
         {"", "A/"},
         {"A/self/"}},
        {"TwoFoldersLinkingEachOther",
         [](const Tree& t) {
             t.folders({"top/A", "top/B"});
             t.link("top/A/toB", "../B");
             t.link("top/B/toA", "../A");
         },
         {"", "A/", "B/"},
         {"A/toB/", "B/toA/"}},
        {"ManyLinksUpTheTree",
         [](const Tree& t) {
             t.folders({"top/A/B"});
             for (const char* name : {"l1", "l2", "l3", "l4"}) {
                 // Eight links, each to top or top/A: all are told as loops and none adds a
                 // folder.
                 t.link(std::string("top/A/B/") + name, "../..");
                 t.link(std::string("top/A/") + name, "..");
             }
         },
         {"", "A/", "A/B/"},
         {"A/l1/", "A/l2/", "A/l3/", "A/l4/", "A/B/l1/", "A/B/l2/", "A/B/l3/", "A/B/l4/"}},
        {"BrokenLink",
         [](const Tree& t) {
             t.folders({"top/real"});
             // A link to nothing, neither walked nor told.
             t.link("top/broken", "missing");
         },
         {"", "real/"},
         {}},
        {"LinksLoopingOnEachOther",
         [](const Tree& t) {
             t.folders({"top/real"});
             // a and b point at each other, so neither resolves to anything.
             t.link("top/a", "b");
             t.link("top/b", "a");
         },
         {"", "real/"},
         {}},
        {"LinkToAFile",
         [](const Tree& t) {
             t.file("top/song.wav");
             // A link to a file is not a folder.
             t.link("top/song", "song.wav");
         },
         {""},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.build(tree);
        std::vector<std::string> expected;
        for (const std::string& relative : c.expected) {
            expected.push_back("top/" + relative);
        }
        std::set<std::string> loops;
        WalkEvents events;
        events.leftOut = [&](const std::string& path, LeftOut reason) {
            // Any other reason fails the case: links may only be left out as loops here.
            EXPECT_EQ(reason, LeftOut::kLinkLoop) << path;
            // Told paths are stored relative to top/ to match `loops`.
            loops.insert(path.substr(tree.folder("top").size()));
        };
        const Folders found = Walk({tree.folder("top")}, true, events);
        // Sorted, as these cases check the set of folders, not their order.
        EXPECT_EQ(Sorted(tree.relative(found)), Sorted(expected));
        EXPECT_TRUE(EveryFolderOnce(found));
        EXPECT_EQ(loops, c.loops) << "every link loop is told";
    }
}

TEST(GetSubDirectories2016Test, AFolderReachedTwiceKeepsTheFirstPathListed) {
    // "alias" and "real" are the same folder: whichever is listed first keeps its path, and inside
    // is reached only through it.
    Tree tree;
    tree.folders({"top/real/inside"});
    tree.link("top/alias", "real");
    // The name listed first in name order.
    const std::string first = ListedSubFolders(tree.path("top")).front();
    EXPECT_EQ(
        tree.relative(Walk({tree.folder("top")})),
        (std::vector<std::string>{"top/", "top/" + first + "/", "top/" + first + "/inside/"}));
}

TEST(GetSubDirectories2016Test, FifosDevicesAndBrokenLinksAreNoFolders) {
    // FIFOs, a link to /dev/null and broken or looping links are not folders. Listing the walked
    // folders then finds only the one regular file, not the FIFOs named x.wav.
    Tree tree;
    tree.folders({"top/music"});
    tree.file("top/music/song.wav");
    tree.fifo("top/x.wav");
    tree.fifo("top/music/x.wav");
    tree.link("top/null", "/dev/null");
    tree.link("top/broken.wav", "missing.wav");
    tree.link("top/loop.wav", "loop.wav");
    const Folders found = Walk({tree.folder("top")});
    EXPECT_EQ(tree.relative(found), (std::vector<std::string>{"top/", "top/music/"}));
    std::vector<std::string> files;
    for (const std::string& folder : found) {
        for (const std::string& name : ListFiles(folder, "*.wav", '/')) {
            files.push_back(name);
        }
    }
    EXPECT_EQ(files, (std::vector<std::string>{"song.wav"}));
}

// ---------------------------------------------------------------------------------------------
// GetSubDirectories2016: events, failures and the two traps

TEST(GetSubDirectories2016Test, YieldsOncePerFolderExaminedSubFolderReadAndFolderAppended) {
    Tree tree;
    tree.folders({"top/A/C", "top/B"});
    tree.file("top/A/file.wav");
    WalkRecorder recorder;
    const Folders found = Walk({tree.folder("top")}, true, recorder.events());
    EXPECT_EQ(found.size(), 4u);
    // Examined: top, A, B, C. Read: A, B (from top), C (from A). Appended: A/C by the second
    // level's final pass, then A, B and A/C by the first level's.
    EXPECT_EQ(recorder.eventPasses, 4 + 3 + (1 + 3));
    EXPECT_TRUE(recorder.reports.empty());
}

// The event passes for a folder with two sub-folders (S1, S2 in the listed order):
//   1 top examined, 2 S1 read, 3 S2 read, 4 S1 examined, 5 S2 examined,
//   6 S1 in the final pass, 7 S2 in the final pass.
TEST(GetSubDirectories2016Test, AFolderThatGoesAwayDuringTheWalkIsLeftOut) {
    struct Case {
        const char* name;
        int pass;  // the event pass at which the first listed sub-folder goes away
        std::vector<int> reportedLines;
    };
    const std::vector<Case> cases = {
        {"WhileItIsRead", 2, {}},
        {"BeforeItIsListed", 4, {}},   // the listing trap drops it silently
        {"InTheFinalPass", 6, {158}},  // the general trap reports it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.folders({"top/S1", "top/S2"});
        // gone and kept come from the listing order, not from the names S1 and S2.
        const std::vector<std::string> listed = ListedSubFolders(tree.path("top"));
        const std::string gone = listed.front();
        const std::string kept = listed.back();
        WalkRecorder recorder;
        recorder.script = [&](int pass) {
            if (pass == c.pass) {
                stdfs::remove_all(tree.path("top/" + gone));
            }
        };
        const Folders found = Walk({tree.folder("top")}, true, recorder.events());
        // Whatever the pass, only the remaining sub-folder is found.
        EXPECT_EQ(tree.relative(found), (std::vector<std::string>{"top/", "top/" + kept + "/"}));
        std::vector<int> lines;
        for (const Report& report : recorder.reports) {
            lines.push_back(report.line);
            EXPECT_FALSE(report.description.empty());
        }
        // Only the final-pass case reports anything.
        EXPECT_EQ(lines, c.reportedLines);
    }
}

TEST(GetSubDirectories2016Test, AnEntryThatCannotBeListedIsRemovedFromTheList) {
    struct Case {
        const char* name;
        std::function<void(const Tree&)> spoil;
    };
    const std::vector<Case> cases = {
        {"Removed", [](const Tree& t) { stdfs::remove_all(t.path("X")); }},
        {"ReplacedByAFile",
         [](const Tree& t) {
             stdfs::remove_all(t.path("X"));
             t.file("X");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.folders({"X/x1", "Y/y1"});
        // X leaves the list with nothing reported, whether it is removed or replaced by a file,
        // and Y is walked as usual.
        WalkRecorder recorder;
        // Pass 1: X has been examined and is about to be listed.
        recorder.script = [&](int pass) {
            if (pass == 1) {
                c.spoil(tree);
            }
        };
        // Both entries are passed, and X is spoiled at the first pass.
        const Folders found = Walk({tree.folder("X"), tree.folder("Y")}, true, recorder.events());
        EXPECT_EQ(tree.relative(found), (std::vector<std::string>{"Y/", "Y/y1/"}));
        EXPECT_TRUE(recorder.reports.empty());
    }
}

// The window's event processing can fail too (it runs arbitrary handlers). Where the general trap
// is in force that is reported and the walk goes on with the next step; under the listing trap
// it ends the listing of that folder, and only 70 and 76 remove the folder.
TEST(GetSubDirectories2016Test, FailuresWhileProcessingEventsFollowTheTraps) {
    struct Case {
        const char* name;
        int pass;  // 1 X examined, 2 x1 read, 3 x1 examined, 4 x1 in the final pass
        int number;
        std::vector<std::string> expected;
        std::vector<int> reportedLines;
    };
    const std::vector<Case> cases = {
        {"GeneralTrapWhenExamining", 1, kInvalidArgument, {"X/", "X/x1/"}, {114}},
        {"ListingTrapOtherNumber", 2, kInvalidArgument, {"X/"}, {}},
        {"ListingTrapPermissionDenied", 2, kPermissionDenied, {}, {}},
        {"ListingTrapPathNotFound", 2, kPathNotFound, {}, {}},
        {"GeneralTrapInTheFinalPass", 4, kInvalidArgument, {"X/", "X/x1/"}, {156}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.folders({"X/x1"});
        WalkRecorder recorder;
        recorder.script = [&](int pass) {
            if (pass == c.pass) {
                // A Failure with the case's number and a fixed description, which every report
                // must carry.
                throw Failure(c.number, "the handler failed");
            }
        };
        const Folders found = Walk({tree.folder("X")}, true, recorder.events());
        EXPECT_EQ(tree.relative(found), c.expected);
        std::vector<int> lines;
        for (const Report& report : recorder.reports) {
            lines.push_back(report.line);
            EXPECT_EQ(report.description, "the handler failed");
        }
        EXPECT_EQ(lines, c.reportedLines);
    }
}

// ---------------------------------------------------------------------------------------------
// Permissions (as a user whom they bind)

TEST(UnprivilegedTest, TheWalkLeavesOutFoldersItCannotList) {
    Tree tree;
    // top/locked is left out of a walk from top. Passed in directly, it is removed from the list
    // rather than kept. top/open is walked normally both times.
    tree.folders({"top/open/child", "top/locked/inner"});
    ::chmod(tree.root().c_str(), 0755);
    // The root is made 0755 first so the unprivileged user can search it; the lock is undone when
    // `locked` goes out of scope.
    const LockedFolder locked(tree.path("top/locked"));
    // The body runs in the child as the unprivileged user, and its lines come back in `run`.
    const UnprivilegedRun run = RunUnprivileged(tree.root(), locked.path(), [&] {
        std::vector<std::string> lines = tree.relative(Walk({tree.folder("top")}));
        lines.push_back("--");
        for (const std::string& line :
             tree.relative(Walk({tree.folder("top/locked"), tree.folder("top/open")}))) {
            lines.push_back(line);
        }
        return lines;
    });
    // Skipped rather than failed when no user bound by permissions is available.
    if (!run.skipReason.empty()) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(run.lines, (std::vector<std::string>{"top/", "top/open/", "top/open/child/", "--",
                                                   "top/open/", "top/open/child/"}));
}

// What the walk and the listing cannot read is told with its reason, never left out silently.
TEST(UnprivilegedTest, FilesUnderTellsUnlistableFoldersAndUnreadableFiles) {
    Tree tree;
    // The locked folder is told as unlistable and the mode-0 file as unopenable, each with its
    // reason, before the readable file is listed.
    tree.folders({"top/open", "top/locked/inner"});
    tree.file("top/open/readable.wav");
    tree.file("top/open/unreadable.wav");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("top/open/readable.wav").c_str(), 0644);
    ::chmod(tree.path("top/open/unreadable.wav").c_str(), 0);
    const LockedFolder locked(tree.path("top/locked"));
    const UnprivilegedRun run = RunUnprivileged(tree.root(), locked.path(), [&] {
        std::vector<std::string> lines;
        FolderFilesEvents events;
        events.walk.leftOut = [&](const std::string& path, LeftOut reason) {
            lines.push_back(path.substr(tree.root().size()) + " " +
                            std::string(LeftOutText(reason)));
        };
        // Told lines are added as they are told, and file paths after the call returns, so the
        // expected order is the order of telling, then of finding.
        for (const std::string& path : FilesUnder(tree.path("top"), "wav", events, '/')) {
            lines.push_back(path.substr(tree.root().size()));
        }
        return lines;
    });
    if (!run.skipReason.empty()) {
        GTEST_SKIP() << run.skipReason;
    }
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             "/top/locked/ the folder cannot be listed",
                             "/top/open/unreadable.wav the file cannot be opened for reading",
                             "/top/open/readable.wav",
                         }));
}

// Each probe turns its result into text in the child: a bool as "1" or "0", a Failure as its
// number, attributes as their sum. IsExistingFile and ListFiles need read permission on the file.
// The read-only bit shows whether the current user may write.
TEST(UnprivilegedTest, FileTestsHonourPermissions) {
    Tree tree;
    tree.folders({"open", "readonly", "locked"});
    tree.file("open/readable.wav");
    tree.file("open/unreadable.wav");
    tree.file("open/readonly.wav");
    tree.file("locked/inside.wav");
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("open/unreadable.wav").c_str(), 0);
    ::chmod(tree.path("open/readonly.wav").c_str(), 0444);
    ::chmod(tree.path("readonly").c_str(), 0555);
    const LockedFolder locked(tree.path("locked"));
    struct Case {
        const char* name;
        std::function<std::string()> probe;
        std::string expected;
    };
    // Returns "no failure" or the Failure's number.
    const auto number = [](const std::function<void()>& action) {
        try {
            action();
            return std::string("no failure");
        } catch (const Failure& failure) {
            return std::to_string(failure.number());
        }
    };
    const std::vector<Case> cases = {
        {"ReadableFileExists",
         [&] { return std::to_string(IsExistingFile(tree.path("open/readable.wav"))); }, "1"},
        {"UnreadableFileDoesNot",
         [&] { return std::to_string(IsExistingFile(tree.path("open/unreadable.wav"))); }, "0"},
        {"FileInLockedFolderDoesNot",
         [&] { return std::to_string(IsExistingFile(tree.path("locked/inside.wav"))); }, "0"},
        {"UnreadableFileIsNotListed",
         [&] {
             std::string names;
             // Sorted, so only which files are listed is checked.
             for (const std::string& name : Sorted(ListFiles(tree.path("open"), "*.wav", '/'))) {
                 names += name + ";";
             }
             return names;
         },
         "readable.wav;readonly.wav;"},
        {"ListingALockedFolderFails",
         [&] { return number([&] { ListFiles(tree.path("locked"), "*.wav", '/'); }); },
         std::to_string(kPermissionDenied)},
        {"FileInLockedFolderIsABadName",
         [&] { return std::to_string(IsBadFileName(tree.path("locked/inside.wav"))); }, "1"},
        {"ReadOnlyFile",
         [&] { return std::to_string(GetAttributes(tree.path("open/readonly.wav"))); },
         std::to_string(kAttributeArchive | kAttributeReadOnly)},
        {"ReadOnlyFolder", [&] { return std::to_string(GetAttributes(tree.folder("readonly"))); },
         std::to_string(kAttributeDirectory | kAttributeReadOnly)},
        {"WritableFile",
         [&] { return std::to_string(GetAttributes(tree.path("open/readable.wav"))); },
         std::to_string(kAttributeArchive)},
    };
    ::chmod(tree.path("open/readable.wav").c_str(), 0666);  // writable for "nobody" too
    // readable.wav was made 0666 just above, after the cases were built but before this run. The
    // probes run only now, inside the child, so WritableFile sees the archive bit alone.
    const UnprivilegedRun run = RunUnprivileged(tree.root(), locked.path(), [&] {
        std::vector<std::string> lines;
        for (const Case& c : cases) {
            lines.push_back(c.probe());
        }
        return lines;
    });
    if (!run.skipReason.empty()) {
        GTEST_SKIP() << run.skipReason;
    }
    // One line per probe, in the order of the cases.
    ASSERT_EQ(run.lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(run.lines[i], cases[i].expected);
    }
}

#endif  // _WIN32

}  // namespace
}  // namespace tessaloom
