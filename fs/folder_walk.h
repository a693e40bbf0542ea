// The folder walk and the file listing behind "Add All WAV File(s) In Folder": a chosen folder
// becomes the list of every folder below it (breadth first), and each folder the names of the
// files in it that match a pattern and can really be opened. Plain C++: failures and the chance
// to let the window process pending messages go through callbacks the caller supplies.
//
// Folder lists hold paths that end in the separator. Paths are UTF-8 text; lengths are counted
// in characters (code points), not bytes. The functions that build paths take the separator as a
// parameter, like the path helpers do.
#pragma once

#include <cstddef>
#include <functional>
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

// A folder path of this many characters or more (its trailing separator counted) is not walked,
// and a sub-folder whose name has this many characters or more is not collected.
inline constexpr std::size_t kWalkLengthLimit = 260;

// What the walk tells its caller.
struct WalkEvents {
    // A step failed under the walk's general trap; the walk goes on. `line` is the step's label;
    // the window shows the error report with kGetSubDirectories2016Location.
    std::function<void(const std::string& description, int line)> failure;
    // Let the window process pending messages (once per folder examined, once per sub-folder
    // read, once per folder in the final pass).
    std::function<void()> processEvents;
};

// Extends `folders` in place with every sub-folder of its entries, level by level: first the
// entries passed in, then all their sub-folders grouped by parent, then the next level, and so
// on; with `recurse` false only the first level is added. A folder that cannot be listed
// (permission denied, path not found) is removed from `folders` silently. Folders whose path has
// 260 characters or more are kept but not walked; sub-folders with long names or names holding
// characters outside Windows-1252, control characters or "?" are left out with everything below
// them. Symbolic links to folders are followed, but a folder (by device and inode) is collected
// only once, so link loops end and no folder appears under two paths. Never throws.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse,
                           const WalkEvents& events = {}, char separator = kSeparator);

// The names (without the folder) of the entries of `folder` that match `pattern` ("*" any run of
// characters, "?" one character; a trailing ".*" also matches names without an extension, so
// "*.*" matches every name) and pass IsExistingFile, in the order the file system lists them.
// Hidden files are included, folders never. `folder` may end in the separator or not. Throws
// Failure (76 path not found, 70 permission denied) when the folder cannot be listed.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view pattern,
                                   char separator = kSeparator);

// Matches a whole name against a pattern in which '*' stands for any run of characters (also
// none) and '?' for exactly one character (a whole UTF-8 sequence). Every other character stands
// for itself; on Windows without regard to case.
bool MatchesWildcards(std::string_view name, std::string_view pattern);

// True when `path` names a regular file (also through links) that can be opened for reading.
// Folders, devices, FIFOs, sockets, broken links and empty text give false. Never blocks: only a
// regular file is ever opened. Never throws.
bool IsExistingFile(const std::string& path);

// True when a character of `name` has a Windows-1252 code below 32, from 127 to 159, or 63 ("?");
// a character without a Windows-1252 code (and a byte that is not UTF-8) counts as "?". An empty
// name has none. Never throws.
bool HasBadCharacters(std::string_view name);

// True when the attributes of `path` cannot be read (missing, a broken link, empty text).
// Never throws.
bool IsBadFileName(const std::string& path);

// The attribute value of `path` (following links; alias added when the path itself is a link,
// also when written with a trailing separator). Throws Failure when it cannot be read.
int GetAttributes(const std::string& path);

// The walk's screen of a sub-folder's name: shorter than 260 characters, no bad character, no
// "?", and neither "." nor "..".
bool IsWalkableFolderName(std::string_view name);

// True when the walk lists a folder with these properties: a root folder always, any other unless
// its attribute value is exactly 1046 or 22.
bool IsWalkedFolder(bool isRootFolder, int attributes);

// The number of characters (code points) of UTF-8 text; a byte that is not part of a valid
// sequence counts as one character.
std::size_t CharacterCount(std::string_view text);

}  // namespace tessaloom
