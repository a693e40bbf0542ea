// What the file system says of a path: its attribute bits as the windows test them, whether it
// is a file that can be opened for reading, and the identity of what it names. Paths are UTF-8
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

// Attribute bits as the file system reports them. On Linux: directory for a folder, archive for
// every regular file, hidden for a name starting with ".", alias for a symbolic link, read-only
// when the user may not write; system and compressed are never set there.
inline constexpr int kAttributeReadOnly = 1;
inline constexpr int kAttributeHidden = 2;
inline constexpr int kAttributeSystem = 4;
inline constexpr int kAttributeDirectory = 16;
inline constexpr int kAttributeArchive = 32;
inline constexpr int kAttributeAlias = 1024;
inline constexpr int kAttributeCompressed = 2048;

// True when `path` names a regular file (also through links) that can be opened for reading.
// Folders, devices, FIFOs, sockets, broken links and empty text give false. Never blocks: only a
// regular file is ever opened. Never throws.
bool IsExistingFile(const std::string& path);

// True when the attributes of `path` cannot be read (missing, a broken link, empty text).
// Never throws.
bool IsBadFileName(const std::string& path);

// The attribute value of `path` (following links; alias added when the path itself is a link,
// also when written with a trailing separator). Throws Failure when it cannot be read.
int GetAttributes(const std::string& path);

// Identifies a folder whatever path reaches it: the device and the file number.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};

// The identity of what `path` names (following links), or nothing when it cannot be read.
// Never throws but for running out of memory.
std::optional<FolderIdentity> FolderIdentityOf(const std::string& path);

}  // namespace tessaloom
