#include "engine/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#define TESSALOOM_O_BINARY _O_BINARY
#else
#include <sys/mman.h>
#include <unistd.h>
#define TESSALOOM_O_BINARY 0
#endif

namespace tessaloom {
namespace {

constexpr std::uint64_t kMapThresholdBytes = 8u << 20;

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
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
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

}  // namespace

InputFile::~InputFile() {
    close();
}

std::error_code InputFile::open(const std::string& path) {
    close();
    int fd = OpenFile(path, O_RDONLY);
    if (fd < 0) {
        return LastError();
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        auto error = LastError();
        CloseFile(fd);
        return error;
    }
    if (S_ISDIR(info.st_mode)) {
        CloseFile(fd);
        return std::make_error_code(std::errc::is_a_directory);
    }
    fd_ = fd;
    // Pipes and devices report no size: nothing is read from them.
    sizeBytes_ = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
#ifndef _WIN32
    // Mapping saves copying large files; for small ones its set-up costs more than it saves,
    // and it serialises threads on the process's memory map.
    if (sizeBytes_ >= kMapThresholdBytes && sizeBytes_ <= SIZE_MAX) {
        void* address =
            ::mmap(nullptr, static_cast<std::size_t>(sizeBytes_), PROT_READ, MAP_SHARED, fd_, 0);
        if (address != MAP_FAILED) {
            ::madvise(address, static_cast<std::size_t>(sizeBytes_), MADV_SEQUENTIAL);
            mapped_ = static_cast<const std::byte*>(address);
            mappedBytes_ = static_cast<std::size_t>(sizeBytes_);
        }
    }
#endif
    return {};
}

void InputFile::unmap() {
#ifndef _WIN32
    if (mapped_) {
        ::munmap(const_cast<std::byte*>(mapped_), mappedBytes_);
    }
#endif
    mapped_ = nullptr;
    mappedBytes_ = 0;
    releasedBytes_ = 0;
}

void InputFile::releaseMappedBefore(std::uint64_t offset) {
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

void InputFile::close() {
    unmap();
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
    sizeBytes_ = 0;
}

std::error_code InputFile::readAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    std::size_t filled = 0;
    std::error_code error;
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
    } else {
        // Never read past the size seen at open: a file that grows meanwhile does not change
        // the result, one that shrinks reads as zeros.
        std::size_t wanted = 0;
        if (offset < sizeBytes_) {
            wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), sizeBytes_ - offset));
        }
        while (filled < wanted) {
            long long got = ReadAt(fd_, buffer.data() + filled, wanted - filled, offset + filled);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = LastError();
                filled = 0;
                break;
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
    }
    std::memset(buffer.data() + filled, 0, buffer.size() - filled);
    return error;
}

ReplacingOutput::~ReplacingOutput() {
    discard();
}

std::error_code ReplacingOutput::create(const std::string& destination) {
    discard();
    namespace stdfs = std::filesystem;
    std::error_code error;
    stdfs::path target(destination);
    // Replacing a symbolic link replaces the file it points to, as writing through it would.
    if (stdfs::is_symlink(target, error)) {
        target = stdfs::weakly_canonical(target, error);
        if (error) {
            return error;
        }
    }
    if (stdfs::is_directory(target, error)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    stdfs::path folder = target.parent_path();
    std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path candidate = folder / ("." + name + "." + UniqueSuffix() + ".part");
        int fd = OpenFile(candidate.string(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            fd_ = fd;
            destination_ = target.string();
            temporaryPath_ = candidate.string();
            return {};
        }
        if (errno != EEXIST) {
            return LastError();
        }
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
    return {};
}

std::error_code ReplacingOutput::commit() {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    int fd = fd_;
    fd_ = -1;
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
    if (!temporaryPath_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporaryPath_, ignored);
        temporaryPath_.clear();
    }
}

}  // namespace tessaloom
