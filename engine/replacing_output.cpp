#include "engine/replacing_output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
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

namespace {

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

std::string TemporaryName(const std::string& name, const std::string& suffix,
                          std::size_t nameLimitBytes) {
    // "." + name + "." + suffix + ".part"
    const std::size_t extraBytes = 1 + 1 + suffix.size() + 5;
    std::size_t keptBytes = name.size();
    if (extraBytes + keptBytes > nameLimitBytes) {
        keptBytes = nameLimitBytes > extraBytes ? nameLimitBytes - extraBytes : 0;
        // Never cut a UTF-8 sequence in two.
        while (keptBytes > 0 && (static_cast<unsigned char>(name[keptBytes]) & 0xC0) == 0x80) {
            --keptBytes;
        }
    }
    std::string temporary;
    temporary.reserve(extraBytes + keptBytes);
    temporary.append(".").append(name, 0, keptBytes).append(".").append(suffix).append(".part");
    return temporary;
}

ReplacingOutput::~ReplacingOutput() {
    discard();
}

ReplacingOutput::Look ReplacingOutput::LookAt(const std::string& destination) {
    Look look;
    look.destination = destination;
    look.target = destination;
#ifndef _WIN32
    // One look at the path: what it names, and whether it is a link. Replacing a symbolic link
    // replaces the file it points to, as writing through it would.
    struct stat info {};
    int found = ::lstat(destination.c_str(), &info);
    if (found == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::weakly_canonical(ToPath(destination), error);
        if (error) {
            look.targetError = error;
            return look;
        }
        look.target = FromPath(target);
        found = ::stat(look.target.c_str(), &info);
    }
    if (found != 0) {
        look.lookError = errno;
        return look;
    }
    look.mode = info.st_mode;
    look.owner = info.st_uid;
    look.group = info.st_gid;
    look.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
    return look;
}

std::optional<FileId> ReplacingOutput::lookAt(const std::string& destination) {
#ifdef _WIN32
    return IdentityOf(destination);
#else
    if (IsUnusablePath(destination)) {
        return std::nullopt;  // create() refuses it with its own look
    }
    look_ = LookAt(destination);
    if (look_->targetError) {
        return IdentityOf(destination);
    }
    return look_->lookError == 0 ? std::optional<FileId>(look_->id) : std::nullopt;
#endif
}

std::error_code ReplacingOutput::create(const std::string& destination, bool* refused) {
    discard();
    if (refused) {
        *refused = false;
    }
    auto refuse = [&](std::error_code error) {
        if (refused) {
            *refused = true;
        }
        return error;
    };
    namespace stdfs = std::filesystem;
    std::error_code error;
    stdfs::path target = ToPath(destination);
    replacesFile_ = false;
#ifdef _WIN32
    // Replacing a symbolic link replaces the file it points to, as writing through it would.
    if (stdfs::is_symlink(target, error)) {
        target = stdfs::weakly_canonical(target, error);
        if (error) {
            return error;
        }
    }
#else
    // The look of lookAt(), when it was at this destination; else one now.
    const Look look =
        look_ && look_->destination == destination ? std::move(*look_) : LookAt(destination);
    look_.reset();
    if (look.targetError) {
        return look.targetError;
    }
    target = ToPath(look.target);
#endif
#ifdef _WIN32
    if (auto refusal = DeviceNameRefusal(destination)) {
        return refuse(refusal);
    }
    if (auto refusal = DeviceNameRefusal(FromPath(target))) {
        return refuse(refusal);
    }
    // Something is there (a reserved name such as CON or NUL always is): only a file on disk
    // that may be written is replaced.
    if (const HANDLE handle = OpenForFacts(FromPath(target)); handle != INVALID_HANDLE_VALUE) {
        const HandleFacts facts = FactsOf(handle);
        CloseHandle(handle);
        if (facts.refusal == std::errc::is_a_directory) {
            return facts.refusal;
        }
        if (facts.refusal) {
            return refuse(facts.refusal);
        }
        if (facts.information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
    } else if (const DWORD code = GetLastError();
               code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        return LastWindowsError();
    }
#else
    if (look.lookError == 0) {
        if (S_ISDIR(look.mode)) {
            return std::make_error_code(std::errc::is_a_directory);
        }
        if (auto kind = KindRefusal(look.mode)) {
            return refuse(kind);
        }
        // Root may write anything; a file that grants nobody the right to write counts as
        // read-only for it too.
        const bool writable = ::geteuid() == 0
                                  ? (look.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
                                  : ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
        if (!writable) {
            return refuse(FileRefusal::kReadOnly);
        }
        replacesFile_ = true;
        mode_ = look.mode & 07777;
        owner_ = look.owner;
        group_ = look.group;
    } else if (look.lookError != ENOENT) {
        return {look.lookError, std::generic_category()};
    }
#endif
    stdfs::path folder = target.parent_path();
    std::string name = FromPath(target.filename());
    for (int attempt = 0; attempt < 100; ++attempt) {
        stdfs::path candidate = folder / ToPath(TemporaryName(name, UniqueSuffix()));
        int fd = OpenFile(FromPath(candidate), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            fd_ = fd;
            destination_ = FromPath(target);
            temporaryPath_ = FromPath(candidate);
            return {};
        }
        if (errno == EEXIST) {
            continue;
        }
        auto createError = LastError();
        // A folder that takes no new file: an existing file that may be written is written in
        // place, as a plain overwrite would.
        if (replacesFile_ && (errno == EACCES || errno == EPERM || errno == EROFS)) {
#ifdef _WIN32
            fd = OpenFile(FromPath(target), _O_WRONLY);
#else
            fd = OpenFile(target.string(), O_WRONLY | O_NONBLOCK);
            struct stat opened {};
            if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
                CloseFile(fd);
                return refuse(FileRefusal::kOtherKind);
            }
#endif
            if (fd < 0) {
                return LastError();
            }
            fd_ = fd;
            inPlace_ = true;
            writtenBytes_ = 0;
            destination_ = FromPath(target);
            return {};
        }
        return createError;
    }
    return std::make_error_code(std::errc::file_exists);
}

namespace {

// Writes all of `bytes`: at `offset` when given, at the file's position otherwise. A write that
// makes no progress (a full disk) is an error.
std::error_code WriteAll(int fd, std::span<const std::byte> bytes, const std::uint64_t* offset) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        long long done = offset ? WriteSomeAt(fd, bytes.data() + written, bytes.size() - written,
                                              *offset + written)
                                : WriteSome(fd, bytes.data() + written, bytes.size() - written);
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

}  // namespace

std::error_code ReplacingOutput::write(std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (auto error = WriteAll(fd_, bytes, nullptr)) {
        return error;
    }
    writtenBytes_ += bytes.size();
    return {};
}

std::error_code ReplacingOutput::writeAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (auto error = WriteAll(fd_, bytes, &offset)) {
        return error;
    }
    // The furthest end, also when several threads write at once.
    const std::uint64_t end = offset + bytes.size();
    std::uint64_t furthest = writtenBytes_.load(std::memory_order_relaxed);
    while (furthest < end &&
           !writtenBytes_.compare_exchange_weak(furthest, end, std::memory_order_relaxed)) {
    }
    return {};
}

namespace {

// Renames `from` over `to`: one call that replaces an existing file, on both systems.
std::error_code RenameOver(const std::string& from, const std::string& to) {
    std::error_code error;
#ifdef _WIN32
    if (!MoveFileExW(ToPath(from).c_str(), ToPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastWindowsError();
    }
#else
    std::filesystem::rename(from, to, error);
#endif
    return error;
}

std::string FolderOf(const std::string& path) {
    return FromPath(ToPath(path).parent_path());
}

void RemoveFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(ToPath(path), ignored);
}

// Syncs the folder a result was renamed into. The result stands whatever this says: its bytes
// are on the disk, and a folder that cannot be synced risks only its new name in a crash.
void SyncFolderOf(const std::string& destination) {
    [[maybe_unused]] const std::error_code ignored = SyncFolder(FolderOf(destination));
}

}  // namespace

std::error_code ReplacingOutput::closeTemporary(int fd, bool sync) {
#ifndef _WIN32
    if (replacesFile_) {
        // The owner first: a change of owner clears the set-user-ID bits that fchmod restores.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (static_cast<long long>(now.st_uid) != owner_ ||
                                       static_cast<long long>(now.st_gid) != group_)) {
            [[maybe_unused]] int ignored =
                ::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        }
        ::fchmod(fd, static_cast<mode_t>(mode_));
    }
#endif
    std::error_code error = sync ? SyncFileData(fd) : std::error_code();
    if (CloseFile(fd) != 0 && !error) {
        error = LastError();
    }
    if (error) {
        RemoveFile(temporaryPath_);
        temporaryPath_.clear();
    }
    return error;
}

std::error_code ReplacingOutput::commit(OutputSync sync) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    int fd = fd_;
    fd_ = -1;
    if (inPlace_) {
        // The file's own bytes were replaced: synced as a replacing result is.
        inPlace_ = false;
        std::error_code error;
#ifdef _WIN32
        if (_chsize_s(fd, static_cast<long long>(writtenBytes_.load())) != 0) {
            error = LastError();
        }
#else
        if (::ftruncate(fd, static_cast<off_t>(writtenBytes_.load())) != 0) {
            error = LastError();
        }
#endif
        if (!error) {
            error = SyncFileData(fd);
        }
        if (CloseFile(fd) != 0 && !error) {
            error = LastError();
        }
        return error;
    }
    // The bytes reach the disk before the name does: a crash after the rename then finds the
    // whole result, never an empty file where the older one was.
    const bool synced = replacesFile_ || sync == OutputSync::kEvery || sync == OutputSync::kGrouped;
    if (auto error = closeTemporary(fd, synced)) {
        return error;
    }
    std::error_code error = RenameOver(temporaryPath_, destination_);
    if (error) {
        RemoveFile(temporaryPath_);
    } else if (synced) {
        SyncFolderOf(destination_);
    }
    temporaryPath_.clear();
    return error;
}

std::error_code ReplacingOutput::finish(FinishedOutput& finished) {
    if (fd_ < 0 || inPlace_) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    const int fd = fd_;
    fd_ = -1;
    if (auto error = closeTemporary(fd, false)) {
        return error;
    }
    finished = {std::move(temporaryPath_), destination_};
    temporaryPath_.clear();
    return {};
}

std::vector<std::error_code> CommitFinished(const std::vector<FinishedOutput>& outputs) {
    std::vector<std::error_code> errors(outputs.size());
    // The barrier: every result's bytes on the disk before any rename.
#ifdef _WIN32
    // No file-system barrier without administrator rights: each file is flushed.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const int fd = OpenFile(outputs[i].temporaryPath, _O_WRONLY);
        if (fd < 0) {
            errors[i] = LastError();
            continue;
        }
        errors[i] = SyncFileData(fd);
        if (CloseFile(fd) != 0 && !errors[i]) {
            errors[i] = LastError();
        }
    }
#else
    // One sync of each file system the results are on, found through their folders.
    std::vector<std::pair<dev_t, std::error_code> > fileSystems;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string folder = FolderOf(outputs[i].temporaryPath);
        struct stat info {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
            errors[i] = LastError();
            continue;
        }
        auto synced = std::find_if(fileSystems.begin(), fileSystems.end(),
                                   [&](const auto& done) { return done.first == info.st_dev; });
        if (synced == fileSystems.end()) {
            fileSystems.emplace_back(info.st_dev, SyncFileSystem(folder));
            synced = fileSystems.end() - 1;
        }
        errors[i] = synced->second;
    }
#endif
    // The renames, then one sync of each folder renamed into.
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!errors[i]) {
            errors[i] = RenameOver(outputs[i].temporaryPath, outputs[i].destination);
        }
        if (errors[i]) {
            RemoveFile(outputs[i].temporaryPath);
            continue;
        }
        std::string folder = FolderOf(outputs[i].destination);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    for (const std::string& folder : folders) {
        [[maybe_unused]] const std::error_code ignored = SyncFolder(folder);
    }
    return errors;
}

void ReplacingOutput::discard() {
    if (fd_ >= 0) {
        CloseFile(fd_);
        fd_ = -1;
    }
    inPlace_ = false;
    writtenBytes_ = 0;
    if (!temporaryPath_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(ToPath(temporaryPath_), ignored);
        temporaryPath_.clear();
    }
}

}  // namespace tessaloom
