// Minimal byte-level file access for the engine: reads at explicit offsets, and an output that
// is written to a temporary file beside its destination and renamed over it when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace tessaloom {

class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens an existing file for reading; never creates one.
    std::error_code open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // The whole file mapped into memory, when the platform allows it (empty otherwise). Reads
    // through it must run under RunGuardedAgainstBusErrors: the file may shrink meanwhile.
    std::span<const std::byte> mapping() const { return {mapped_, mappedBytes_}; }
    void unmap();
    // Tells the system that the mapped bytes before `offset` are done with, so that they stop
    // counting toward this process's memory. They stay readable.
    void releaseMappedBefore(std::uint64_t offset);

    // Size of the file in bytes, as it was when opened.
    std::uint64_t size() const { return sizeBytes_; }

    // Reads up to buffer.size() bytes at `offset`; bytes past the end of the file read as zero.
    // Returns an error only when the read itself fails (the buffer is then zero-filled).
    std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer) const;

  private:
    int fd_ = -1;
    std::uint64_t sizeBytes_ = 0;
    const std::byte* mapped_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::size_t releasedBytes_ = 0;
};

// A new file that takes the place of `destination` only when commit() succeeds. Until then the
// bytes go to a uniquely named temporary file in the destination's folder, which is removed
// when the output is discarded or destroyed without a commit.
class ReplacingOutput {
  public:
    ReplacingOutput() = default;
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    std::error_code create(const std::string& destination);
    bool isOpen() const { return fd_ >= 0; }

    // Appends all of `bytes`; a short write (a full disk) is an error.
    std::error_code write(std::span<const std::byte> bytes);

    // Closes the temporary file and renames it over the destination.
    std::error_code commit();
    // Closes and removes the temporary file; the destination stays as it was.
    void discard();

    const std::string& temporaryPath() const { return temporaryPath_; }

  private:
    int fd_ = -1;
    std::string destination_;
    std::string temporaryPath_;
};

}  // namespace tessaloom
