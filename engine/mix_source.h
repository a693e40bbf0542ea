// An input of a mix, opened and inspected once (MixSource): what every kernel reads, what the
// front ends check before mixing and what the waveform reader draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/byte_file.h"
#include "engine/wave_header.h"
#include "fs/file_id.h"

namespace tessaloom {

// Reads that fail or find the file cut short on purpose, at a byte chosen beforehand: the seam
// through which the tests make an input's reads fail at a point they control, whichever thread
// reads and whenever it gets there. Only the reads of the mix see it (MixSource::readAt); the
// header was read when the source was opened.
struct ReadFault {
    // The first byte of the file whose read fails, or where the file is cut.
    std::uint64_t from = 0;
    // For a failure: the first byte after it that reads again.
    std::uint64_t to = UINT64_MAX;
    // True: the file reads as though it had been cut at `from` after it was opened (the bytes
    // before are read, the rest are missing). False: a read that reaches a byte of [from, to)
    // fails with `error`.
    bool cut = false;
    std::error_code error = std::make_error_code(std::errc::io_error);
};

// An input opened and inspected once. Its header is read as ReadWaveHeader reads it, and every
// mix of it uses that header and the file opened then, so what was checked is what is mixed
// (a file replaced under the same name meanwhile does not change it). Only a regular file (or
// a link to one) is ever opened: a FIFO, a socket or a device is refused without opening it, so
// nothing waits for a writer. A mix may use one source from several threads at once.
class MixSource {
  public:
    // Sources of at most this many bytes are held in memory when asked for (see Open).
    static constexpr std::uint64_t kDefaultHoldBytes = 4u << 20;

    // Opens `path` and reads its header. `message` is told "The file is not found." where the
    // platform refuses the name (wildcards on Windows). With `holdBytes` > 0, a file of at most
    // that many bytes is read into memory once, and mixes read it from there. Never throws.
    static std::shared_ptr<const MixSource> Open(const std::string& path,
                                                 const MessageSink& message = {},
                                                 std::uint64_t holdBytes = 0);

    // The same, known by `name` in every message and in path() (a copy of standard input in a
    // temporary file is known as "-"). Never throws.
    static std::shared_ptr<const MixSource> OpenAs(const std::string& path,
                                                   const std::string& name);

    // The same, with every read of the mix meeting `fault` (for the tests). Such a source is
    // never held in memory nor mapped: every read goes through readAt.
    static std::shared_ptr<const MixSource> OpenWithReadFault(const std::string& path,
                                                              const ReadFault& fault);

    // A source of bytes in memory, known by `name` (for the fuzz targets: no file is opened).
    static std::shared_ptr<const MixSource> FromBytes(const std::string& name,
                                                      std::vector<std::byte> bytes);

    const std::string& path() const { return path_; }
    // The header as ReadWaveHeader gives it (zeros when the file could not be opened or read).
    const WaveHeader& header() const { return info_.header; }
    // What the file is, as InspectWave tells it.
    const WaveInfo& info() const { return info_; }

    bool isOpen() const { return file_.isOpen() || held_; }
    // Why the file could not be opened: no such file, permission denied, not a regular file (a
    // FileRefusal saying what it is)... Empty when it is open.
    std::error_code openError() const { return openError_; }
    // A sentence naming the path and what is wrong with it; empty when it is open.
    const std::string& openProblem() const { return openProblem_; }
    // The header could not be read although the file was opened (a failed read).
    bool headerFailed() const { return headerFailed_; }
    // The name is one the platform refuses (failure 52): it was not opened at all.
    bool badName() const { return badName_; }

    // Size of the file in bytes when it was opened.
    std::uint64_t size() const { return held_ ? heldBytes_.size() : file_.size(); }
    // The whole file, when it is held in memory; empty otherwise.
    std::span<const std::byte> heldBytes() const {
        return held_ ? std::span<const std::byte>(heldBytes_) : std::span<const std::byte>();
    }
    const InputFile& file() const { return file_; }
    // Which file was opened (also once it is held in memory).
    const std::optional<FileId>& identity() const { return identity_; }
    // True when reads meet a ReadFault (the source may then not be mapped).
    bool hasReadFault() const { return fault_.has_value(); }

    // Reads bytes at `offset` (from memory when held). Bytes past the size seen at open read as
    // zero. See InputFile::readAt for `filled`.
    std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer,
                           std::size_t* filled = nullptr) const;

    MixSource() = default;  // for Open; use Open

  private:
    std::string path_;
    InputFile file_;
    WaveInfo info_;
    std::error_code openError_;
    std::string openProblem_;
    bool headerFailed_ = false;
    bool badName_ = false;
    bool held_ = false;
    std::vector<std::byte> heldBytes_;
    std::optional<FileId> identity_;
    std::optional<ReadFault> fault_;
};

using MixSourcePtr = std::shared_ptr<const MixSource>;

// Whether the file at `output` is one of the inputs: the one rule of the engine and the front
// ends alike. An open source is compared by the file it opened (so a file replaced under its
// name since does not count), one that is not open by its path (the same file through links,
// or the same absolute path once "." and ".." are resolved). Returns the index in `sources` of
// the first input it is; nothing when it is none of them. `output` looks at the path once; the
// look is kept for its create() (the run frame passes the output it is about to create).
std::optional<std::size_t> InputAtOutput(const std::string& output,
                                         std::span<const MixSource* const> sources,
                                         ReplacingOutput* look = nullptr);
// The same for inputs known by their paths only (not opened yet), each compared as a source
// that is not open.
std::optional<std::size_t> InputAtOutput(const std::string& output,
                                         std::span<const std::string> inputs);
// True when InputAtOutput finds one.
inline bool OutputIsAnInput(const std::string& output, std::span<const MixSource* const> sources) {
    return InputAtOutput(output, sources).has_value();
}
inline bool OutputIsAnInput(const std::string& output, std::span<const std::string> inputs) {
    return InputAtOutput(output, inputs).has_value();
}

}  // namespace tessaloom
