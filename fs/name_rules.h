// The rules names and paths are screened with before the walk takes them: the code page a name's
// characters must fit, the length limits, and the reasons something is left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "fs/code_page.h"

namespace tessaloom {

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
// Windows' rules with the code page the system runs with.
inline constexpr NameRules kSystemNameRules{CodePage::kSystemAnsi, kWindowsNameRules.limits};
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
    kTildeName,         // a matching file whose name starts with "~" (an editor's temporary)
    kHiddenFile,        // a matching file the system marks hidden (on Linux: a name with a dot)
};

// A short English text for the reason: "a control character in the name".
std::string_view LeftOutText(LeftOut reason);

// With Windows-1252 or the system's ANSI code page: true when a character of `name` has a code
// below 32, from 127 to 159, or 63 ("?"); a character without a code there (and a byte that is
// not UTF-8) counts as "?". (An ANSI code page that is UTF-8 screens as UTF-8 does.)
// With UTF-8: true for a control character (U+0000-U+001F, U+007F-U+009F), for "?", and for bytes
// that are not valid UTF-8; every other character is fine. An empty name has none. Never throws.
bool HasBadCharacters(std::string_view name, CodePage codePage = kSystemNameRules.codePage);

// Why `name` fails HasBadCharacters (its first bad character), or nothing.
std::optional<LeftOut> BadCharacterIn(std::string_view name, CodePage codePage);

// The walk's screen of a sub-folder's name: within the name limit, no bad character, no "?", and
// neither "." nor "..".
bool IsWalkableFolderName(std::string_view name, const NameRules& rules = kSystemNameRules);

// Why the walk leaves out a sub-folder of this name, or nothing when it takes it. "." and ".."
// are left out without a reason (they are no sub-folders).
std::optional<LeftOut> FolderNameProblem(std::string_view name, const NameRules& rules);

// The length of `text` as the limits count it.
std::size_t LengthUnder(const PathLimits& limits, std::string_view text);

}  // namespace tessaloom
