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
#include <random>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <share.h>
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
int OpenFile(const std::string& path, int flags, int mode = 0) {
    int fd = -1;
    _sopen_s(&fd, path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, mode);
    return fd;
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
int CloseFile(int fd) {
    return ::close(fd);
}
#endif

// Why a path that exists cannot be read from or replaced as a file, from its mode; empty for a
// regular file.
std::error_code KindRefusal(unsigned mode) {
#ifdef _WIN32
    if ((mode & _S_IFMT) == _S_IFDIR) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    return (mode & _S_IFMT) == _S_IFREG ? std::error_code{} : FileRefusal::kOtherKind;
#else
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
#endif
}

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

FileIdentity IdentityOf(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return {};
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
}

std::error_code InputFile::open(const std::string& path) {
    close();
#ifdef _WIN32
    int fd = OpenFile(path, _O_RDONLY);
    if (fd < 0) {
        return LastError();
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0) {
        auto error = LastError();
        CloseFile(fd);
        return error;
    }
    if (auto refusal = KindRefusal(info.st_mode)) {
        CloseFile(fd);
        return refusal;
    }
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
#endif
    fd_ = fd;
    sizeBytes_ = static_cast<std::uint64_t>(info.st_size);
#ifndef _WIN32
    identity_ = {true, static_cast<std::uint64_t>(info.st_dev),
                 static_cast<std::uint64_t>(info.st_ino)};
#endif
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
    return "." + name.substr(0, keptBytes) + "." + suffix + ".part";
}

ReplacingOutput::~ReplacingOutput() {
    discard();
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
    stdfs::path target(destination);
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
    // One look at the path: what it names, and whether it is a link. Replacing a symbolic link
    // replaces the file it points to, as writing through it would.
    struct stat info {};
    int found = ::lstat(target.c_str(), &info);
    if (found == 0 && S_ISLNK(info.st_mode)) {
        target = stdfs::weakly_canonical(target, error);
        if (error) {
            return error;
        }
        found = ::stat(target.c_str(), &info);
    }
#endif
#ifdef _WIN32
    auto status = stdfs::status(target, error);
    if (!error && stdfs::exists(status)) {
        if (stdfs::is_directory(status)) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        if (!stdfs::is_regular_file(status)) {
            return refuse(FileRefusal::kOtherKind);
        }
        if ((status.permissions() & stdfs::perms::owner_write) == stdfs::perms::none) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
    }
#else
    if (found == 0) {
        if (S_ISDIR(info.st_mode)) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        if (auto kind = KindRefusal(info.st_mode)) {
            return refuse(kind);
        }
        // Root may write anything; a file that grants nobody the right to write counts as
        // read-only for it too.
        const bool writable = ::geteuid() == 0
                                  ? (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                  : ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
        mode_ = info.st_mode & 07777;
        owner_ = info.st_uid;
        group_ = info.st_gid;
    } else if (errno != ENOENT) {
        return LastError();
    }
#endif
    stdfs::path folder = target.parent_path();
    std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path candidate = folder / TemporaryName(name, UniqueSuffix());
        int fd = OpenFile(candidate.string(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            fd_ = fd;
            destination_ = target.string();
            temporaryPath_ = candidate.string();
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
            fd = OpenFile(target.string(), _O_WRONLY);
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
            destination_ = target.string();
            return {};
        }
        return createError;
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code ReplacingOutput::write(std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        long long done = WriteSome(fd_, bytes.data() + written, bytes.size() - written);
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
    writtenBytes_ += written;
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
        if (_chsize_s(fd, static_cast<long long>(writtenBytes_)) != 0) {
            error = LastError();
        }
#else
        if (::ftruncate(fd, static_cast<off_t>(writtenBytes_)) != 0) {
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
        std::filesystem::remove(temporaryPath_, ignored);
        temporaryPath_.clear();
        return error;
    }
    std::error_code error;
    std::filesystem::rename(temporaryPath_, destination_, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath_, ignored);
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
        std::filesystem::remove(temporaryPath_, ignored);
        temporaryPath_.clear();
    }
}

}  // namespace tessaloom
