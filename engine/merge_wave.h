// The two-file mix: every sample word of the output is the sum of both inputs' words, each
// halved first (truncating toward zero), so the sum never clips.
//
// The output is the input with more sample data (the first one when both hold the same amount),
// byte for byte, except for its sample bytes, which are replaced by the mix. The shorter input
// runs out first; from then on each 512-byte block of it contributes its first word, held for
// the whole block. Inputs are read as signed 16-bit little-endian words whatever they declare.
//
// Two ways in:
//   MergeWave(FirstFile, SecondFile, MergedFile, events)   what the windows call: opens both
//       inputs, reads their headers and mixes, reporting every failing step and going on.
//   MixSource::Open(...) once per input, then MergeWaveSources(first, second, MergedFile,
//       events, options, workspace)   what a batch calls: an input opened and inspected once is
//       mixed exactly as inspected, as often as wanted and from several threads at once; a
//       workspace per thread holds the buffers, made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/byte_file.h"
#include "engine/wave_header.h"
#include "fs/file_id.h"  // SameFile, which the callers of the mix use with it

namespace tessaloom {

inline constexpr std::string_view kMergeWaveLocation = "in Corvellan2021/08/31.modWave.MergeWave ";

// Mixing works on blocks of this many words; progress and the held word of a shorter input
// follow these blocks whatever buffer size the I/O uses.
inline constexpr std::size_t kBlockWords = 256;
inline constexpr std::size_t kBlockBytes = kBlockWords * 2;

// Step numbers of the mix, as the error report quotes them.
enum MergeWaveLine : int {
    kLineMakeFirstBlock = 100,
    kLineMakeSecondBlock = 102,
    kLineMakeMixedBlock = 104,
    kLineReadFirstHeader = 106,
    kLineReadSecondHeader = 108,
    kLineCompareSizes = 110,
    kLineCopyFirst = 114,
    kLineCopySecond = 118,
    kLineOpenFirst = 120,
    kLineOpenSecond = 122,
    kLineOpenMerged = 124,
    kLineReadFirstBlock = 126,
    kLineReadSecondBlock = 128,
    kLineWriteBlock = 142,
    kLineCloseFirst = 146,
    kLineCloseSecond = 148,
    kLineCloseMerged = 150,
};

// One failing step of the mix: its description and the step's line number.
struct StepFailure {
    std::string description;
    int line = 0;
};

struct MixEvents {
    // A step failed; the mix goes on with its next step (or ends, after a failed write or when
    // MixOptions::keepOlderOnFailure is set).
    std::function<void(const StepFailure&)> failure;
    // A plain message for the user (the header reader's "The file is not found.").
    MessageSink message;
    // The progress value after a block: bytes done × 100 ÷ the longer input's data size. May
    // pass 100 on the last block. Called once for each change of the value.
    std::function<void(int percent)> progress;
    // Asked between buffers: true abandons the mix, leaving MergedFile as it was.
    std::function<bool()> stop;
};

struct MixResult {
    bool written = false;     // a complete output now stands at MergedFile
    int failures = 0;         // steps reported through MixEvents::failure
    bool stopped = false;     // MixEvents::stop asked to abandon the mix
    std::uint64_t bytes = 0;  // the size of the output, when written
};

// How the mix reads its inputs. Every strategy gives the same bytes and progress values.
enum class ReadStrategy {
    Automatic,  // what is fastest (the default): Buffered, measured against Mapped
    Buffered,   // reads at explicit offsets into the workspace's buffers
    Mapped,     // maps each input into memory and mixes from the mapping (Linux); falls back
                // to Buffered where the platform or the file cannot be mapped
};

struct MixOptions {
    ReadStrategy read = ReadStrategy::Automatic;
    // Bytes read, mixed and written at a time; rounded down to whole 512-byte blocks, at least
    // one. 0 takes the engine's default.
    std::size_t bufferBytes = 0;
    // Any failed step (an input that cannot be opened or read, a header that cannot be read for
    // another reason than a missing file, an input that shrinks during the mix, a failed copy
    // or write) ends the mix at once: it is reported through MixEvents::failure, nothing is
    // committed, an older file at MergedFile stays untouched and no temporary file is left.
    // Without it (the windows), the mix goes on after a failed step as the error report's
    // "resume next" does, and a missing input is mixed as silence.
    bool keepOlderOnFailure = false;
    // A mix of more than a few buffers of two files read into buffers runs on two threads
    // (this one and the workspace's, made once), each reading, mixing and writing every other
    // buffer. Not on Windows.
    bool twoThreads = true;
};

// The buffers of a mix, made on first use and kept for the next mixes: a batch gives each of its
// threads one workspace, so that buffers are made once per thread, not once per file. Not for
// two mixes at once.
class MixWorkspace {
  public:
    MixWorkspace();
    ~MixWorkspace();
    MixWorkspace(const MixWorkspace&) = delete;
    MixWorkspace& operator=(const MixWorkspace&) = delete;

    struct Buffers;
    // The buffers for mixes of `bufferBytes` at a time (already rounded); null, or with the
    // line of the buffer that could not be made, when memory is short. Used by the engine.
    Buffers* buffers(std::size_t bufferBytes);

    // The converted mix's buffers and resamplers (engine/convert.cpp), kept likewise.
    struct Converted {
        virtual ~Converted() = default;
    };
    std::unique_ptr<Converted> converted;

  private:
    std::unique_ptr<Buffers> buffers_;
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
};

using MixSourcePtr = std::shared_ptr<const MixSource>;

// Mixes FirstFile and SecondFile into MergedFile, reading each input's header first. The output
// is written to a temporary file beside MergedFile and renamed over it only when complete, so a
// failed mix leaves an older file at MergedFile untouched; where the folder takes no new file,
// an existing writable MergedFile is written in place. MergedFile naming either input, an
// existing MergedFile that may not be written, and one that is not a regular file (a FIFO, a
// device) are refused before anything is written. Never throws.
MixResult MergeWave(const std::string& FirstFile, const std::string& SecondFile,
                    const std::string& MergedFile, const MixEvents& events = {});

// The same mix of two sources opened beforehand, with options. (A name of its own, so that
// MergeWave stays one function that the windows can hold as a MergeFunction.) `workspace` may be
// null (buffers are then made for this call). A source that is not open is mixed as a missing
// input (its opening and its reads reported, its words silence) unless
// options.keepOlderOnFailure ends the mix there.
MixResult MergeWaveSources(const MixSource& first, const MixSource& second,
                           const std::string& MergedFile, const MixEvents& events,
                           const MixOptions& options, MixWorkspace* workspace = nullptr);

}  // namespace tessaloom
