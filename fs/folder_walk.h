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

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_attributes.h"
#include "fs/name_rules.h"
#include "fs/path_helpers.h"

namespace tessaloom {

// The location text that the error report shows for a failing step of the walk.
inline constexpr std::string_view kGetSubDirectories2016Location =
    "in VarnholtTitle2021/08/31.AddFolder.GetSubDirectories2016 ";

// The two exact attribute values of folders the walk leaves alone (unless they are root folders):
// a hidden system link (such as the old profile junctions on Windows) and a hidden system folder.
inline constexpr int kHiddenSystemLinkAttributes =
    kAttributeDirectory | kAttributeHidden | kAttributeSystem | kAttributeAlias;  // 1046
inline constexpr int kHiddenSystemFolderAttributes =
    kAttributeDirectory | kAttributeHidden | kAttributeSystem;  // 22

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
// path). `folder` may end in the separator or not. Up to `threads` threads (this one among them)
// share the checks of a folder that holds many files. Throws Failure (76 path not found, 70
// permission denied) when the folder cannot be listed.
std::vector<std::string> ListFiles(
    const std::string& folder, std::string_view pattern, char separator = kSeparator,
    const std::function<void(const std::string& path, LeftOut reason)>& leftOut = {},
    unsigned threads = 1);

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
// files (attribute value 34), each told to events.walk.leftOut. Full paths, with doubled
// separators removed. `threads` as for
// ListFiles. Never throws but for running out of memory.
std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension,
                                    const FolderFilesEvents& events = {},
                                    char separator = kSeparator,
                                    const NameRules& rules = kSystemNameRules,
                                    unsigned threads = 1);

// True when the walk lists a folder with these properties: a root folder always, any other unless
// its attribute value is exactly 1046 or 22.
bool IsWalkedFolder(bool isRootFolder, int attributes);

}  // namespace tessaloom
