// The platform calls under the engine's byte access (engine/byte_source.cpp,
// engine/replacing_output.cpp, engine/file_access.cpp): opening, reading and writing at offsets
// and closing by descriptor, and what a path or a handle is. Not for the rest of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaloom::file_access {

// errno of the call that failed last, as an error code.
std::error_code LastError();

// Opens `path` with open(2)'s flags (not inherited by child processes, never becoming a
// controlling terminal); -1 and errno on failure.
int OpenFile(const std::string& path, int flags, int mode = 0);
// Reads up to `count` bytes at `offset`: the bytes read, 0 at the end, -1 and errno on failure.
long long ReadAt(int fd, void* buffer, std::size_t count, std::uint64_t offset);
// Writes up to `count` bytes at the file position, or at `offset`; as ReadAt.
long long WriteSome(int fd, const void* buffer, std::size_t count);
long long WriteSomeAt(int fd, const void* buffer, std::size_t count, std::uint64_t offset);
int CloseFile(int fd);

// Makes the bytes written through `fd` durable (fdatasync; FlushFileBuffers on Windows): once it
// returns, a crash or a power cut leaves them on the disk. A file system that cannot sync (one
// that answers EINVAL or "not supported") counts as synced: there is nothing more to ask of it.
std::error_code SyncFileData(int fd);
// Makes the entries of `folder` durable (fsync of the folder), so that a rename into it survives
// a crash. Nothing on Windows, which syncs no folder (a rename there is written through).
std::error_code SyncFolder(const std::string& folder);
// Makes everything written to the file system that holds `path` durable (syncfs): one barrier
// for a whole group of files. Windows has none (function_not_supported); sync each file there.
std::error_code SyncFileSystem(const std::string& path);

#ifdef _WIN32
// The error of the last failed Windows call, as the errno value the callers compare with
// (std::errc), or as the system's own code when there is no such value.
std::error_code LastWindowsError();

// Why a path is refused by its text alone: a path in the device namespace ("\\.\PIPE\name",
// "\\.\COM1"; named pipes are Windows' FIFOs, and opening one connects to whoever serves
// it), or a reserved device name such as CON or NUL, in any folder and with any extension.
// Such a path is refused before anything opens it.
std::error_code DeviceNameRefusal(const std::string& path);

// What the handle of an existing path is. Only files on disk are read or replaced: a reserved
// device name (CON, NUL, COM1, ...) or a pipe is refused, as FIFOs and devices are elsewhere.
struct HandleFacts {
    std::error_code refusal;
    BY_HANDLE_FILE_INFORMATION information{};
};
HandleFacts FactsOf(HANDLE handle);

// Opens an existing path without asking for any access (a folder opens too), following links.
HANDLE OpenForFacts(const std::string& path);
#else
// Why a path that exists cannot be read from or replaced as a file, from its mode; empty for a
// regular file. (Windows: FactsOf.)
std::error_code KindRefusal(unsigned mode);
#endif

}  // namespace tessaloom::file_access
