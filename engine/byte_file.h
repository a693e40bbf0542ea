// Byte-level file access for the engine: sources of bytes read at explicit offsets (a file, or
// bytes in memory), a memory mapping of a file, and an output that is written to a temporary
// file beside its destination and renamed over it when complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "fs/file_id.h"

namespace tessaloom {

// What the engine refuses to read from or replace, as error codes whose message says what the
// path names ("it is a FIFO (named pipe), not a regular file").
enum class FileRefusal {
    kFifo = 1,
    kSocket,
    kCharacterDevice,
    kBlockDevice,
    kOtherKind,
    kReadOnly,    // an existing file the user may not write
    kDeviceName,  // Windows: a reserved device name such as CON or NUL
};
const std::error_category& FileRefusalCategory();
// Found by argument-dependent lookup, so a FileRefusal converts to a std::error_code.
std::error_code make_error_code(FileRefusal refusal);

// The file `path` names (through links); nothing when it names nothing, or on Windows a device.
std::optional<FileId> IdentityOf(const std::string& path);

// Bytes read at explicit offsets.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Size in bytes (for a file: as it was when opened).
    virtual std::uint64_t size() const = 0;
    // Reads up to buffer.size() bytes at `offset`; bytes past size() read as zero. `filled`, when
    // given, receives how many bytes came from the source: fewer than it holds below size()
    // means that it became shorter meanwhile. Returns an error only when the read itself fails
    // (the bytes after the last one read are then zero).
    virtual std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer,
                                   std::size_t* filled = nullptr) const = 0;
};

// Bytes in memory, not owned.
class MemoryBytes final : public ByteSource {
  public:
    explicit MemoryBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer,
                           std::size_t* filled = nullptr) const override;

  private:
    std::span<const std::byte> bytes_;
};

// A regular file open for reading. readAt may be called from several threads at once.
class InputFile final : public ByteSource {
  public:
    InputFile() = default;
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;

    // Opens an existing regular file (or a link to one) for reading; never creates one. Anything
    // else is refused without being opened (a FIFO would wait for a writer, a device may act on
    // being opened): a folder with is_a_directory, the rest with a FileRefusal.
    std::error_code open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    int descriptor() const { return fd_; }
    // Which file was opened.
    const std::optional<FileId>& identity() const { return identity_; }

    std::uint64_t size() const override { return sizeBytes_; }
    // Never reads past the size seen at open: a file that grows meanwhile does not change the
    // result.
    std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer,
                           std::size_t* filled = nullptr) const override;

  private:
    int fd_ = -1;
    std::uint64_t sizeBytes_ = 0;
    std::optional<FileId> identity_;
};

// An open file mapped into memory whole (Linux). Reads through it must run under
// RunGuardedAgainstBusErrors: the file may be cut short meanwhile.
class FileMapping {
  public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps `file`; false (and nothing mapped) where that is not possible (empty, too large, not
    // on this platform).
    bool map(const InputFile& file);
    void unmap();
    std::span<const std::byte> bytes() const { return {mapped_, mappedBytes_}; }
    // Tells the system that the bytes before `offset` are done with, so that they stop counting
    // toward this process's memory. They stay readable.
    void releaseBefore(std::uint64_t offset);

  private:
    const std::byte* mapped_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::size_t releasedBytes_ = 0;
};

// A new file that takes the place of `destination` only when commit() succeeds. Until then the
// bytes go to a uniquely named temporary file in the destination's folder, which is removed
// when the output is discarded or destroyed without a commit. The replacement keeps the
// permission bits (and, where allowed, the owner and group) of the file it replaces.
//
// Only a missing path or a regular file (or a link to one) is ever replaced: a folder, a FIFO
// or a device is refused, and so is an existing file the user may not write. Where the folder
// takes no new file but the destination exists and may be written, the bytes are written into
// it in place (and a failed write then leaves it partly written).
class ReplacingOutput {
  public:
    ReplacingOutput() = default;
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // `refused` is set when the destination is refused for what it is (not a regular file, not
    // writable) rather than because it could not be made.
    std::error_code create(const std::string& destination, bool* refused = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    bool inPlace() const { return inPlace_; }

    // Appends all of `bytes`; a short write (a full disk) is an error.
    std::error_code write(std::span<const std::byte> bytes);
    // Writes all of `bytes` at `offset` from the start of the output, for writers that go back
    // to fill in a header (libsndfile's) or write parts of the output from several threads at
    // once (not on Windows, where a write at an offset is a seek and a write); not to be mixed
    // with write(). The output's size is the end of the furthest write.
    std::error_code writeAt(std::uint64_t offset, std::span<const std::byte> bytes);
    std::uint64_t writtenBytes() const { return writtenBytes_.load(std::memory_order_relaxed); }

    // Closes the temporary file and renames it over the destination (in place: cuts the file
    // to the bytes written and closes it).
    std::error_code commit();
    // Closes and removes the temporary file; the destination stays as it was (in place: it is
    // closed as it is).
    void discard();

    const std::string& temporaryPath() const { return temporaryPath_; }

    // The file `destination` names (through links), or nothing when it names nothing (on Windows
    // also a device). The look is kept: the next create() of the same destination uses it
    // instead of looking again.
    std::optional<FileId> lookAt(const std::string& destination);

  private:
    // What one look at a destination found (not on Windows, which looks through a handle).
    struct Look {
        std::string destination;
        std::string target;           // where the bytes go: a link's target, else destination
        std::error_code targetError;  // a link whose target could not be made out
        int lookError = 0;            // errno of a look that found nothing; 0 when found
        unsigned mode = 0;
        long long owner = -1;
        long long group = -1;
        FileId id;
    };
    static Look LookAt(const std::string& destination);

    std::optional<Look> look_;
    int fd_ = -1;
    bool inPlace_ = false;
    std::atomic<std::uint64_t> writtenBytes_ = 0;
    std::string destination_;
    std::string temporaryPath_;
    // What the replaced file had, to give to its replacement.
    bool replacesFile_ = false;
    unsigned mode_ = 0;
    long long owner_ = -1;
    long long group_ = -1;
};

// The name of the temporary file for a destination named `name` (no folder): within
// `nameLimitBytes`, however long `name` is. `suffix` makes it unique.
std::string TemporaryName(const std::string& name, const std::string& suffix,
                          std::size_t nameLimitBytes = 255);

}  // namespace tessaloom

template <>
struct std::is_error_code_enum<tessaloom::FileRefusal> : std::true_type {};
