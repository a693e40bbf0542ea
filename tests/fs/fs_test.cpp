// Tests of the path and file helpers. The text helpers run the Windows forms ("\") and the native
// Linux forms ("/") through the same tables; the file-system helpers work on real files, folders
// and links in a temporary folder, and the desktop lookup on real user-dirs.dirs files under a
// temporary configuration folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "fs/failure.h"
#include "fs/path_helpers.h"
#include "fs/process_signals.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif

using testing::StatusOfChild;
using testing::TempFolder;

// Sets or clears an environment variable and restores its earlier value at the end of the scope.
class ScopedEnvironment {
  public:
    // The constructor records the variable's value only when it is set. An unset variable leaves
    // saved_ as nullopt, so the destructor clears it again instead of leaving it set to an empty
    // text.
    explicit ScopedEnvironment(std::string name) : name_(std::move(name)) {
        if (const char* value = std::getenv(name_.c_str())) {
            saved_ = value;
        }
    }
    // Apply(saved_) either puts back the value recorded at construction or clears the variable, so
    // a test changing HOME or XDG_CONFIG_HOME does not leak the change into later tests.
    ~ScopedEnvironment() { Apply(saved_); }
    // Copying is removed because each copy's destructor would restore the variable, and a copy
    // that outlives the original could undo a later Apply.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // nullopt clears the variable.
    void Apply(const std::optional<std::string>& value) const {
#ifdef _WIN32
        // _putenv_s with an empty value removes the variable, which is how nullopt clears it here.
        // An optional holding an empty string therefore also clears it on this system.
        _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value) {
            // The last argument of 1 replaces any existing value instead of keeping it.
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
#endif
    }

  private:
    std::string name_;
    // nullopt means the variable was unset when the object was made.
    std::optional<std::string> saved_;
};

// Changes the current folder and returns to the earlier one at the end of the scope.
class ScopedCurrentFolder {
  public:
    // saved_ is filled from the member initializer before the body changes folder, so it holds the
    // earlier folder. A missing `folder` makes current_path throw, and the object is then never
    // made.
    explicit ScopedCurrentFolder(const stdfs::path& folder) : saved_(stdfs::current_path()) {
        stdfs::current_path(folder);
    }
    ~ScopedCurrentFolder() {
        std::error_code ignored;
        // The error_code form keeps a failed return from throwing out of a destructor, which would
        // end the test program.
        stdfs::current_path(saved_, ignored);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  private:
    stdfs::path saved_;
};

// Missing parent folders are made first, so a caller can write a file deep inside a fresh folder.
void WriteFile(const stdfs::path& path, const std::string& content) {
    stdfs::create_directories(path.parent_path());
    // Binary mode writes the text byte for byte; without it the "\r\n" of the WindowsLineEndings
    // case could be changed on Windows.
    std::ofstream file(path, std::ios::binary);
    file << content;
    // A failed ASSERT here returns only from this helper, not from the calling test, which goes on
    // with the file missing.
    ASSERT_TRUE(file.good()) << path;
}

// Replaces every "{key}" in `text` by its value.
std::string Expand(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& values) {
    // Placeholders are handled key by key in the order given, and each key may occur any number of
    // times.
    for (const auto& [key, value] : values) {
        const std::string placeholder = "{" + key + "}";
        // The next search starts after the inserted value, so a value that itself holds the
        // placeholder is not expanded again. For example, "{root}/a" with root "/tmp/x" is
        // replaced at 0, and the search resumes at 6, past "/tmp/x".
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size())) {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// GetFileName

struct FileNameCase {
    // Shown by SCOPED_TRACE so a failing row can be told apart.
    const char* name;
    std::string path;
    // The only character taken as a separator; the other slash counts as part of a name.
    char separator;
    std::string expected;
};

// In the table, the result is everything after the last `separator`. A path ending in the
// separator gives an empty name, and a path without one is returned whole, as in "C:/a/b.wav"
// under '\\'.
TEST(GetFileNameTest, ReturnsTheTextAfterTheLastSeparator) {
    const std::vector<FileNameCase> cases = {
        {"WindowsFileInFolder", R"(C:\a\b.wav)", '\\', "b.wav"},
        {"WindowsNameOnly", "b.wav", '\\', "b.wav"},
        {"WindowsEndsWithSeparator", R"(C:\a\)", '\\', ""},
        {"WindowsOnlySeparator", R"(\)", '\\', ""},
        {"WindowsNetworkPath", R"(\\server\share\x.wav)", '\\', "x.wav"},
        {"WindowsSlashIsNoSeparator", "C:/a/b.wav", '\\', "C:/a/b.wav"},
        {"WindowsDoubledSeparator", R"(C:\a\\b.wav)", '\\', "b.wav"},
        {"Empty", "", '\\', ""},
        {"PosixFileInFolder", "/home/user/b.wav", '/', "b.wav"},
        {"PosixNameOnly", "b.wav", '/', "b.wav"},
        {"PosixEndsWithSeparator", "/home/user/", '/', ""},
        {"PosixRoot", "/", '/', ""},
        {"PosixBackslashIsPartOfName", R"(/tmp/a\b.wav)", '/', R"(a\b.wav)"},
        {"PosixDoubledSeparator", "/a//b.wav", '/', "b.wav"},
        {"PosixRelative", "music/mix 1.wav", '/', "mix 1.wav"},
    };
    for (const FileNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs independently under its own trace, so one wrong row does not hide the
        // rest.
        EXPECT_EQ(GetFileName(c.path, c.separator), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// RemoveDoubleBackslashes

struct DoubleSeparatorCase {
    const char* name;
    std::string path;
    char separator;
    std::string expected;
};

// The cases fix a single pass over separator pairs: two inside become one, three become two, and
// four become two, because each pair is collapsed once and the result is not scanned again.
// Leading runs differ by separator, as the two inner comments state.
TEST(RemoveDoubleBackslashesTest, CollapsesSeparatorPairsInOnePass) {
    const std::vector<DoubleSeparatorCase> cases = {
        // Windows forms: a leading run of separators becomes exactly two (a network path).
        {"WindowsEmpty", "", '\\', ""},
        {"WindowsNoSeparator", "a.wav", '\\', "a.wav"},
        {"WindowsAlreadyTidy", R"(C:\Music\a.wav)", '\\', R"(C:\Music\a.wav)"},
        {"WindowsDoubledInside", R"(C:\\Music\\a.wav)", '\\', R"(C:\Music\a.wav)"},
        {"WindowsDriveRootWithAppendedSeparator", R"(C:\\)", '\\', R"(C:\)"},
        {"WindowsThreeInsideBecomeTwo", R"(C:\\\x)", '\\', R"(C:\\x)"},
        {"WindowsFourInsideBecomeTwo", R"(a\\\\b)", '\\', R"(a\\b)"},
        {"WindowsTrailingPair", R"(C:\a\\)", '\\', R"(C:\a\)"},
        {"WindowsSingleSeparator", R"(\)", '\\', R"(\\)"},
        {"WindowsTwoSeparators", R"(\\)", '\\', R"(\\)"},
        {"WindowsThreeSeparators", R"(\\\)", '\\', R"(\\)"},
        {"WindowsNetworkPathUnchanged", R"(\\server\share\a.wav)", '\\', R"(\\server\share\a.wav)"},
        {"WindowsFourLeadingTwoInside", R"(\\\\srv\\x)", '\\', R"(\\srv\x)"},
        {"WindowsOneLeadingGainsASecond", R"(\data\a.wav)", '\\', R"(\\data\a.wav)"},
        {"WindowsThreeLeadingThreeInside", R"(\\\a\\\b)", '\\', R"(\\a\\b)"},
        {"WindowsSlashesUntouched", "C://a", '\\', "C://a"},
        // Native forms: a leading run of separators becomes exactly one.
        {"PosixEmpty", "", '/', ""},
        {"PosixAlreadyTidy", "/home/user/a.wav", '/', "/home/user/a.wav"},
        {"PosixRoot", "/", '/', "/"},
        {"PosixDoubledRoot", "//", '/', "/"},
        {"PosixLeadingRunAndPairInside", "//srv//x", '/', "/srv/x"},
        {"PosixFourLeading", "////x", '/', "/x"},
        {"PosixDoubledInside", "/a//b", '/', "/a/b"},
        {"PosixThreeInsideBecomeTwo", "/a///b", '/', "/a//b"},
        {"PosixRelative", "a//b", '/', "a/b"},
        {"PosixFolderWithAppendedSeparator", "/music//", '/', "/music/"},
        {"PosixBackslashesUntouched", R"(/a\\b)", '/', R"(/a\\b)"},
    };
    // Each row is checked on the text alone; no file or folder is touched.
    for (const DoubleSeparatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoveDoubleBackslashes(c.path, c.separator), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// FileExists and FolderExists

struct ExistenceCase {
    const char* name;
    // These are expanded by Expand before the check.
    std::string path;  // "{root}" stands for the temporary folder; relative paths start there
    // The expected results of FileExists and FolderExists for this path.
    bool fileExists;
    bool folderExists;
};

// The fixture holds files, one empty folder, a file in a subfolder and, off Windows, links to a
// file, to a folder and to nothing. The same path then goes through both FileExists and
// FolderExists.
TEST(ExistenceTest, FileExistsAndFolderExistOnRealFiles) {
    TempFolder temp;
    const stdfs::path& root = temp.path();
    WriteFile(root / "a.wav", "RIFF");
    WriteFile(root / "notes.txt", "text");
    WriteFile(root / ".hidden.cfg", "x");
    // The name repeats "ab" so that "*abd.raw" first tries the "ab" at the start, fails on the
    // 'c', and must retry from the second "ab".
    WriteFile(root / "abcabd.raw", "x");
    WriteFile(root / "music" / "inner.wav", "RIFF");
    // This folder holds nothing and matches only "*.dir", showing that a pattern which fits only
    // folders counts as no file.
    stdfs::create_directory(root / "folder.dir");
#ifndef _WIN32
    // These links come from the std::filesystem link functions, which are left out on Windows
    // along with their cases.
    stdfs::create_symlink(root / "a.wav", root / "file-link.lnk");
    stdfs::create_directory_symlink(root / "music", root / "folder-link.sym");
    // The target is never made, so this link stays broken.
    stdfs::create_symlink(root / "missing.wav", root / "broken-link.dangling");
#endif

    // In the table, a real folder passes FileExists too, but a pattern counts only files, and
    // never passes FolderExists. Wildcards work only in the last part of the path and match
    // without regard to case. Links are followed, so a broken link is neither file nor folder.
    const std::vector<ExistenceCase> cases = {
        {"EmptyText", "", false, false},
        {"ExistingFile", "{root}/a.wav", true, false},
        {"MissingFile", "{root}/missing.wav", false, false},
        {"FileInMissingFolder", "{root}/nofolder/a.wav", false, false},
        {"FileInSubfolder", "{root}/music/inner.wav", true, false},
        {"ExistingFolder", "{root}/music", true, true},
        {"FolderWithTrailingSeparator", "{root}/music/", true, true},
        {"FileWithTrailingSeparator", "{root}/a.wav/", false, false},
        {"PathThroughAFile", "{root}/a.wav/x", false, false},
        {"RelativeFile", "a.wav", true, false},
        {"RelativeFolder", "music", true, true},
        {"StarMatchesFile", "{root}/*.wav", true, false},
        {"QuestionMarkMatchesFile", "{root}/?.wav", true, false},
        {"QuestionMarkNeedsOneCharacter", "{root}/a.wav?", false, false},
        {"StarMatchesEmptyRun", "{root}/a.wav*", true, false},
        {"StarAlone", "{root}/*", true, false},
        {"PatternNeedsBacktracking", "{root}/*abd.raw", true, false},
        {"PatternWithSeveralWildcards", "{root}/a*c*d.r?w", true, false},
        {"PatternMatchesHiddenFile", "{root}/.h*", true, false},
        {"PatternMatchesOnlyFolders", "{root}/*.dir", false, false},
        {"PatternMatchesFolderByPrefix", "{root}/mus*", false, false},
        {"QuestionMarkMatchesOnlyFolder", "{root}/musi?", false, false},
        {"PatternMatchesNothing", "{root}/*.mp3", false, false},
        {"PatternMatchesPartOfNameOnly", "{root}/a.w", false, false},
        {"PatternMatchesWithoutRegardToCase", "{root}/*.WAV", true, false},
        {"QuestionMarkPatternWithoutRegardToCase", "{root}/?.WAV", true, false},
        {"PatternInSubfolder", "{root}/music/*.wav", true, false},
        {"PatternInMissingFolder", "{root}/nofolder/*.wav", false, false},
        {"WildcardInFolderPartIsLiteral", "{root}/mus*/inner.wav", false, false},
        {"RelativePattern", "*.txt", true, false},
        {"RelativePatternMatchesOnlyFolders", "*.dir", false, false},
#ifndef _WIN32
        {"LinkToFile", "{root}/file-link.lnk", true, false},
        {"PatternMatchesLinkToFile", "{root}/*.lnk", true, false},
        {"LinkToFolder", "{root}/folder-link.sym", true, true},
        {"PatternMatchesLinkToFolder", "{root}/*.sym", false, false},
        {"BrokenLink", "{root}/broken-link.dangling", false, false},
        {"PatternMatchesBrokenLink", "{root}/*.dangling", false, false},
#endif
    };

    // The relative cases are resolved against the temporary folder. Because inRoot is declared
    // after temp, it is destroyed first, so the test leaves that folder before temp is destroyed.
    ScopedCurrentFolder inRoot(root);
    for (const ExistenceCase& c : cases) {
        // temp.path() is the same root as above; each "{root}" is replaced by it.
        const std::string path = Expand(c.path, {{"root", temp.path().string()}});
        SCOPED_TRACE(std::string(c.name) + ": " + path);
        EXPECT_EQ(FileExists(path), c.fileExists);
        EXPECT_EQ(FolderExists(path), c.folderExists);
    }
}

// ---------------------------------------------------------------------------------------------
// GetSpecialFolder and GetDesktopFolder

struct DesktopCase {
    // The name is also the case's own folder under the temporary folder, so each row gets fresh
    // "home" and "cfg" folders as long as names differ.
    const char* name;
    // Placeholders: "{home}" and "{cfg}" stand for two existing folders of the case.
    std::optional<std::string> home;        // HOME; nullopt clears it
    std::optional<std::string> configHome;  // XDG_CONFIG_HOME; nullopt clears it
    // Expanded with the same placeholders as the paths.
    std::string userDirsFolder;             // where user-dirs.dirs is written; empty: no file
    std::string userDirs;                   // the file's content
    std::optional<std::string> desktop;     // the expected folder; nullopt: the lookup fails
};

TEST(DesktopFolderTest, FindsTheDesktopLikeTheDesktopEnvironment) {
    TempFolder temp;
    // Both variables are restored at the end of the test, whatever the cases set them to.
    ScopedEnvironment homeVariable("HOME");
    ScopedEnvironment configVariable("XDG_CONFIG_HOME");
    // An absolute folder outside the case's home, not made until the check below creates it.
    const std::string elsewhere = temp.path().string() + "/elsewhere/desk";
    // The buffer must hold the path, a '\0' and at least one pad character, so the longest path is
    // two shorter than the buffer. With a 10-character buffer, this is "/" plus 7 'd's, 8
    // characters long.
    const std::string longestPath = "/" + std::string(kSpecialFolderBufferChars - 3, 'd');
    // One character more than fits, which the PathTooLong row expects to fail.
    const std::string tooLongPath = longestPath + "d";
    // A file with header comments and several entries, of which only the desktop line counts.
    const std::string writtenByTool =
        "# This file is written by xdg-user-dirs-update\n"
        "# If you want to change or add directories, just edit the line you're\n"
        "# interested in. All local changes will be retained on the next run.\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Music\"\n";

    // Read together, the rows show how the lookup works. Only an absolute path or one starting
    // with "$HOME/" is taken, and the last matching line wins. Quotes, indentation, "\r" and
    // escapes are handled, and one trailing separator is dropped. Without a usable entry,
    // "$HOME/Desktop" is used; without HOME, only an absolute entry still works.
    const std::vector<DesktopCase> cases = {
        {"NoUserDirsFile", "{home}", "{cfg}", "", "", "{home}/Desktop"},
        {"HomeRelativeEntry", "{home}", "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "{home}/Schreibtisch"},
        {"AbsoluteEntry", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"" + elsewhere + "\"\n",
         elsewhere},
        {"FileAsTheToolWritesIt", "{home}", "{cfg}", "{cfg}", writtenByTool, "{home}/Bureau"},
        {"OtherEntriesOnly", "{home}", "{cfg}", "{cfg}",
         "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "{home}/Desktop"},
        {"CommentedEntryIgnored", "{home}", "{cfg}", "{cfg}",
         "# XDG_DESKTOP_DIR=\"$HOME/Old\"\n#XDG_DESKTOP_DIR=\"$HOME/Older\"\n", "{home}/Desktop"},
        {"LastEntryWins", "{home}", "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"$HOME/First\"\nXDG_DESKTOP_DIR=\"$HOME/Second\"\n", "{home}/Second"},
        {"TrailingSeparatorDropped", "{home}", "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"$HOME/Desk/\"\n", "{home}/Desk"},
        {"HomeItself", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "{home}"},
        {"UnquotedEntry", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=$HOME/Plain\n",
         "{home}/Plain"},
        {"IndentedEntry", "{home}", "{cfg}", "{cfg}", "  XDG_DESKTOP_DIR=\"$HOME/Indented\"\n",
         "{home}/Indented"},
        {"EscapedCharacters", "{home}", "{cfg}", "{cfg}",
         R"(XDG_DESKTOP_DIR="$HOME/My \"Desk\" \$1")"
         "\n",
         "{home}/My \"Desk\" $1"},
        {"WindowsLineEndings", "{home}", "{cfg}", "{cfg}",
         "XDG_MUSIC_DIR=\"$HOME/Music\"\r\nXDG_DESKTOP_DIR=\"$HOME/Crlf\"\r\n", "{home}/Crlf"},
        {"NoFinalLineBreak", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"$HOME/Last\"",
         "{home}/Last"},
        {"RelativeEntryIgnored", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"Desk\"\n",
         "{home}/Desktop"},
        {"OtherVariableIgnored", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"$HOMEWORK/Desk\"\n",
         "{home}/Desktop"},
        {"HomeWithTrailingSeparator", "{home}/", "{cfg}", "", "", "{home}/Desktop"},
        {"ConfigHomeUnsetReadsDotConfig", "{home}", std::nullopt, "{home}/.config",
         "XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n", "{home}/FromDotConfig"},
        {"RelativeConfigHomeIgnored", "{home}", "relative/config", "{home}/.config",
         "XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n", "{home}/FromDotConfig"},
        {"ConfigHomeWinsOverDotConfig", "{home}", "{cfg}", "{home}/.config",
         "XDG_DESKTOP_DIR=\"$HOME/FromDotConfig\"\n", "{home}/Desktop"},
        {"HomeUnsetAbsoluteEntry", std::nullopt, "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"" + elsewhere + "\"\n", elsewhere},
        {"HomeUnsetNoUserDirsFile", std::nullopt, "{cfg}", "", "", std::nullopt},
        {"HomeUnsetHomeRelativeEntry", std::nullopt, "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", std::nullopt},
        {"HomeAndConfigHomeUnset", std::nullopt, std::nullopt, "", "", std::nullopt},
        {"HomeEmpty", "", "{cfg}", "", "", std::nullopt},
        {"LongestPathThatFits", "{home}", "{cfg}", "{cfg}",
         "XDG_DESKTOP_DIR=\"" + longestPath + "\"\n", longestPath},
        {"PathTooLong", "{home}", "{cfg}", "{cfg}", "XDG_DESKTOP_DIR=\"" + tooLongPath + "\"\n",
         std::nullopt},
    };

    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case works in its own folder, so files written by one case cannot be read by the
        // next.
        const stdfs::path caseFolder = temp.path() / c.name;
        const std::vector<std::pair<std::string, std::string>> folders = {
            {"home", (caseFolder / "home").string()}, {"cfg", (caseFolder / "cfg").string()}};
        // Both folders are made even where the row does not use them, so "{home}" and "{cfg}"
        // always name existing folders.
        stdfs::create_directories(caseFolder / "home");
        stdfs::create_directories(caseFolder / "cfg");
        // An empty folder means no user-dirs.dirs exists for this case.
        if (!c.userDirsFolder.empty()) {
            WriteFile(stdfs::path(Expand(c.userDirsFolder, folders)) / "user-dirs.dirs",
                      c.userDirs);
        }
        // The variables are set after the files, right before the lookup, and a nullopt row clears
        // them.
        homeVariable.Apply(c.home ? std::optional(Expand(*c.home, folders)) : std::nullopt);
        configVariable.Apply(c.configHome ? std::optional(Expand(*c.configHome, folders))
                                          : std::nullopt);

        // Success gives a text exactly kSpecialFolderBufferChars long: the path, a '\0', then
        // spaces up to the end. Failure gives an empty text.
        const std::string buffer = GetSpecialFolder(kDesktopFolderId);
        if (c.desktop) {
            const std::string desktop = Expand(*c.desktop, folders);
            // An ASSERT in the test body ends the whole test, so the later cases are skipped when
            // the size is wrong.
            ASSERT_EQ(buffer.size(), kSpecialFolderBufferChars);
            EXPECT_EQ(buffer.substr(0, desktop.size()), desktop);
            EXPECT_EQ(buffer[desktop.size()], '\0');
            // Searching from one past the '\0', only spaces may follow. For LongestPathThatFits,
            // that is exactly one space.
            EXPECT_EQ(buffer.find_first_not_of(' ', desktop.size() + 1), std::string::npos);
            // The desktop folder once it exists (a path too long for a name cannot be made:
            // the home folder stands for it).
            std::error_code made;
            // The error_code form lets creation fail without throwing, as it does for the long
            // paths, whose single name is too long for the file system.
            stdfs::create_directories(desktop, made);
            const std::string expected =
                stdfs::is_directory(desktop, made) ? desktop : (caseFolder / "home").string();
            // The separator passed in is the one appended, whatever separators the path itself
            // holds.
            for (const char separator : {'/', '\\'}) {
                const std::string folder = GetDesktopFolder(separator);
                EXPECT_EQ(folder, expected + separator);
                // Unlike the buffer, the result holds no '\0' padding.
                EXPECT_EQ(folder.find('\0'), std::string::npos);
            }
            // Called without an argument, the native separator kSeparator is appended.
            EXPECT_EQ(GetDesktopFolder(), expected + kSeparator);
        } else {
            // A failed lookup gives an empty text, not a padded buffer.
            EXPECT_EQ(buffer, "");
            try {
                // Here GetDesktopFolder must throw a Failure; a returned value is itself a failure
                // of the test.
                const std::string folder = GetDesktopFolder();
                ADD_FAILURE() << "no failure; the result was " << folder;
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.number(), kInvalidArgument);
                // The description must be the standard one for the number.
                EXPECT_EQ(failure.description(), DescriptionOf(kInvalidArgument));
            }
        }
    }
}

// Not every system makes the desktop folder: where it is missing, the default output folder is
// the home folder, which exists; with neither, the lookup fails with 5.
TEST(DesktopFolderTest, HomeFolderStandsForAMissingDesktop) {
    TempFolder temp;
    ScopedEnvironment homeVariable("HOME");
    ScopedEnvironment configVariable("XDG_CONFIG_HOME");
    const std::string home = (temp.path() / "home").string();
    stdfs::create_directories(home);
    homeVariable.Apply(home);
    // The configuration folder is never made, so no user-dirs.dirs is read and the desktop
    // defaults to "$HOME/Desktop".
    configVariable.Apply((temp.path() / "config").string());

    // "Desktop" does not exist yet, so the home folder is the answer.
    EXPECT_EQ(GetDesktopFolder('/'), home + "/");
    stdfs::create_directory(home + "/Desktop");
    // Once the folder exists, it wins over the home folder.
    EXPECT_EQ(GetDesktopFolder('/'), home + "/Desktop/");
    stdfs::remove(home + "/Desktop");
    // A HOME with a trailing separator still gives a single separator at the end, not two.
    homeVariable.Apply(home + "/");
    EXPECT_EQ(GetDesktopFolder('/'), home + "/");
    // With HOME as the root, the answer is "/" alone, not "//".
    homeVariable.Apply(std::string("/"));
    EXPECT_EQ(GetDesktopFolder('/'), "/");
    // Neither this home nor its Desktop exists, so nothing can stand in and the lookup must throw.
    homeVariable.Apply((temp.path() / "no-such-home").string());
    try {
        const std::string folder = GetDesktopFolder();
        ADD_FAILURE() << "no failure; the result was " << folder;
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), kInvalidArgument);
    }
}

// Only kDesktopFolderId gives a filled buffer; every other number, negative ones included, gives
// an empty text.
TEST(SpecialFolderTest, OnlyTheDesktopIsKnown) {
    TempFolder temp;
    ScopedEnvironment homeVariable("HOME");
    ScopedEnvironment configVariable("XDG_CONFIG_HOME");
    // HOME and XDG_CONFIG_HOME point at an existing folder, so the desktop row can succeed. The
    // buffer does not need the desktop folder to exist.
    homeVariable.Apply(temp.path().string());
    configVariable.Apply(temp.path().string());

    struct IdCase {
        const char* name;
        int folderId;
        bool known;
    };
    const std::vector<IdCase> cases = {
        {"Desktop", kDesktopFolderId, true}, {"Programs", 2, false},  {"Personal", 5, false},
        {"DesktopDirectory", 16, false},     {"Negative", -1, false},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string buffer = GetSpecialFolder(c.folderId);
        // 0u keeps both sides of the comparison unsigned.
        EXPECT_EQ(buffer.size(), c.known ? kSpecialFolderBufferChars : 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// WindowsDeviceName (Windows' rule, answered on every system)

struct DeviceNameCase {
    std::string path;
    std::string expected;
};

// The first block expects the reserved name in upper case, taken from the last part of the path.
// The name may sit before the first dot, trailing spaces, a colon, or after a drive prefix. A
// "\\.\" or "//./" start gives "\\.\". The second block expects an empty text: other names, a
// device name as a folder, the "\\?\" prefix and a network share.
TEST(WindowsDeviceNameTest, FindsReservedNamesAndTheDeviceNamespace) {
    const std::vector<DeviceNameCase> cases = {
        {"CON", "CON"},
        {"con", "CON"},
        {"Con.wav", "CON"},
        {"con.tar.gz", "CON"},
        {R"(C:\music\nul.wav)", "NUL"},
        {"sub/Aux.txt", "AUX"},
        {"prn", "PRN"},
        {"COM1", "COM1"},
        {"com9.WAV", "COM9"},
        {"LPT1", "LPT1"},
        {R"(x\lpt9.wav)", "LPT9"},
        {"COM\xC2\xB9.wav", "COM\xC2\xB9"},
        {"CON .wav", "CON"},
        {"nul:", "NUL"},
        {"C:CON", "CON"},
        {"conin$", "CONIN$"},
        {"CONOUT$", "CONOUT$"},
        {R"(\\.\pipe\tessaloom)", R"(\\.\)"},
        {"//./COM1", R"(\\.\)"},
        {R"(\\.\C:\a.wav)", R"(\\.\)"},
        // Files: other names, names that only start or end like a device, the verbatim prefix.
        {"", ""},
        {"a.wav", ""},
        {"CONSOLE.wav", ""},
        {"ICON.wav", ""},
        {"COM0", ""},
        {"COM10", ""},
        {"LPT", ""},
        {"nul-take.wav", ""},
        {R"(CON\a.wav)", ""},
        {"music/con/a.wav", ""},
        {R"(\\?\C:\music\con.wav)", ""},
        {R"(\\server\share\a.wav)", ""},
        {".con", ""},
    };
    for (const DeviceNameCase& c : cases) {
        SCOPED_TRACE(c.path);
        // WindowsDeviceName takes no separator, so both slash kinds are tried in one table.
        EXPECT_EQ(WindowsDeviceName(c.path), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// WithoutTrailingSeparators

TEST(WithoutTrailingSeparatorsTest, DropsTrailingSeparatorsAndKeepsRoots) {
    // This reuses the DoubleSeparatorCase rows. Trailing separators go, but a root keeps one: "/"
    // or "C:\". Under '\\', trailing '/' are dropped too, yet a "C:/" root is kept as it was
    // given. Under '/', a backslash is part of a name.
    const std::vector<DoubleSeparatorCase> cases = {
        {"PosixEmpty", "", '/', ""},
        {"PosixRoot", "/", '/', "/"},
        {"PosixRootGivenTwiceOver", "//", '/', "/"},
        {"PosixFolderStaysAsChosen", "/srv/music", '/', "/srv/music"},
        {"PosixTrailingSeparatorDropped", "/srv/music/", '/', "/srv/music"},
        {"PosixEveryTrailingSeparatorDropped", "/srv/music///", '/', "/srv/music"},
        {"PosixInnerSeparatorsKept", "/srv//music/", '/', "/srv//music"},
        {"PosixRelative", "music/", '/', "music"},
        {"PosixBackslashIsAName", R"(/srv\)", '/', R"(/srv\)"},
        {"WindowsDriveRootKept", R"(C:\)", '\\', R"(C:\)"},
        {"WindowsDriveRootGivenTwiceOver", R"(C:\\)", '\\', R"(C:\)"},
        {"WindowsDriveRootWithSlash", "C:/", '\\', "C:/"},
        {"WindowsFolder", R"(C:\Music\)", '\\', R"(C:\Music)"},
        {"WindowsSlashesToo", R"(C:\Music/\/)", '\\', R"(C:\Music)"},
        {"WindowsLoneSeparator", R"(\)", '\\', R"(\)"},
        {"WindowsNetworkShare", R"(\\server\share\)", '\\', R"(\\server\share)"},
    };
    for (const DoubleSeparatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the end of the text changes; inner doubled separators stay.
        EXPECT_EQ(WithoutTrailingSeparators(c.path, c.separator), c.expected);
    }
}

}  // namespace
}  // namespace tessaloom

namespace tessaloom {
namespace {

// The file search behind "file not found" checks: hidden files and folders do not count.
TEST(SearchFindsFile, MatchesVisibleFilesOnly) {
    // The process id in the name keeps two runs of the test from sharing a folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessaloom-search-" + std::to_string(::getpid()));
    // A folder whose name looks like a sound file, to show that folders never count as found
    // files.
    std::filesystem::create_directories(root / "folder.wav");
    std::ofstream(root / "song.wav") << "x";
    // A leading dot makes the file hidden, so it is not found even by its exact name.
    std::ofstream(root / ".hidden.wav") << "x";
    struct Case {
        const char* pattern;
        bool found;
    };
    // In the rows, matching ignores case for both names and patterns, and an empty path finds
    // nothing.
    const Case cases[] = {
        {"song.wav", true}, {"s*.wav", true},      {"?ong.wav", true}, {".hidden.wav", false},
        {".h*", false},     {"folder.wav", false}, {"f*", false},      {"missing.wav", false},
        {"*.mp3", false},   {"", false},           {"*.WAV", true},    {"SONG.WAV", true},
        {"S?NG.wav", true},
    };
    for (const Case& c : cases) {
        // An empty pattern is passed as an empty text; root / "" would instead name the folder
        // itself with a trailing separator.
        const std::string path = *c.pattern ? (root / c.pattern).string() : std::string();
        EXPECT_EQ(SearchFindsFile(path), c.found) << c.pattern;
    }
    // A pattern inside a missing folder finds nothing, just as it does with no match.
    EXPECT_FALSE(SearchFindsFile((root / "none" / "*.wav").string()));

    // The file a name found that way opens: the name itself where it is a file or a pattern,
    // else the file that matches it but for case (the first by name where several do). Where
    // the file system itself ignores case (Windows), a name in another case is the file.
    std::ofstream(root / "Take.wav") << "x";
#ifdef _WIN32
    // A name differing only in case already opens the file here, so SearchFoundFile may keep it as
    // typed.
    const bool foldsCase = true;
#else
    const bool foldsCase = false;
    // Only where case counts can two names differ just by case. "Take.wav" sorts before "take.WAV"
    // because 'T' comes before 't' in byte order, so "TAKE.wav" is expected to open "Take.wav".
    std::ofstream(root / "take.WAV") << "x";
#endif
    // Patterns, missing names and hidden names come back unchanged. ".HIDDEN.wav" differs from
    // ".hidden.wav" only by case, but a hidden file is never a match.
    const std::pair<const char*, const char*> opened[] = {
        {"song.wav", "song.wav"},
        {"SONG.WAV", foldsCase ? "SONG.WAV" : "song.wav"},
        {"TAKE.wav", foldsCase ? "TAKE.wav" : "Take.wav"},
        {"s*.wav", "s*.wav"},
        {"missing.wav", "missing.wav"},
        {".HIDDEN.wav", ".HIDDEN.wav"},
    };
    for (const auto& [typed, file] : opened) {
        EXPECT_EQ(SearchFoundFile((root / typed).string()), (root / file).string()) << typed;
    }
#ifndef _WIN32
    // An exact match is taken before a case-folded one, even though "Take.wav" sorts first.
    EXPECT_EQ(SearchFoundFile((root / "take.WAV").string()), (root / "take.WAV").string());
#endif
    // The search folder is removed here; it is not a TempFolder.
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tessaloom

// The signal set-up both programs share, tried in child processes: a write past the file-size
// limit fails with EFBIG instead of ending the process; SIGHUP asks for the end as SIGTERM does,
// a second request ends the process at once; `nohup` keeps SIGHUP ignored.
#ifndef _WIN32
namespace tessaloom {
namespace {

// volatile sig_atomic_t is the type a signal handler may write and normal code may read
// afterwards. The child reads it once raise has returned.
volatile std::sig_atomic_t gEndRequests = 0;
// C linkage gives the handler the calling convention a signal handler needs.
extern "C" void CountEndRequest(int) {
    // This is written as a plain read and write because ++ and += on a volatile object are
    // deprecated from C++20.
    gEndRequests = gEndRequests + 1;
}

TEST(ProcessSignals, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tessaloom-fsize-" + std::to_string(getpid())))
            .string();
    // The default run proves the limit would otherwise end the process, which makes the set-up run
    // meaningful.
    for (const bool setUp : {false, true}) {
        SCOPED_TRACE(setUp ? "set up" : "default");
        const int status = StatusOfChild([&] {
            // Resetting SIGXFSZ first means the outcome does not depend on what the test runner
            // inherited.
            std::signal(SIGXFSZ, SIG_DFL);
            if (setUp) {
                SetUpProcessSignals(nullptr);
            }
            // A soft and hard limit of 1000 bytes applies to files this process writes.
            rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string bytes(4000, 'x');
            // Filling the file exactly to the limit is allowed. The next write then starts at the
            // limit, where not one byte fits, so it fails outright instead of writing part of the
            // data.
            ssize_t written = write(file, bytes.data(), 1000);
            written = write(file, bytes.data(), bytes.size());
            close(file);
            // The child reports 0 only when the second write returned an error with EFBIG. Without
            // the set-up, SIGXFSZ ends it before this line.
            return written < 0 && errno == EFBIG ? 0 : 1;
        });
        // Without the set-up, SIGXFSZ ends the child, so its status is 128 + SIGXFSZ.
        EXPECT_EQ(status, setUp ? 0 : 128 + SIGXFSZ);
    }
    std::filesystem::remove(path);
}

TEST(ProcessSignals, SighupAsksForTheEndAsSigtermDoes) {
    struct Case {
        const char* name;
        int signal;
        bool ignoredBefore;  // as `nohup` starts a program
        int expected;        // the child's status: 128 + the signal that ended it
    };
    const std::vector<Case> cases = {
        {"SIGINT", SIGINT, false, 128 + SIGINT},
        {"SIGTERM", SIGTERM, false, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, false, 128 + SIGHUP},
        {"SIGHUP under nohup", SIGHUP, true, 3},  // still ignored, never told
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = StatusOfChild([&] {
            // The disposition is set as the program would inherit it: ignored for the nohup row,
            // default otherwise.
            std::signal(c.signal, c.ignoredBefore ? SIG_IGN : SIG_DFL);
            SetUpProcessSignals(CountEndRequest);
            // raise does not return until the handler has run, so the counter can be checked right
            // after.
            raise(c.signal);
            if (c.ignoredBefore) {
                // 3 means the ignore was kept and the handler never ran. 4 means the set-up
                // replaced the ignore.
                return gEndRequests == 0 ? 3 : 4;
            }
            // The first request must run the handler exactly once and leave the process running.
            if (gEndRequests != 1) {
                return 5;
            }
            // If the child survives this second raise, status 6 fails the row; otherwise the
            // default action gives 128 + the signal.
            raise(c.signal);  // the second request ends the process
            return 6;
        });
        EXPECT_EQ(status, c.expected);
    }
    // Without a handler the three keep their default action.
    EXPECT_EQ(StatusOfChild([] {
                  std::signal(SIGHUP, SIG_DFL);
                  // With nullptr, SIGHUP is expected to keep its default action, so the first
                  // raise ends the child before return 0.
                  SetUpProcessSignals(nullptr);
                  raise(SIGHUP);
                  return 0;
              }),
              128 + SIGHUP);
}

}  // namespace
}  // namespace tessaloom
#endif
