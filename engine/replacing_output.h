// The output of a mix: a new file that takes the place of its destination only when complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/file_access.h"
#include "fs/file_id.h"

namespace tessaloom {

// When a result is made durable (synced to the disk) before it takes its destination's place, so
// that a crash or a power cut after the rename never leaves an empty or partial file where the
// older one was. A synced result's folder is synced after the rename (Linux; Windows writes a
// rename through).
enum class OutputSync {
    // Only a result that replaces an existing file, as a cautious saver does; a new file is
    // left to the system's write-back, as cp, sox and ffmpeg leave it.
    kReplaced,
    // Every result (one file per click, as QSaveFile does).
    kEvery,
    // Every result, as one group: finish() closes the result without renaming it, and
    // CommitFinished syncs a whole group of them with one barrier, then renames them.
    kGrouped,
    // As kReplaced, with the results that replace a file grouped as kGrouped groups them (a
    // batch run again over its older results); a new file is renamed at once, unsynced.
    kReplacedGrouped,
};

// A result complete in its temporary file and closed, waiting for CommitFinished to take its
// destination's place.
struct FinishedOutput {
    std::string temporaryPath;
    std::string destination;
};

// A new file that takes the place of `destination` only when commit() succeeds. Until then the
// bytes go to a uniquely named temporary file in the destination's folder, which is removed
// when the output is discarded or destroyed without a commit. The replacement keeps the
// permission bits (and, where allowed, the owner and group) of the file it replaces.
//
// Only a missing path or a regular file (or a link to one) is ever replaced: a folder, a FIFO
// or a device is refused, and so is an existing file the user may not write. Where the folder
// takes no new file but the destination exists and may be written, the bytes are written into
// it in place (and a failed write then leaves it partly written).
class ReplacingOutput {
  public:
    ReplacingOutput() = default;
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // `refused` is set when the destination is refused for what it is (not a regular file, not
    // writable) rather than because it could not be made.
    std::error_code create(const std::string& destination, bool* refused = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    bool inPlace() const { return inPlace_; }

    // Appends all of `bytes`; a short write (a full disk) is an error.
    std::error_code write(std::span<const std::byte> bytes);
    // Writes all of `bytes` at `offset` from the start of the output, for writers that go back
    // to fill in a header (libsndfile's) or write parts of the output from several threads at
    // once (not on Windows, where a write at an offset is a seek and a write); not to be mixed
    // with write(). The output's size is the end of the furthest write.
    std::error_code writeAt(std::uint64_t offset, std::span<const std::byte> bytes);
    std::uint64_t writtenBytes() const { return writtenBytes_.load(std::memory_order_relaxed); }

    // Closes the temporary file and renames it over the destination (in place: cuts the file
    // to the bytes written and closes it). A result that replaces a file, or with
    // OutputSync::kEvery any result, is synced before the rename and its folder after it; a
    // failed sync is an error, and the destination then stays as it was. (kGrouped: as kEvery,
    // kReplacedGrouped: as kReplaced; see finish().)
    std::error_code commit(OutputSync sync = OutputSync::kReplaced);
    // Closes the temporary file without renaming it, and hands it over: `finished` names it and
    // its destination, for CommitFinished; it is no longer this output's to remove. Not for an
    // output written in place (commit() it).
    std::error_code finish(FinishedOutput& finished);
    // Closes and removes the temporary file; the destination stays as it was (in place: it is
    // closed as it is).
    void discard();

    const std::string& temporaryPath() const { return temporaryPath_; }
    // True when the output takes the place of an existing file.
    bool replacesFile() const { return replacesFile_; }

    // The file `destination` names (through links), or nothing when it names nothing (on Windows
    // also a device). The look is kept: the next create() of the same destination uses it
    // instead of looking again.
    std::optional<FileId> lookAt(const std::string& destination);

  private:
    // Gives the file what the replaced file had, and closes it; the temporary file is removed
    // when that fails.
    std::error_code closeTemporary(int fd, bool sync);

    // What one look at a destination found (not on Windows, which looks through a handle).
    struct Look {
        std::string destination;
        std::string target;           // where the bytes go: a link's target, else destination
        std::error_code targetError;  // a link whose target could not be made out
        int lookError = 0;            // errno of a look that found nothing; 0 when found
        unsigned mode = 0;
        long long owner = -1;
        long long group = -1;
        FileId id;
    };
    static Look LookAt(const std::string& destination);

    std::optional<Look> look_;
    int fd_ = -1;
    bool inPlace_ = false;
    std::atomic<std::uint64_t> writtenBytes_ = 0;
    std::string destination_;
    std::string temporaryPath_;
    // What the replaced file had, to give to its replacement.
    bool replacesFile_ = false;
    unsigned mode_ = 0;
    long long owner_ = -1;
    long long group_ = -1;
};

// Puts every finished output of `outputs` in its destination's place with one sync of each file
// system they are on (syncfs; on Windows a sync of each file) before any rename, then one sync of
// each folder renamed into. Returns one error per output, in order: empty when it stands at its
// destination; otherwise its temporary file is removed and the destination is as it was (a
// failed barrier fails every output behind it). Never throws.
std::vector<std::error_code> CommitFinished(const std::vector<FinishedOutput>& outputs);

// The name of the temporary file for a destination named `name` (no folder): within
// `nameLimitBytes`, however long `name` is. `suffix` makes it unique.
std::string TemporaryName(const std::string& name, const std::string& suffix,
                          std::size_t nameLimitBytes = 255);

}  // namespace tessaloom
