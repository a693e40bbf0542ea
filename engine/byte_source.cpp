/*
 * Reads bytes at explicit offsets, either from memory or from an opened regular file. Both sources
 * clip every read to the size they know and zero-fill the rest of the buffer. InputFile::open
 * refuses anything but a regular file, records its size and identity, and readAt then reads by
 * offset and retries when interrupted. A move hands the descriptor over and leaves the source
 * closed, and close resets the size to zero.
 */
#include "engine/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/file_access_platform.h"
#include "fs/file_id.h"
#include "fs/path_helpers.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tessaloom {

using namespace file_access;

std::error_code MemoryBytes::readAt(std::uint64_t offset, std::span<std::byte> buffer,
                                    std::size_t* filled) const {
    // Example: with 100 bytes, offset 90 and a 32-byte buffer, count is min(32, 10) = 10, the
    // other 22 bytes are zeroed and filled is 10; an offset at or past 100 gives 0 and an all-zero
    // buffer.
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

// Exchanging with -1 leaves the moved-from object closed, so its destructor closes nothing that
// this one now owns.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      sizeBytes_(std::exchange(other.sizeBytes_, 0)),
      identity_(std::exchange(other.identity_, {})) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // The guard keeps a self-move from closing the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        sizeBytes_ = std::exchange(other.sizeBytes_, 0);
        identity_ = std::exchange(other.identity_, {});
    }
    return *this;
}

std::error_code InputFile::open(const std::string& path) {
    // Closing first means a failed open leaves the object closed rather than holding the previous
    // file.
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
    // On success the C runtime descriptor owns the handle, so the handle is closed here only on
    // failure.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return LastError();
    }
    fd_ = fd;
    // Joins the two 32-bit halves of the size: high 1 and low 0 give 4294967296 bytes.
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
    // Checks the opened descriptor itself, so the refusal applies to what is actually read, not
    // only to what the path named at stat time.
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
    // A closed source still zero-fills the whole buffer and reports filled as 0.
    if (fd_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
    } else {
        std::size_t wanted = 0;
        if (offset < sizeBytes_) {
            wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), sizeBytes_ - offset));
        }
        // Loops because a positional read may return fewer bytes than asked; on EINTR it retries
        // at the same offset.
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

}  // namespace tessaloom
