#include "fs/file_attributes.h"

#include <string_view>
#include <system_error>

#include "fs/failure.h"
#include "fs/path_helpers.h"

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

// Text the system cannot take as a path: empty, or holding a NUL that would cut it short.
bool IsUnusablePath(const std::string& path) {
    return path.empty() || path.find('\0') != std::string::npos;
}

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

}  // namespace

#ifdef _WIN32

std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) {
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

std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) {
    struct stat status {};
    if (IsUnusablePath(path) || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FolderIdentity{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
}

#endif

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

}  // namespace tessaloom
