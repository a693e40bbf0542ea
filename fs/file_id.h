// Which file a path names, whatever the spelling: another spelling, a link or a second name of a
// file all give one identity. Paths are UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

// Identifies a file or a folder whatever path reaches it: the device (the volume on Windows) and
// the file number.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileId&) const = default;
};

// The identity of what `path` names (following links), or nothing when it names nothing or
// cannot be looked at. Never throws but for running out of memory.
std::optional<FileId> FileIdOf(const std::string& path);

// The identity of the file open as the C runtime's file descriptor `descriptor` (a file
// descriptor on Linux), or nothing when it cannot be looked at. Never throws.
std::optional<FileId> FileIdOfDescriptor(int descriptor);

// True when `a` and `b` name the same file: the same identity when both exist, otherwise the same
// place once made absolute and normalised with the links that exist resolved (so a result not
// written yet is the same file as another spelling of its path). Never throws.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tessaloom
