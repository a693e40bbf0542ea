// A file open for reading, mapped into memory (Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/byte_source.h"

namespace tessaloom {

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

}  // namespace tessaloom
