// What the engine refuses to read from or replace (FileRefusal), and which file a path names
// (IdentityOf): the engine's look at files through the platform. The platform calls themselves
// are in engine/file_access_platform.h, for the byte access files only.
#pragma once

#include <optional>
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

}  // namespace tessaloom

template <>
struct std::is_error_code_enum<tessaloom::FileRefusal> : std::true_type {};
