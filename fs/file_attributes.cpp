#include "fs/file_attributes.h"

#include <string_view>
#include <system_error>

#include "fs/failure.h"
#include "fs/path_helpers.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessaloom {
namespace {

#ifndef _WIN32

// A name starting with "." marks a hidden file or folder; "." and ".." themselves do not.
bool IsHiddenPath(const std::string& path) {
    const std::string trimmed = WithoutTrailingSeparators(path, '/');
    const std::size_t start = trimmed.rfind('/') + 1;  // 0 when there is no separator
    const std::string_view name = std::string_view(trimmed).substr(start);
    return name.starts_with('.') && name != "." && name != "..";
}

// The Failure for the errno of a failed system call on `path`.
Failure LastSystemFailure(const std::string& what, const std::string& path) {
    return SystemFailure(std::error_code(errno, std::generic_category()), what, path);
}

#endif

}  // namespace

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
        // Nothing is opened: opening a FIFO could wait for a writer, and opening a device can
        // have effects of its own. Whether the file could be opened for reading is asked of the
        // system with the user's effective identity, as an open would check it.
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return false;
        }
        return IsReadableListedFile(path);
#endif
    } catch (...) {
        return false;
    }
}

bool IsReadableListedFile(const std::string& path) {
    if (IsUnusablePath(path)) {
        return false;
    }
#ifdef _WIN32
    return IsExistingFile(path);
#else
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
#endif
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
    const std::string linkPath = WithoutTrailingSeparators(path, '/');
    if (::lstat(linkPath.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
        attributes |= kAttributeAlias;
    }
    return attributes;
#endif
}

}  // namespace tessaloom
