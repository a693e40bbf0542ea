#include "engine/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "engine/file_access_platform.h"
#include "fs/file_id.h"
#include "fs/path_helpers.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace tessaloom {
namespace file_access {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

#ifdef _WIN32
// Paths are UTF-8 text inside the program; the system gets them as UTF-16 (the wide calls), so
// every name opens whatever the ANSI code page is.
int OpenFile(const std::string& path, int flags, int mode) {
    int fd = -1;
    // Windows knows one permission bit: whether the owner may write.
    const int permission = (mode & 0200) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD;
    errno = _wsopen_s(&fd, ToPath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                      permission);
    return fd;
}

// The error of the last failed Windows call, as the errno value the callers compare with
// (std::errc), or as the system's own code when there is no such value.
std::error_code LastWindowsError() {
    const DWORD code = GetLastError();
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::make_error_code(std::errc::permission_denied);
        case ERROR_WRITE_PROTECT:
            return std::make_error_code(std::errc::read_only_file_system);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::make_error_code(std::errc::filename_too_long);
        default:
            return {static_cast<int>(code), std::system_category()};
    }
}

// Why a path is refused by its text alone: a path in the device namespace ("\\.\PIPE\name",
// "\\.\COM1"; named pipes are Windows' FIFOs, and opening one connects to whoever serves
// it), or a reserved device name such as CON or NUL, in any folder and with any extension.
// Such a path is refused before anything opens it.
std::error_code DeviceNameRefusal(const std::string& path) {
    const std::string device = WindowsDeviceName(path);
    if (device.empty()) {
        return {};
    }
    return device.starts_with('\\') ? make_error_code(FileRefusal::kOtherKind)
                                    : make_error_code(FileRefusal::kDeviceName);
}

// What the handle of an existing path is. Only files on disk are read or replaced: a reserved
// device name (CON, NUL, COM1, ...) or a pipe is refused, as FIFOs and devices are elsewhere.
HandleFacts FactsOf(HANDLE handle) {
    HandleFacts facts;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        facts.refusal = FileRefusal::kOtherKind;
    } else if (!GetFileInformationByHandle(handle, &facts.information)) {
        facts.refusal = LastWindowsError();
    } else if (facts.information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        facts.refusal = std::make_error_code(std::errc::is_a_directory);
    }
    return facts;
}

// Opens an existing path without asking for any access (a folder opens too), following links.
HANDLE OpenForFacts(const std::string& path) {
    return CreateFileW(ToPath(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

long long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
long long WriteSome(int fd, const void* buffer, std::size_t count) {
    return _write(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
long long WriteSomeAt(int fd, const void* buffer, std::size_t count, std::uint64_t offset) {
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) {
        return -1;
    }
    return WriteSome(fd, buffer, count);
}
int CloseFile(int fd) {
    return _close(fd);
}
std::error_code SyncFileData(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (!FlushFileBuffers(handle)) {
        const DWORD code = GetLastError();
        // A volume that cannot flush (a network share that refuses it) has nothing more to do.
        if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED) {
            return {};
        }
        return LastWindowsError();
    }
    return {};
}
std::error_code SyncFolder(const std::string&) {
    return {};
}
std::error_code SyncFileSystem(const std::string&) {
    return std::make_error_code(std::errc::function_not_supported);
}
#else
int OpenFile(const std::string& path, int flags, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
long long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    return ::pread(fd, buffer, count, static_cast<off_t>(offset));
}
long long WriteSome(int fd, const void* buffer, std::size_t count) {
    return ::write(fd, buffer, count);
}
long long WriteSomeAt(int fd, const void* buffer, std::size_t count, std::uint64_t offset) {
    return ::pwrite(fd, buffer, count, static_cast<off_t>(offset));
}
int CloseFile(int fd) {
    return ::close(fd);
}

namespace {

// A sync that the file system cannot do (EINVAL: a special file system; not supported: some
// network and FUSE file systems) counts as done.
std::error_code SyncOutcome(int result) {
    if (result == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP ||
        errno == ENOSYS) {
        return {};
    }
    return LastError();
}

// Runs `sync` on a descriptor of `path` opened for reading (a folder opens so too).
template <typename Sync>
std::error_code SyncThrough(const std::string& path, Sync sync) {
    const int fd = OpenFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return LastError();
    }
    int result;
    do {
        result = sync(fd);
    } while (result != 0 && errno == EINTR);
    std::error_code error = SyncOutcome(result);
    CloseFile(fd);
    return error;
}

}  // namespace

std::error_code SyncFileData(int fd) {
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return SyncOutcome(result);
}
std::error_code SyncFolder(const std::string& folder) {
    return SyncThrough(folder.empty() ? std::string(".") : folder, ::fsync);
}
std::error_code SyncFileSystem(const std::string& path) {
    return SyncThrough(path.empty() ? std::string(".") : path, ::syncfs);
}
#endif

#ifndef _WIN32
// Why a path that exists cannot be read from or replaced as a file, from its mode; empty for a
// regular file. (Windows: FactsOf.)
std::error_code KindRefusal(unsigned mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (S_ISFIFO(mode)) {
        return FileRefusal::kFifo;
    }
    if (S_ISSOCK(mode)) {
        return FileRefusal::kSocket;
    }
    if (S_ISCHR(mode)) {
        return FileRefusal::kCharacterDevice;
    }
    if (S_ISBLK(mode)) {
        return FileRefusal::kBlockDevice;
    }
    return FileRefusal::kOtherKind;
}
#endif

}  // namespace file_access

namespace {

class FileRefusalCategoryImpl final : public std::error_category {
  public:
    const char* name() const noexcept override { return "tessaloom.file"; }
    std::string message(int value) const override {
        switch (static_cast<FileRefusal>(value)) {
            case FileRefusal::kFifo:
                return "it is a FIFO (named pipe), not a regular file";
            case FileRefusal::kSocket:
                return "it is a socket, not a regular file";
            case FileRefusal::kCharacterDevice:
                return "it is a character device, not a regular file";
            case FileRefusal::kBlockDevice:
                return "it is a block device, not a regular file";
            case FileRefusal::kOtherKind:
                return "it is not a regular file";
            case FileRefusal::kReadOnly:
                return "the file is read-only";
            case FileRefusal::kDeviceName:
                return "it is a device name (Windows keeps CON, PRN, AUX, NUL, COM1 to COM9 and "
                       "LPT1 to LPT9 for devices, with any extension and in every folder), not a "
                       "file";
        }
        return "unknown refusal";
    }
};

}  // namespace

const std::error_category& FileRefusalCategory() {
    static const FileRefusalCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileRefusal refusal) {
    return {static_cast<int>(refusal), FileRefusalCategory()};
}

std::optional<FileId> IdentityOf(const std::string& path) {
#ifdef _WIN32
    if (file_access::DeviceNameRefusal(path)) {
        return {};
    }
#endif
    return FileIdOf(path);
}

}  // namespace tessaloom
