/*
 * Moves sound between the standard streams and scratch files, so that the mixes work on ordinary
 * files. ScratchFolder makes one folder with a random name inside the temporary folder, readable
 * only by its owner, and removes it with everything in it when destroyed; make() must have
 * succeeded before file() names a path inside it. SpoolStandardInput copies standard input into
 * such a file in 1 MiB blocks, checking the stream's head, the room left and interrupts as it
 * goes, then fills in RIFF sizes that a pipe left out. StandardOutputProblem refuses a terminal,
 * and CopyToStandardOutput sends a finished result out in the same size of block.
 */
#include "cli/streams.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <span>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "batch/refusals.h"
#include "cli/console.h"
#include "engine/byte_source.h"
#include "engine/wave_format.h"
#include "fs/path_helpers.h"

namespace tessaloom::cli {
namespace {

namespace stdfs = std::filesystem;

// Standard input and output are copied this many bytes at a time.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// Standard input is copied only while this much room stays in the temporary folder.
constexpr std::uintmax_t kSpareBytes = std::uintmax_t{16} << 20;

// Turns an errno value into its message through the generic error category.
std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// Fills in the sizes a RIFF/WAVE file written into a pipe lacks (StreamedWaveSizes), so that
// it reads as its writer would have written it into a file.
void FillInStreamedWaveSizes(const std::string& file) {
    std::vector<SizeField> fields;
    {
        InputFile input;
        if (input.open(file)) {
            return;
        }
        fields = StreamedWaveSizes(input);
    }
    // No fields means the file lacks no sizes, so it is left untouched.
    if (fields.empty()) {
        return;
    }
    std::fstream stream(ToPath(file), std::ios::in | std::ios::out | std::ios::binary);
    for (const SizeField& field : fields) {
        char value[4];
        // Each size is written as four bytes, lowest first: the value 0x00012345 becomes the bytes
        // 45 23 01 00 at field.offset.
        for (int k = 0; k < 4; ++k) {
            value[k] = static_cast<char>(field.value >> (8 * k));
        }
        stream.seekp(static_cast<std::streamoff>(field.offset));
        stream.write(value, sizeof value);
    }
}

}  // namespace

ScratchFolder::~ScratchFolder() {
    if (!folder_.empty()) {
        std::error_code ignored;
        stdfs::remove_all(folder_, ignored);
    }
}

std::optional<std::string> ScratchFolder::make() {
    // Calling make() again after it has succeeded reports success and makes no second folder.
    if (!folder_.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const stdfs::path temporary = stdfs::temp_directory_path(error);
    if (error) {
        return "cannot find the temporary folder for standard input or output: " + error.message();
    }
    std::random_device device;
    // Up to 100 random names are tried; a name that already exists makes create_directory return
    // false without an error, so the next name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "tessaloom-mix-%08x%08x", device(), device());
        const stdfs::path folder = temporary / name;
        if (stdfs::create_directory(folder, error)) {
            folder_ = folder;
            // The owner's alone, as mkdtemp makes it: what passes through holds someone's sound.
            stdfs::permissions(folder, stdfs::perms::owner_all, error);
            return std::nullopt;
        }
        if (error) {
            return "cannot make a folder in '" + FromPath(temporary) +
                   "' for standard input or output: " + error.message();
        }
    }
    return "cannot make a folder of a new name in '" + FromPath(temporary) + "'";
}

std::string ScratchFolder::file(const std::string& name) const {
    return FromPath(folder_ / ToPath(name));
}

std::optional<SpoolFailure> SpoolStandardInput(const std::string& file) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    auto failed = [](std::string text) { return SpoolFailure{std::move(text)}; };
    std::ofstream out(ToPath(file), std::ios::binary | std::ios::trunc);
    if (!out) {
        return failed("cannot copy standard input to '" + file + "': " + ErrorText(errno));
    }
    const stdfs::path folder = ToPath(file).parent_path();
    std::vector<char> block(kBlockBytes);
    std::uintmax_t copied = 0;
    // `first` is true only for the first read, the only one whose head is checked.
    for (bool first = true;; first = false) {
        const std::size_t got = std::fread(block.data(), 1, block.size(), stdin);
        if (Interrupted()) {
            return failed("interrupted while reading standard input");
        }
        // Only a first read that fills the whole 1 MiB block is passed to StreamHeadProblem;
        // shorter input is not checked here.
        if (first && got == block.size()) {
            const std::string problem =
                StreamHeadProblem("-", std::as_bytes(std::span<const char>(block.data(), got)));
            if (!problem.empty()) {
                return SpoolFailure{problem, true};
            }
        }
        if (got > 0) {
            std::error_code spaceError;
            const stdfs::space_info room = stdfs::space(folder, spaceError);
            // A block is written only while the room left would still be at least kSpareBytes
            // afterwards. With a 1 MiB block, 20 MiB free lets the copy go on, while 16.5 MiB free
            // stops it, since 16.5 < 1 + 16. When the room cannot be found, the copy goes on.
            if (!spaceError && room.available < got + kSpareBytes) {
                // When the file lies in a ScratchFolder, folder.parent_path() is the temporary
                // folder itself, which is what TMPDIR would change.
                return failed("standard input would fill the temporary folder '" +
                              FromPath(folder.parent_path()) + "' (stopped after " +
                              std::to_string(copied >> 20) + " MiB, with " +
                              std::to_string(room.available >> 20) +
                              " MiB free); set TMPDIR to a folder with more room");
            }
            if (!out.write(block.data(), static_cast<std::streamsize>(got))) {
                return failed("cannot copy standard input to '" + file + "': " + ErrorText(errno));
            }
            copied += got;
        }
        // A short read fails on a stream error and stops at end of file; otherwise the loop reads
        // again.
        if (got < block.size()) {
            if (std::ferror(stdin)) {
                return failed("cannot read standard input: " + ErrorText(errno));
            }
            if (std::feof(stdin)) {
                break;
            }
        }
    }
    out.close();
    if (!out) {
        return failed("cannot copy standard input to '" + file + "': " + ErrorText(errno));
    }
    // The sizes are filled in only after the copy has closed cleanly, since this reopens the file
    // for writing.
    FillInStreamedWaveSizes(file);
    return std::nullopt;
}

void UnlinkOpened([[maybe_unused]] const std::string& file) {
#ifndef _WIN32
    // An open file stays readable once unlinked; on Windows it could not be removed while open,
    // and the scratch folder takes it at the end.
    std::error_code ignored;
    // A failure to remove the file is ignored; the ScratchFolder destructor removes what is left.
    stdfs::remove(ToPath(file), ignored);
#endif
}

std::optional<std::string> StandardOutputProblem() {
#ifdef _WIN32
    const bool terminal = _isatty(_fileno(stdout)) != 0;
#else
    const bool terminal = isatty(STDOUT_FILENO) != 0;
#endif
    // Only a terminal is refused; a file or a pipe passes.
    if (terminal) {
        return "standard output is a terminal, which takes no sound; send the result ('-') to a "
               "file or a pipe";
    }
    return std::nullopt;
}

std::optional<std::string> CopyToStandardOutput(const std::string& file) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A reader that goes away fails the write with EPIPE, said as a failure, rather than ending
    // the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::ifstream in(ToPath(file), std::ios::binary);
    if (!in) {
        return "cannot read the result in '" + file + "': " + ErrorText(errno);
    }
    std::vector<char> block(kBlockBytes);
    // Each pass sends what the read got, including the short last block, before the loop ends at
    // end of file.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && std::fwrite(block.data(), 1, got, stdout) != got) {
            return "cannot write the result to standard output: " + ErrorText(errno);
        }
        if (Interrupted()) {
            return "interrupted while writing the result to standard output";
        }
    }
    // bad() tells a read error apart from end of file, which sets only eofbit and failbit.
    if (in.bad()) {
        return "cannot read the result in '" + file + "': " + ErrorText(errno);
    }
    // The flush pushes out buffered bytes, so that a failed write is reported here rather than
    // lost when the program exits.
    if (std::fflush(stdout) != 0) {
        return "cannot write the result to standard output: " + ErrorText(errno);
    }
    return std::nullopt;
}

}  // namespace tessaloom::cli
