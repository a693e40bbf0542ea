/*
 * Maps a path or an open descriptor to a device and file-number pair. On Windows the pair is the
 * volume serial and file index, read through a handle; elsewhere it is stat's st_dev and st_ino.
 * SameFile compares those identities first. When `a` has no identity, or the two differ, it falls
 * back to comparing absolute, weakly canonical paths.
 */
#include "fs/file_id.h"

#include <filesystem>
#include <system_error>

#include "fs/path_helpers.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tessaloom {

#ifdef _WIN32

namespace {

// Leaves the handle open: whoever obtained it closes it.
std::optional<FileId> FileIdOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        return std::nullopt;
    }
    // Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 0x100000005.
    return FileId{information.dwVolumeSerialNumber,
                  (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileId> FileIdOf(const std::string& path) {
    if (IsUnusablePath(path)) {
        return std::nullopt;
    }
    // Access 0 with FILE_FLAG_BACKUP_SEMANTICS also opens folders. The three share modes let files
    // that others hold open be looked at.
    const HANDLE handle =
        CreateFileW(ToPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileId> id = FileIdOfHandle(handle);
    // The identity is already held in `id`, so the handle can be closed before returning.
    CloseHandle(handle);
    return id;
}

std::optional<FileId> FileIdOfDescriptor(int descriptor) {
    // The runtime's invalid-parameter handler would end the program for a negative descriptor.
    if (descriptor < 0) {
        return std::nullopt;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // The handle belongs to the descriptor, so it is not closed here.
    return FileIdOfHandle(handle);
}

#else

namespace {

FileId FileIdOfStatus(const struct stat& status) {
    return FileId{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

std::optional<FileId> FileIdOf(const std::string& path) {
    struct stat status {};
    // The path check runs first and short-circuits, so stat never sees an unusable path; stat
    // follows links.
    if (IsUnusablePath(path) || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdOfStatus(status);
}

std::optional<FileId> FileIdOfDescriptor(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return FileIdOfStatus(status);
}

#endif

bool SameFile(const std::string& a, const std::string& b) {
    namespace stdfs = std::filesystem;
    try {
        const std::optional<FileId> idA = FileIdOf(a);
        // Two paths that exist but name different files still reach the path comparison below.
        if (idA && idA == FileIdOf(b)) {
            return true;
        }
        std::error_code errorA;
        std::error_code errorB;
        // weakly_canonical resolves the leading part that exists and normalises the rest. So a
        // result not yet written, "out/x.wav", equals "out/../out/x.wav".
        const stdfs::path canonicalA =
            stdfs::weakly_canonical(stdfs::absolute(ToPath(a), errorA), errorA);
        const stdfs::path canonicalB =
            stdfs::weakly_canonical(stdfs::absolute(ToPath(b), errorB), errorB);
        return !errorA && !errorB && canonicalA == canonicalB;
    } catch (...) {
        return false;
    }
}

}  // namespace tessaloom
