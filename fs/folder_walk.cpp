#include "fs/folder_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "fs/failure.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

// The Windows-1252 code that stands for a character without one.
constexpr int kQuestionMarkCode = 63;

// Text the system cannot take as a path: empty, or holding a NUL that would cut it short.
bool IsUnusablePath(const std::string& path) {
    return path.empty() || path.find('\0') != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 and Windows-1252

// Decodes the character that starts at `at` and moves `at` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included) is taken
// alone and gives no character.
std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        ++at;
        return std::nullopt;
    }
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    at += length;
    return value;
}

// The characters that Windows-1252 places at the codes 128 to 159 (0 where the code is unused;
// Windows maps those five codes to the C1 control of the same number).
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character's code in Windows-1252, or 63 ("?") when it has none there.
int Windows1252Code(std::optional<char32_t> character) {
    if (!character) {
        return kQuestionMarkCode;
    }
    const char32_t c = *character;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return kQuestionMarkCode;
}

// ---------------------------------------------------------------------------------------------
// Name patterns and name order

// The character in the case names are compared in, as the file system of Windows compares them:
// the upper-case letter for the lower-case letters of the Latin, Greek and Cyrillic alphabets
// (the ones file names mostly use), the character itself otherwise.
char32_t FoldCase(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17E) {  // Latin Extended-A: pairs, upper case first
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) {
            return c;
        }
        // The pairs start on an odd code from U+0139 to U+0148 and from U+0179 on.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        const bool lower = oddPairs ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? c - 1 : c;
    }
    if (c == 0x3C2) {
        return 0x3A3;  // final sigma
    }
    if ((c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x44F)) {
        return c - 0x20;  // Greek, Cyrillic
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;  // Cyrillic with marks
    }
    return c;
}

// One unit of a name as names compare: a character folded to upper case, or a byte that is not
// UTF-8, kept apart from every character.
using NameUnit = std::uint32_t;
constexpr NameUnit kRawByteUnit = 0x110000;

std::vector<NameUnit> NameUnits(std::string_view text) {
    std::vector<NameUnit> units;
    units.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> character = DecodeNext(text, at);
        units.push_back(character ? static_cast<NameUnit>(FoldCase(*character))
                                  : kRawByteUnit + static_cast<unsigned char>(text[start]));
    }
    return units;
}

bool MatchesUnits(const std::vector<NameUnit>& name, const std::vector<NameUnit>& pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;  // the pattern position after the last '*'
    std::size_t starName = 0;                          // the name position that '*' reached
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            // Let the last '*' take one more character and try the rest again.
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

// The directory search's matching: as MatchesWildcards, and a pattern ending in ".*" also
// matches the names that its part before ".*" matches, so that "*.*" takes names without a dot.
bool MatchesSearchPattern(std::string_view name, std::string_view pattern) {
    if (MatchesWildcards(name, pattern)) {
        return true;
    }
    return pattern.ends_with(".*") && MatchesWildcards(name, pattern.substr(0, pattern.size() - 2));
}

// ---------------------------------------------------------------------------------------------
// The file system

#ifndef _WIN32

bool IsNativeSeparator(char c) {
    return c == '/';
}

// The text of `path` without its trailing separators (a root keeps one).
std::string WithoutTrailingSeparators(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && IsNativeSeparator(path[end - 1])) {
        --end;
    }
    return path.substr(0, end);
}

// A name starting with "." marks a hidden file or folder; "." and ".." themselves do not.
bool IsHiddenPath(const std::string& path) {
    const std::string trimmed = WithoutTrailingSeparators(path);
    std::size_t start = trimmed.size();
    while (start > 0 && !IsNativeSeparator(trimmed[start - 1])) {
        --start;
    }
    const std::string_view name = std::string_view(trimmed).substr(start);
    return name.starts_with('.') && name != "." && name != "..";
}

// The Failure for the errno of a failed system call on `path`.
Failure LastSystemFailure(const std::string& what, const std::string& path) {
    return SystemFailure(std::error_code(errno, std::generic_category()), what, path);
}

#endif

// Identifies a folder whatever path reaches it: the device and the file number.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};

#ifdef _WIN32

std::optional<FolderIdentity> IdentityOf(const std::string& path) {
    if (IsUnusablePath(path)) {
        return std::nullopt;
    }
    const HANDLE handle =
        CreateFileW(ToPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL read = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!read) {
        return std::nullopt;
    }
    return FolderIdentity{
        information.dwVolumeSerialNumber,
        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

#else

std::optional<FolderIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (IsUnusablePath(path) || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
}

#endif

// What the walk needs to know of a folder before it lists it.
struct FolderObject {
    bool isRootFolder = false;
    int attributes = 0;
};

// A root folder: "/" on Linux (also written "//"), a drive root such as "C:\" on Windows.
bool IsRootFolderPath(const std::string& path) {
    const stdfs::path folder = ToPath(path);
    return folder.has_root_directory() && folder.relative_path().empty();
}

// Reads the folder at `path`. Throws Failure 76 when it is not a folder (any more).
FolderObject GetFolder(const std::string& path) {
    FolderObject folder;
    folder.attributes = GetAttributes(path);
    if ((folder.attributes & kAttributeDirectory) == 0) {
        throw Failure(kPathNotFound, DescriptionOf(kPathNotFound) + " '" + path + "'");
    }
    folder.isRootFolder = IsRootFolderPath(path);
    return folder;
}

// The number of the failure being handled: its own for a Failure, 0 for anything else.
int CurrentFailureNumber() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure.number();
    } catch (...) {
        return 0;
    }
}

// The description of the failure being handled.
std::string CurrentFailureDescription() {
    try {
        throw;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return DescriptionOf(0);
    }
}

// The listing trap: a folder that cannot be listed for want of permission or because it is gone
// leaves the caller's list (its first entry of the same text); any other failure only ends the
// listing of that folder. No error report is shown. True when the folder was not (fully) listed
// for one of those two reasons.
bool DropUnlistedFolder(std::vector<std::string>& folders, const std::string& folder) {
    const int number = CurrentFailureNumber();
    if (number != kPermissionDenied && number != kPathNotFound) {
        return false;
    }
    for (auto entry = folders.begin(); entry != folders.end(); ++entry) {
        if (*entry == folder) {
            folders.erase(entry);
            break;
        }
    }
    return true;
}

// One walk: the callbacks, the separator, and every folder collected so far, by identity, so
// that a folder reached again (through a link, or a link loop) is not collected twice.
class FolderWalk {
  public:
    FolderWalk(const WalkEvents& events, char separator, const NameRules& rules)
        : events_(events), separator_(separator), rules_(rules) {}

    // The caller's entries count as collected.
    void Seed(const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            if (const std::optional<FolderIdentity> identity = IdentityOf(folder)) {
                seen_.insert(*identity);
            }
        }
    }

    void Walk(std::vector<std::string>& folders, bool recurse);

    // Reports the failure being handled as a failure of step `line`.
    void Report(int line) {
        if (!events_.failure) {
            return;
        }
        try {
            events_.failure(CurrentFailureDescription(), line);
        } catch (...) {
            // A report that fails must not end the walk.
        }
    }

    int line() const { return line_; }

  private:
    void ProcessEvents() {
        if (events_.processEvents) {
            events_.processEvents();
        }
    }
    void CollectSubFolders(const std::string& folder, std::vector<std::string>& found);
    void TellLeftOut(const std::string& path, LeftOut reason) {
        if (events_.leftOut) {
            events_.leftOut(path, reason);
        }
    }
    // The listing trap: as DropUnlistedFolder, and the folder is told as left out.
    void DropUnlisted(std::vector<std::string>& folders, const std::string& folder) {
        if (DropUnlistedFolder(folders, folder)) {
            TellLeftOut(folder, LeftOut::kCannotList);
        }
    }

    const WalkEvents events_;  // a copy: a handler may change the caller's while the walk runs
    char separator_;
    NameRules rules_;
    std::set<FolderIdentity> seen_;
    int line_ = 100;  // the step that is running, for a failure no step handles
};

void FolderWalk::Walk(std::vector<std::string>& folders, bool recurse) {
    line_ = 104;
    std::vector<std::string> found;
    bool listingTrap = false;  // armed once a folder has passed the attribute test

    // The entries as they were passed: the listing trap removes entries from `folders` while
    // the walk goes over them.
    line_ = 106;
    const std::vector<std::string> entries = folders;
    for (const std::string& entry : entries) {
        line_ = 108;
        if (!FolderExists(entry)) {
            // On Linux a path past PATH_MAX cannot even be looked at: say why it is missing.
            if (LengthUnder(rules_.limits, entry) > rules_.limits.longestPath) {
                TellLeftOut(entry, LeftOut::kPathTooLong);
            }
            continue;
        }
        line_ = 110;
        if (LengthUnder(rules_.limits, entry) > rules_.limits.longestPath) {
            TellLeftOut(entry, LeftOut::kPathTooLong);
            continue;
        }
        line_ = 112;
        FolderObject folder;
        try {
            folder = GetFolder(entry);
        } catch (...) {
            // Without its folder object the entry cannot be walked: one report, next entry.
            if (listingTrap) {
                DropUnlisted(folders, entry);
            } else {
                Report(112);
            }
            continue;
        }
        line_ = 114;
        try {
            ProcessEvents();
        } catch (...) {
            if (listingTrap) {
                DropUnlisted(folders, entry);
                continue;
            }
            Report(114);
        }
        line_ = 116;
        if (!IsWalkedFolder(folder.isRootFolder, folder.attributes)) {
            continue;
        }
        listingTrap = true;
        try {
            CollectSubFolders(entry, found);
        } catch (...) {
            DropUnlisted(folders, entry);
        }
    }

    line_ = 150;
    if (recurse && !found.empty()) {
        Walk(found, true);
    }

    line_ = 152;
    for (const std::string& entry : found) {
        line_ = 154;
        if (!FolderExists(entry)) {
            continue;
        }
        line_ = 156;
        try {
            ProcessEvents();
        } catch (...) {
            Report(156);
        }
        line_ = 158;
        FolderObject folder;
        try {
            folder = GetFolder(entry);
        } catch (...) {
            // The folder went away since the test above: reported, and left out.
            Report(158);
            continue;
        }
        line_ = 160;
        if (IsWalkedFolder(folder.isRootFolder, folder.attributes)) {
            folders.push_back(entry);
        }
    }
}

// Appends folder + name + separator to `found` for every sub-folder of `folder` that passes the
// name screen and has not been collected before, in name order. Throws Failure when the folder
// cannot be listed.
void FolderWalk::CollectSubFolders(const std::string& folder, std::vector<std::string>& found) {
    line_ = 118;
    std::error_code error;
    stdfs::directory_iterator subFolder(ToPath(folder), error);
    if (error) {
        throw SystemFailure(error, "Cannot list the folder", folder);
    }
    struct SubFolder {
        std::string name;
        bool isLink = false;
    };
    std::vector<SubFolder> subFolders;
    for (const stdfs::directory_iterator end; subFolder != end;) {
        std::error_code typeError;
        // Files, broken links and entries whose type cannot be read are no sub-folders.
        if (subFolder->is_directory(typeError)) {
            std::error_code linkError;
            subFolders.push_back(
                {FromPath(subFolder->path().filename()), subFolder->is_symlink(linkError)});
        }
        subFolder.increment(error);
        if (error) {
            throw SystemFailure(error, "Cannot list the folder", folder);
        }
    }
    std::sort(subFolders.begin(), subFolders.end(), [](const SubFolder& a, const SubFolder& b) {
        return NameOrderBefore(a.name, b.name);
    });
    for (const SubFolder& sub : subFolders) {
        line_ = 120;
        ProcessEvents();
        line_ = 122;
        const std::string path = folder + sub.name;
        line_ = 124;
        if (const std::optional<LeftOut> problem = FolderNameProblem(sub.name, rules_)) {
            TellLeftOut(path + separator_, *problem);
            continue;
        }
        if (sub.name == "." || sub.name == "..") {
            continue;
        }
        line_ = 132;
        const std::optional<FolderIdentity> identity = IdentityOf(path);
        if (!identity) {
            // On Linux a path past PATH_MAX cannot even be looked at: say why it is missing.
            if (LengthUnder(rules_.limits, path) >= rules_.limits.longestPath) {
                TellLeftOut(path + separator_, LeftOut::kPathTooLong);
            }
            continue;
        }
        if (!seen_.insert(*identity).second) {
            if (sub.isLink) {
                TellLeftOut(path + separator_, LeftOut::kLinkLoop);
            }
            continue;
        }
        line_ = 134;
        found.push_back(path + separator_);
    }
    line_ = 136;
}

}  // namespace

void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse,
                           const WalkEvents& events, char separator, const NameRules& rules) {
    FolderWalk walk(events, separator, rules);
    try {
        walk.Seed(folders);
        walk.Walk(folders, recurse);
    } catch (...) {
        // Only running out of memory gets here; it must not leave the walk either.
        walk.Report(walk.line());
    }
}

bool MatchesWildcards(std::string_view name, std::string_view pattern) {
    return MatchesUnits(NameUnits(name), NameUnits(pattern));
}

bool NameOrderBefore(std::string_view a, std::string_view b) {
    const std::vector<NameUnit> unitsA = NameUnits(a);
    const std::vector<NameUnit> unitsB = NameUnits(b);
    if (unitsA != unitsB) {
        return std::lexicographical_compare(unitsA.begin(), unitsA.end(), unitsB.begin(),
                                            unitsB.end());
    }
    return a < b;
}

std::vector<std::string> ListFiles(
    const std::string& folder, std::string_view pattern, char separator,
    const std::function<void(const std::string& path, LeftOut reason)>& leftOut) {
    if (folder.find('\0') != std::string::npos) {
        throw Failure(kBadFileName, DescriptionOf(kBadFileName));
    }
    std::string base = folder;
    if (base.empty() || base.back() != separator) {
        base += separator;
    }
    std::vector<std::string> names;
    std::error_code error;
    stdfs::directory_iterator entry(ToPath(base), error);
    if (error) {
        throw SystemFailure(error, "Cannot list the folder", base);
    }
    for (const stdfs::directory_iterator end; entry != end;) {
        const std::string name = FromPath(entry->path().filename());
        if (MatchesSearchPattern(name, pattern)) {
            if (IsExistingFile(base + name)) {
                names.push_back(name);
            } else if (leftOut) {
                std::error_code typeError;
                if (!entry->is_directory(typeError)) {  // folders never match, silently
                    leftOut(base + name, entry->is_regular_file(typeError)
                                             ? LeftOut::kUnreadableFile
                                             : LeftOut::kNotAFile);
                }
            }
        }
        entry.increment(error);
        if (error) {
            throw SystemFailure(error, "Cannot list the folder", base);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NameOrderBefore(a, b); });
    return names;
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension,
                                    const FolderFilesEvents& events, char separator,
                                    const NameRules& rules) {
    const std::string separatorText(1, separator);
    std::vector<std::string> folders = {folder + separatorText};
    GetSubDirectories2016(folders, true, events.walk, separator, rules);
    const std::string pattern = "*." + extension;
    const auto fail = [&](int line) {
        if (events.failure) {
            events.failure(CurrentFailureDescription(), line);
        }
    };
    std::vector<std::string> files;
    for (std::string entry : folders) {
        if (events.stop && events.stop()) {
            break;
        }
        entry.pop_back();
        std::vector<std::string> names;
        try {
            names = ListFiles(entry, pattern, separator, events.walk.leftOut);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            fail(120);
            continue;
        }
        for (const std::string& name : names) {
            if (name.starts_with('~')) {
                continue;
            }
            const std::string path = entry + separatorText + name;
            try {
                if (IsExistingFile(path) &&
                    GetAttributes(path) != (kAttributeArchive | kAttributeHidden)) {
                    files.push_back(RemoveDoubleBackslashes(path, separator));
                }
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                fail(128);
            }
        }
    }
    return files;
}

bool IsExistingFile(const std::string& path) {
    if (IsUnusablePath(path)) {
        return false;
    }
    try {
#ifdef _WIN32
        // No access asked for; a folder does not open this way. Only a file on disk counts, not
        // a device reached through a reserved name.
        const HANDLE handle =
            CreateFileW(ToPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0x28000000, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
        CloseHandle(handle);
        return onDisk;
#else
        // Only a regular file is opened: opening a FIFO could wait for a writer, and opening a
        // device can have effects of its own. O_NONBLOCK covers a path swapped in between.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
        ::close(descriptor);
        return regular;
#endif
    } catch (...) {
        return false;
    }
}

std::optional<LeftOut> BadCharacterIn(std::string_view name, CodePage codePage) {
    std::size_t at = 0;
    while (at < name.size()) {
        const std::optional<char32_t> character = DecodeNext(name, at);
        if (codePage == CodePage::kUtf8) {
            if (!character) {
                return LeftOut::kInvalidUtf8;
            }
            const char32_t c = *character;
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                return LeftOut::kControlCharacter;
            }
            if (c == U'?') {
                return LeftOut::kQuestionMark;
            }
            continue;
        }
        const int code = Windows1252Code(character);
        if (code < 32 || code == 127) {
            return LeftOut::kControlCharacter;
        }
        if (code >= 128 && code <= 159) {
            return LeftOut::kOutsideCodePage;
        }
        if (code == kQuestionMarkCode) {
            if (!character) {
                return LeftOut::kInvalidUtf8;
            }
            return *character == U'?' ? LeftOut::kQuestionMark : LeftOut::kOutsideCodePage;
        }
    }
    return std::nullopt;
}

bool HasBadCharacters(std::string_view name, CodePage codePage) {
    try {
        return BadCharacterIn(name, codePage).has_value();
    } catch (...) {
        return true;
    }
}

bool IsBadFileName(const std::string& path) {
    try {
        [[maybe_unused]] const int attributes = GetAttributes(path);
        return false;
    } catch (...) {
        return true;
    }
}

int GetAttributes(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw Failure(kBadFileName, DescriptionOf(kBadFileName));
    }
    if (path.empty()) {
        throw Failure(kPathNotFound, DescriptionOf(kPathNotFound));
    }
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(ToPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw SystemFailure(
            std::error_code(static_cast<int>(GetLastError()), std::system_category()),
            "Cannot read the attributes of", path);
    }
    constexpr DWORD kReportedBits = kAttributeReadOnly | kAttributeHidden | kAttributeSystem | 8 |
                                    kAttributeDirectory | kAttributeArchive | kAttributeAlias |
                                    kAttributeCompressed;
    return static_cast<int>(attributes & kReportedBits);
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw LastSystemFailure("Cannot read the attributes of", path);
    }
    int attributes = 0;
    if (S_ISDIR(status.st_mode)) {
        attributes |= kAttributeDirectory;
    } else if (S_ISREG(status.st_mode)) {
        attributes |= kAttributeArchive;
    }
    if (IsHiddenPath(path)) {
        attributes |= kAttributeHidden;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        attributes |= kAttributeReadOnly;
    }
    // A trailing separator would make lstat look through the link.
    struct stat linkStatus {};
    const std::string linkPath = WithoutTrailingSeparators(path);
    if (::lstat(linkPath.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
        attributes |= kAttributeAlias;
    }
    return attributes;
#endif
}

std::optional<LeftOut> FolderNameProblem(std::string_view name, const NameRules& rules) {
    if (LengthUnder(rules.limits, name) > rules.limits.longestName) {
        return LeftOut::kNameTooLong;
    }
    return BadCharacterIn(name, rules.codePage);
}

bool IsWalkableFolderName(std::string_view name, const NameRules& rules) {
    return !FolderNameProblem(name, rules) && name.find('?') == std::string_view::npos &&
           name != "." && name != "..";
}

std::size_t LengthUnder(const PathLimits& limits, std::string_view text) {
    return limits.countBytes ? text.size() : CharacterCount(text);
}

std::string_view LeftOutText(LeftOut reason) {
    switch (reason) {
        case LeftOut::kControlCharacter:
            return "a control character in the folder's name";
        case LeftOut::kInvalidUtf8:
            return "the folder's name is not valid UTF-8";
        case LeftOut::kOutsideCodePage:
            return "a character of the folder's name has no code in the code page";
        case LeftOut::kQuestionMark:
            return "a '?' in the folder's name";
        case LeftOut::kNameTooLong:
            return "the folder's name is too long";
        case LeftOut::kPathTooLong:
            return "the folder's path is too long to walk below it";
        case LeftOut::kCannotList:
            return "the folder cannot be listed";
        case LeftOut::kLinkLoop:
            return "a link to a folder walked already (a link loop)";
        case LeftOut::kUnreadableFile:
            return "the file cannot be opened for reading";
        case LeftOut::kNotAFile:
            return "not a regular file (a FIFO, socket, device or broken link)";
    }
    return "left out";
}

bool IsWalkedFolder(bool isRootFolder, int attributes) {
    return isRootFolder || (attributes != kHiddenSystemLinkAttributes &&
                            attributes != kHiddenSystemFolderAttributes);
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        DecodeNext(text, at);
    }
    return count;
}

}  // namespace tessaloom
