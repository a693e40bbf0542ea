#include "fs/folder_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "fs/failure.h"
#include "fs/file_attributes.h"
#include "fs/file_id.h"
#include "fs/wildcards.h"

namespace tessaloom {
namespace {

namespace stdfs = std::filesystem;

// Whether a file is hidden is an attribute of its own on Windows; on Linux its name says it.
#ifdef _WIN32
constexpr bool kHiddenIsAnAttribute = true;
#else
constexpr bool kHiddenIsAnAttribute = false;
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
            if (const std::optional<FileId> identity = FileIdOf(folder)) {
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
    std::set<FileId> seen_;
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
        const std::optional<FileId> identity = FileIdOf(path);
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

std::vector<std::string> ListFiles(
    const std::string& folder, std::string_view pattern, char separator,
    const std::function<void(const std::string& path, LeftOut reason)>& leftOut, unsigned threads) {
    if (folder.find('\0') != std::string::npos) {
        throw Failure(kBadFileName, DescriptionOf(kBadFileName));
    }
    std::string base = folder;
    if (base.empty() || base.back() != separator) {
        base += separator;
    }
    // The matching entries, with their type as the listing tells it (most without asking the
    // system again).
    struct Candidate {
        std::string name;
        stdfs::file_type listedType;
    };
    std::vector<Candidate> candidates;
    std::error_code error;
    stdfs::directory_iterator entry(ToPath(base), error);
    if (error) {
        throw SystemFailure(error, "Cannot list the folder", base);
    }
    for (const stdfs::directory_iterator end; entry != end;) {
        std::string name = FromPath(entry->path().filename());
        if (MatchesSearchPattern(name, pattern)) {
            // What the listing tells (d_type): is_symlink and, for the rest, is_regular_file and
            // is_directory ask the system only where the listing did not say.
            std::error_code typeError;
            const stdfs::file_type type =
                entry->is_symlink(typeError)        ? stdfs::file_type::symlink
                : entry->is_regular_file(typeError) ? stdfs::file_type::regular
                : entry->is_directory(typeError)    ? stdfs::file_type::directory
                                                    : stdfs::file_type::unknown;
            candidates.push_back({std::move(name), type});
        }
        entry.increment(error);
        if (error) {
            throw SystemFailure(error, "Cannot list the folder", base);
        }
    }

    // Whether each may be opened: a system call or more each, shared out among up to `threads`
    // threads (this one among them) when the folder holds many.
    std::vector<char> existing(candidates.size());
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kChunk = 64;
    std::exception_ptr thrown;  // running out of memory on another thread, told here
    std::mutex thrownMutex;
    const auto check = [&] {
        try {
            for (std::size_t from; (from = next.fetch_add(kChunk)) < candidates.size();) {
                for (std::size_t i = from; i < std::min(from + kChunk, candidates.size()); ++i) {
                    const std::string path = base + candidates[i].name;
                    existing[i] = candidates[i].listedType == stdfs::file_type::regular
                                      ? IsReadableListedFile(path)
                                      : IsExistingFile(path);
                }
            }
        } catch (...) {
            next = candidates.size();
            std::lock_guard lock(thrownMutex);
            if (!thrown) {
                thrown = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted =
        std::min<std::size_t>(threads, candidates.size() / (4 * kChunk) + 1) - (threads > 0);
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            helpers.emplace_back(check);
        } catch (const std::system_error&) {
            break;  // the threads there are (or this one alone) check them all
        }
    }
    check();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }

    std::vector<std::string> names;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (existing[i]) {
            names.push_back(std::move(candidates[i].name));
        } else if (leftOut) {
            // A link is told by what it points to; folders never match, silently.
            std::error_code typeError;
            const stdfs::file_type type =
                candidates[i].listedType == stdfs::file_type::symlink
                    ? stdfs::status(ToPath(base + candidates[i].name), typeError).type()
                    : candidates[i].listedType;
            if (type != stdfs::file_type::directory) {
                leftOut(base + candidates[i].name, type == stdfs::file_type::regular
                                                       ? LeftOut::kUnreadableFile
                                                       : LeftOut::kNotAFile);
            }
        }
    }
    SortByNameOrder(names);
    return names;
}

std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension,
                                    const FolderFilesEvents& events, char separator,
                                    const NameRules& rules, unsigned threads) {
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
            names = ListFiles(entry, pattern, separator, events.walk.leftOut, threads);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            fail(120);
            continue;
        }
        for (const std::string& name : names) {
            if (name.starts_with('~')) {
                if (events.walk.leftOut) {
                    events.walk.leftOut(entry + separatorText + name, LeftOut::kTildeName);
                }
                continue;
            }
            const std::string path = entry + separatorText + name;
            try {
                // ListFiles took only files that pass IsExistingFile. On Linux only a name
                // starting with "." is hidden, so no other name can have the value 34.
                const bool mayBeHidden = kHiddenIsAnAttribute || name.starts_with('.');
                if (!mayBeHidden || GetAttributes(path) != (kAttributeArchive | kAttributeHidden)) {
                    files.push_back(RemoveDoubleBackslashes(path, separator));
                } else if (events.walk.leftOut) {
                    events.walk.leftOut(RemoveDoubleBackslashes(path, separator),
                                        LeftOut::kHiddenFile);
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

bool IsWalkedFolder(bool isRootFolder, int attributes) {
    return isRootFolder || (attributes != kHiddenSystemLinkAttributes &&
                            attributes != kHiddenSystemFolderAttributes);
}

}  // namespace tessaloom
