// The folder walk and the file listing behind "Add All WAV File(s) In Folder": a chosen folder
// becomes the list of every folder below it (breadth first), and each folder the names of the
// files in it that match a pattern and can really be opened. Plain C++: failures and the chance
// to let the window process pending messages go through callbacks the caller supplies.
//
// Folder lists hold paths that end in the separator. Paths are UTF-8 text. The functions that
// build paths take the separator as a parameter, like the path helpers do, and the walk takes its
// name rules (code page, length limits) as a parameter, so that the Windows rules and the Linux
// rules go through the same code.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/path_helpers.h"

namespace tessaloom {

// The location text that the error report shows for a failing step of the walk.
inline constexpr std::string_view kGetSubDirectories2016Location =
    "in VarnholtTitle2021/08/31.AddFolder.GetSubDirectories2016 ";

// Attribute bits as the file system reports them. On Linux: directory for a folder, archive for
// every regular file, hidden for a name starting with ".", alias for a symbolic link, read-only
// when the user may not write; system and compressed are never set there.
inline constexpr int kAttributeReadOnly = 1;
inline constexpr int kAttributeHidden = 2;
inline constexpr int kAttributeSystem = 4;
inline constexpr int kAttributeDirectory = 16;
inline constexpr int kAttributeArchive = 32;
inline constexpr int kAttributeAlias = 1024;
inline constexpr int kAttributeCompressed = 2048;

// The two exact attribute values of folders the walk leaves alone (unless they are root folders):
// a hidden system link (such as the old profile junctions on Windows) and a hidden system folder.
inline constexpr int kHiddenSystemLinkAttributes =
    kAttributeDirectory | kAttributeHidden | kAttributeSystem | kAttributeAlias;  // 1046
inline constexpr int kHiddenSystemFolderAttributes =
    kAttributeDirectory | kAttributeHidden | kAttributeSystem;  // 22

// Which characters a name may hold: on Windows the system's ANSI code page (Windows-1252 here);
// on Linux the file system's own encoding, UTF-8, which maps every character.
enum class CodePage { kWindows1252, kUtf8 };

// How long paths and names may be. On Windows 259 characters (a path of 260 or more is not
// walked); on Linux the system's PATH_MAX and NAME_MAX, counted in bytes.
struct PathLimits {
    std::size_t longestPath;  // of a folder walked, its trailing separator counted
    std::size_t longestName;  // of a sub-folder collected
    bool countBytes;          // lengths in bytes, or else in characters (code points)
};

// The rules the walk screens names and paths with.
struct NameRules {
    CodePage codePage;
    PathLimits limits;
};

inline constexpr NameRules kWindowsNameRules{CodePage::kWindows1252, {259, 259, false}};
inline constexpr NameRules kLinuxNameRules{CodePage::kUtf8, {4095, 255, true}};
#ifdef _WIN32
inline constexpr NameRules kSystemNameRules = kWindowsNameRules;
#else
inline constexpr NameRules kSystemNameRules = kLinuxNameRules;
#endif

// Why the walk or the listing left something out.
enum class LeftOut {
    kControlCharacter,  // a folder name holding a control character
    kInvalidUtf8,       // a folder name holding bytes that are not UTF-8
    kOutsideCodePage,   // a folder name holding a character the code page has no code for
    kQuestionMark,      // a folder name holding "?"
    kNameTooLong,       // a folder name past the name limit
    kPathTooLong,       // a folder path past the path limit: what is below it is not walked
    kCannotList,        // a folder that cannot be listed (permission denied, gone)
    kLinkLoop,          // a link to a folder that is walked already
    kUnreadableFile,    // a matching regular file that cannot be opened for reading
    kNotAFile,          // a matching FIFO, socket, device or broken link
};

// A short English text for the reason: "a control character in the name".
std::string_view LeftOutText(LeftOut reason);

// What the walk tells its caller.
struct WalkEvents {
    // A step failed under the walk's general trap; the walk goes on. `line` is the step's label;
    // the window shows the error report with kGetSubDirectories2016Location.
    std::function<void(const std::string& description, int line)> failure;
    // Let the window process pending messages (once per folder examined, once per sub-folder
    // read, once per folder in the final pass).
    std::function<void()> processEvents;
    // Something was left out, with the reason: a folder (its path, with the separator) or a file.
    // The windows do not listen; tessaloom-mix lists them.
    std::function<void(const std::string& path, LeftOut reason)> leftOut;
};

// Extends `folders` in place with every sub-folder of its entries, level by level: first the
// entries passed in, then all their sub-folders grouped by parent, then the next level, and so
// on; with `recurse` false only the first level is added. A folder that cannot be listed
// (permission denied, path not found) is removed from `folders`. Folders whose path is past the
// path limit are kept but not walked; sub-folders with names past the name limit or holding
// characters the rules screen out are left out with everything below them. Each of these is told
// to events.leftOut. Symbolic links to folders are followed, but a folder (by device and inode)
// is collected only once, so link loops end and no folder appears under two paths. Sub-folders
// are taken in name order. Never throws.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse,
                           const WalkEvents& events = {}, char separator = kSeparator,
                           const NameRules& rules = kSystemNameRules);

// The names (without the folder) of the entries of `folder` that match `pattern` ("*" any run of
// characters, "?" one character; a trailing ".*" also matches names without an extension, so
// "*.*" matches every name) and pass IsExistingFile, in name order. Hidden files are included,
// folders never. A matching entry that fails IsExistingFile is told to `leftOut` (by its full
// path). `folder` may end in the separator or not. Throws Failure (76 path not found, 70
// permission denied) when the folder cannot be listed.
std::vector<std::string> ListFiles(
    const std::string& folder, std::string_view pattern, char separator = kSeparator,
    const std::function<void(const std::string& path, LeftOut reason)>& leftOut = {});

// Matches a whole name against a pattern in which '*' stands for any run of characters (also
// none) and '?' for exactly one character (a whole UTF-8 sequence). Every other character stands
// for itself, without regard to case ("*.wav" matches "TAKE.WAV"), as names match on Windows.
bool MatchesWildcards(std::string_view name, std::string_view pattern);

// Name order, as folder listings come on Windows: names compared character by character without
// regard to case; names that differ only in case in the order of their bytes.
bool NameOrderBefore(std::string_view a, std::string_view b);

// Events of FilesUnder: the walk's own, and the steps of the listing.
struct FolderFilesEvents {
    WalkEvents walk;
    // A step failed: 120 (a folder could not be listed) or 128 (a file's attributes could not be
    // read). The caller reports it under its own location; the listing goes on.
    std::function<void(const std::string& description, int line)> failure;
    // Asked once per folder: true ends the listing with what was found so far.
    std::function<bool()> stop;
};

// The files that `folder` contributes to a batch, as "Add All WAV File(s) In Folder" adds them:
// the folder followed by the separator is walked with GetSubDirectories2016, then each folder of
// the list (breadth first) gives its files matching "*." + `extension` (taken as given), in name
// order, leaving out names starting with "~", files that fail IsExistingFile and hidden archive
// files (attribute value 34). Full paths, with doubled separators removed. Never throws but for
// running out of memory.
std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension,
                                    const FolderFilesEvents& events = {},
                                    char separator = kSeparator,
                                    const NameRules& rules = kSystemNameRules);

// True when `path` names a regular file (also through links) that can be opened for reading.
// Folders, devices, FIFOs, sockets, broken links and empty text give false. Never blocks: only a
// regular file is ever opened. Never throws.
bool IsExistingFile(const std::string& path);

// With Windows-1252: true when a character of `name` has a code below 32, from 127 to 159, or 63
// ("?"); a character without a Windows-1252 code (and a byte that is not UTF-8) counts as "?".
// With UTF-8: true for a control character (U+0000-U+001F, U+007F-U+009F), for "?", and for bytes
// that are not valid UTF-8; every other character is fine. An empty name has none. Never throws.
bool HasBadCharacters(std::string_view name, CodePage codePage = kSystemNameRules.codePage);

// Why `name` fails HasBadCharacters (its first bad character), or nothing.
std::optional<LeftOut> BadCharacterIn(std::string_view name, CodePage codePage);

// True when the attributes of `path` cannot be read (missing, a broken link, empty text).
// Never throws.
bool IsBadFileName(const std::string& path);

// The attribute value of `path` (following links; alias added when the path itself is a link,
// also when written with a trailing separator). Throws Failure when it cannot be read.
int GetAttributes(const std::string& path);

// The walk's screen of a sub-folder's name: within the name limit, no bad character, no "?", and
// neither "." nor "..".
bool IsWalkableFolderName(std::string_view name, const NameRules& rules = kSystemNameRules);

// Why the walk leaves out a sub-folder of this name, or nothing when it takes it. "." and ".."
// are left out without a reason (they are no sub-folders).
std::optional<LeftOut> FolderNameProblem(std::string_view name, const NameRules& rules);

// The length of `text` as the limits count it.
std::size_t LengthUnder(const PathLimits& limits, std::string_view text);

// True when the walk lists a folder with these properties: a root folder always, any other unless
// its attribute value is exactly 1046 or 22.
bool IsWalkedFolder(bool isRootFolder, int attributes);

// The number of characters (code points) of UTF-8 text; a byte that is not part of a valid
// sequence counts as one character.
std::size_t CharacterCount(std::string_view text);

}  // namespace tessaloom
