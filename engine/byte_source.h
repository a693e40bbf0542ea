// Sources of bytes read at explicit offsets: bytes in memory and a regular file open for
// reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "engine/file_access.h"
#include "fs/file_id.h"

namespace tessaloom {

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

}  // namespace tessaloom
