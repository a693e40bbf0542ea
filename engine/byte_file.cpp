#include "engine/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "fs/file_id.h"
#include "fs/path_helpers.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessaloom {
namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

#ifdef _WIN32
// Paths are UTF-8 text inside the program; the system gets them as UTF-16 (the wide calls), so
// every name opens whatever the ANSI code page is.
int OpenFile(const std::string& path, int flags, int mode = 0) {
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
struct HandleFacts {
    std::error_code refusal;
    BY_HANDLE_FILE_INFORMATION information{};
};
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
#else
int OpenFile(const std::string& path, int flags, int mode = 0) {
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

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    char text[40];
    std::snprintf(text, sizeof text, "%08x%04x", static_cast<unsigned>(random()),
                  counter.fetch_add(1) & 0xFFFFu);
    return text;
}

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

// ---------------------------------------------------------------------------------------------
// Sources

std::error_code MemoryBytes::readAt(std::uint64_t offset, std::span<std::byte> buffer,
                                    std::size_t* filled) const {
    std::size_t count = 0;
    if (offset < bytes_.size()) {
        count = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset));
        std::memcpy(buffer.data(), bytes_.data() + offset, count);
    }
    if (count < buffer.size()) {
        std::memset(buffer.data() + count, 0, buffer.size() - count);
    }
    if (filled) {
        *filled = count;
    }
    return {};
}

InputFile::~InputFile() {
    close();
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      sizeBytes_(std::exchange(other.sizeBytes_, 0)),
      identity_(std::exchange(other.identity_, {})) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        sizeBytes_ = std::exchange(other.sizeBytes_, 0);
        identity_ = std::exchange(other.identity_, {});
    }
    return *this;
}

std::optional<FileId> IdentityOf(const std::string& path) {
#ifdef _WIN32
    if (DeviceNameRefusal(path)) {
        return {};
    }
#endif
    return FileIdOf(path);
}

std::error_code InputFile::open(const std::string& path) {
    close();
#ifdef _WIN32
    if (path.find('\0') != std::string::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (auto refusal = DeviceNameRefusal(path)) {
        return refusal;
    }
    // One handle for the checks and the reads: what was checked is what is read.
    const HANDLE handle = CreateFileW(
        ToPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return LastWindowsError();
    }
    const HandleFacts facts = FactsOf(handle);
    if (facts.refusal) {
        CloseHandle(handle);
        return facts.refusal;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return LastError();
    }
    fd_ = fd;
    sizeBytes_ =
        (std::uint64_t{facts.information.nFileSizeHigh} << 32) | facts.information.nFileSizeLow;
#else
    // Only a regular file is opened: opening a FIFO waits for a writer, and opening a device can
    // act on it. O_NONBLOCK covers a path swapped for a FIFO in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return LastError();
    }
    if (auto refusal = KindRefusal(info.st_mode)) {
        return refusal;
    }
    int fd = OpenFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return LastError();
    }
    if (::fstat(fd, &info) != 0) {
        auto error = LastError();
        CloseFile(fd);
        return error;
    }
    if (auto refusal = KindRefusal(info.st_mode)) {
        CloseFile(fd);
        return refusal;
    }
    fd_ = fd;
    sizeBytes_ = static_cast<std::uint64_t>(info.st_size);
#endif
    identity_ = FileIdOfDescriptor(fd_);
    return {};
}

void InputFile::close() {
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
    sizeBytes_ = 0;
    identity_ = {};
}

std::error_code InputFile::readAt(std::uint64_t offset, std::span<std::byte> buffer,
                                  std::size_t* filled) const {
    std::size_t done = 0;
    std::error_code error;
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
    } else {
        std::size_t wanted = 0;
        if (offset < sizeBytes_) {
            wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), sizeBytes_ - offset));
        }
        while (done < wanted) {
            long long got = ReadAt(fd_, buffer.data() + done, wanted - done, offset + done);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = LastError();
                break;
            }
            if (got == 0) {
                break;  // the file became shorter
            }
            done += static_cast<std::size_t>(got);
        }
    }
    if (done < buffer.size()) {
        std::memset(buffer.data() + done, 0, buffer.size() - done);
    }
    if (filled) {
        *filled = done;
    }
    return error;
}

// ---------------------------------------------------------------------------------------------
// Mapping

FileMapping::~FileMapping() {
    unmap();
}

bool FileMapping::map(const InputFile& file) {
    unmap();
#ifndef _WIN32
    const std::uint64_t size = file.size();
    if (!file.isOpen() || size == 0 || size > SIZE_MAX) {
        return false;
    }
    void* address = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED,
                           file.descriptor(), 0);
    if (address == MAP_FAILED) {
        return false;
    }
    ::madvise(address, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
    mapped_ = static_cast<const std::byte*>(address);
    mappedBytes_ = static_cast<std::size_t>(size);
    return true;
#else
    (void)file;
    return false;
#endif
}

void FileMapping::unmap() {
#ifndef _WIN32
    if (mapped_) {
        ::munmap(const_cast<std::byte*>(mapped_), mappedBytes_);
    }
#endif
    mapped_ = nullptr;
    mappedBytes_ = 0;
    releasedBytes_ = 0;
}

void FileMapping::releaseBefore(std::uint64_t offset) {
#ifndef _WIN32
    if (!mapped_) {
        return;
    }
    static const std::size_t pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(offset, mappedBytes_));
    end -= end % pageBytes;
    if (end > releasedBytes_) {
        ::madvise(const_cast<std::byte*>(mapped_) + releasedBytes_, end - releasedBytes_,
                  MADV_DONTNEED);
        releasedBytes_ = end;
    }
#else
    (void)offset;
#endif
}

// ---------------------------------------------------------------------------------------------
// Output

std::string TemporaryName(const std::string& name, const std::string& suffix,
                          std::size_t nameLimitBytes) {
    // "." + name + "." + suffix + ".part"
    const std::size_t extraBytes = 1 + 1 + suffix.size() + 5;
    std::size_t keptBytes = name.size();
    if (extraBytes + keptBytes > nameLimitBytes) {
        keptBytes = nameLimitBytes > extraBytes ? nameLimitBytes - extraBytes : 0;
        // Never cut a UTF-8 sequence in two.
        while (keptBytes > 0 && (static_cast<unsigned char>(name[keptBytes]) & 0xC0) == 0x80) {
            --keptBytes;
        }
    }
    std::string temporary;
    temporary.reserve(extraBytes + keptBytes);
    temporary.append(".").append(name, 0, keptBytes).append(".").append(suffix).append(".part");
    return temporary;
}

ReplacingOutput::~ReplacingOutput() {
    discard();
}

ReplacingOutput::Look ReplacingOutput::LookAt(const std::string& destination) {
    Look look;
    look.destination = destination;
    look.target = destination;
#ifndef _WIN32
    // One look at the path: what it names, and whether it is a link. Replacing a symbolic link
    // replaces the file it points to, as writing through it would.
    struct stat info {};
    int found = ::lstat(destination.c_str(), &info);
    if (found == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::weakly_canonical(ToPath(destination), error);
        if (error) {
            look.targetError = error;
            return look;
        }
        look.target = FromPath(target);
        found = ::stat(look.target.c_str(), &info);
    }
    if (found != 0) {
        look.lookError = errno;
        return look;
    }
    look.mode = info.st_mode;
    look.owner = info.st_uid;
    look.group = info.st_gid;
    look.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
    return look;
}

std::optional<FileId> ReplacingOutput::lookAt(const std::string& destination) {
#ifdef _WIN32
    return IdentityOf(destination);
#else
    if (IsUnusablePath(destination)) {
        return std::nullopt;  // create() refuses it with its own look
    }
    look_ = LookAt(destination);
    if (look_->targetError) {
        return IdentityOf(destination);
    }
    return look_->lookError == 0 ? std::optional<FileId>(look_->id) : std::nullopt;
#endif
}

std::error_code ReplacingOutput::create(const std::string& destination, bool* refused) {
    discard();
    if (refused) {
        *refused = false;
    }
    auto refuse = [&](std::error_code error) {
        if (refused) {
            *refused = true;
        }
        return error;
    };
    namespace stdfs = std::filesystem;
    std::error_code error;
    stdfs::path target = ToPath(destination);
    replacesFile_ = false;
#ifdef _WIN32
    // Replacing a symbolic link replaces the file it points to, as writing through it would.
    if (stdfs::is_symlink(target, error)) {
        target = stdfs::weakly_canonical(target, error);
        if (error) {
            return error;
        }
    }
#else
    // The look of lookAt(), when it was at this destination; else one now.
    const Look look =
        look_ && look_->destination == destination ? std::move(*look_) : LookAt(destination);
    look_.reset();
    if (look.targetError) {
        return look.targetError;
    }
    target = ToPath(look.target);
#endif
#ifdef _WIN32
    if (auto refusal = DeviceNameRefusal(destination)) {
        return refuse(refusal);
    }
    if (auto refusal = DeviceNameRefusal(FromPath(target))) {
        return refuse(refusal);
    }
    // Something is there (a reserved name such as CON or NUL always is): only a file on disk
    // that may be written is replaced.
    if (const HANDLE handle = OpenForFacts(FromPath(target)); handle != INVALID_HANDLE_VALUE) {
        const HandleFacts facts = FactsOf(handle);
        CloseHandle(handle);
        if (facts.refusal == std::errc::is_a_directory) {
            return facts.refusal;
        }
        if (facts.refusal) {
            return refuse(facts.refusal);
        }
        if (facts.information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
    } else if (const DWORD code = GetLastError();
               code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return LastWindowsError();
    }
#else
    if (look.lookError == 0) {
        if (S_ISDIR(look.mode)) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        if (auto kind = KindRefusal(look.mode)) {
            return refuse(kind);
        }
        // Root may write anything; a file that grants nobody the right to write counts as
        // read-only for it too.
        const bool writable = ::geteuid() == 0
                                  ? (look.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                  : ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
        mode_ = look.mode & 07777;
        owner_ = look.owner;
        group_ = look.group;
    } else if (look.lookError != ENOENT) {
        return {look.lookError, std::generic_category()};
    }
#endif
    stdfs::path folder = target.parent_path();
    std::string name = FromPath(target.filename());
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path candidate = folder / ToPath(TemporaryName(name, UniqueSuffix()));
        int fd = OpenFile(FromPath(candidate), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            fd_ = fd;
            destination_ = FromPath(target);
            temporaryPath_ = FromPath(candidate);
            return {};
        }
        if (errno == EEXIST) {
            continue;
        }
        auto createError = LastError();
        // A folder that takes no new file: an existing file that may be written is written in
        // place, as a plain overwrite would.
        if (replacesFile_ && (errno == EACCES || errno == EPERM || errno == EROFS)) {
#ifdef _WIN32
            fd = OpenFile(FromPath(target), _O_WRONLY);
#else
            fd = OpenFile(target.string(), O_WRONLY | O_NONBLOCK);
            struct stat opened {};
            if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
                CloseFile(fd);
                return refuse(FileRefusal::kOtherKind);
            }
#endif
            if (fd < 0) {
                return LastError();
            }
            fd_ = fd;
            inPlace_ = true;
            writtenBytes_ = 0;
            destination_ = FromPath(target);
            return {};
        }
        return createError;
    }
    return std::make_error_code(std::errc::file_exists);
}

namespace {

// Writes all of `bytes`: at `offset` when given, at the file's position otherwise. A write that
// makes no progress (a full disk) is an error.
std::error_code WriteAll(int fd, std::span<const std::byte> bytes, const std::uint64_t* offset) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        long long done = offset ? WriteSomeAt(fd, bytes.data() + written, bytes.size() - written,
                                              *offset + written)
                                : WriteSome(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (done == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        written += static_cast<std::size_t>(done);
    }
    return {};
}

}  // namespace

std::error_code ReplacingOutput::write(std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (auto error = WriteAll(fd_, bytes, nullptr)) {
        return error;
    }
    writtenBytes_ += bytes.size();
    return {};
}

std::error_code ReplacingOutput::writeAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (auto error = WriteAll(fd_, bytes, &offset)) {
        return error;
    }
    // The furthest end, also when several threads write at once.
    const std::uint64_t end = offset + bytes.size();
    std::uint64_t furthest = writtenBytes_.load(std::memory_order_relaxed);
    while (furthest < end &&
           !writtenBytes_.compare_exchange_weak(furthest, end, std::memory_order_relaxed)) {
    }
    return {};
}

std::error_code ReplacingOutput::commit() {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    int fd = fd_;
    fd_ = -1;
    if (inPlace_) {
        inPlace_ = false;
        std::error_code error;
#ifdef _WIN32
        if (_chsize_s(fd, static_cast<long long>(writtenBytes_.load())) != 0) {
            error = LastError();
        }
#else
        if (::ftruncate(fd, static_cast<off_t>(writtenBytes_.load())) != 0) {
            error = LastError();
        }
#endif
        if (CloseFile(fd) != 0 && !error) {
            error = LastError();
        }
        return error;
    }
#ifndef _WIN32
    if (replacesFile_) {
        // The owner first: a change of owner clears the set-user-ID bits that fchmod restores.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (static_cast<long long>(now.st_uid) != owner_ ||
                                       static_cast<long long>(now.st_gid) != group_)) {
            [[maybe_unused]] int ignored =
                ::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        }
        ::fchmod(fd, static_cast<mode_t>(mode_));
    }
#endif
    if (CloseFile(fd) != 0) {
        auto error = LastError();
        std::error_code ignored;
        std::filesystem::remove(ToPath(temporaryPath_), ignored);
        temporaryPath_.clear();
        return error;
    }
    std::error_code error;
#ifdef _WIN32
    // One call that replaces an existing file, as rename() does on POSIX.
    if (!MoveFileExW(ToPath(temporaryPath_).c_str(), ToPath(destination_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastWindowsError();
    }
#else
    std::filesystem::rename(temporaryPath_, destination_, error);
#endif
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(ToPath(temporaryPath_), ignored);
    }
    temporaryPath_.clear();
    return error;
}

void ReplacingOutput::discard() {
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
    inPlace_ = false;
    writtenBytes_ = 0;
    if (!temporaryPath_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(ToPath(temporaryPath_), ignored);
        temporaryPath_.clear();
    }
}

}  // namespace tessaloom
