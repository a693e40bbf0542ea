// What every mix of two inputs shares, whichever kernel mixes them: the step numbers the error
// report quotes, a failing step, the events a caller is told, the result, the options and the
// workspace a batch keeps per thread. Below the kernels (engine/word_mix.h, engine/convert.h),
// the run frame (engine/mix_frame.h) and the dispatcher (engine/merge_wave.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/mix_text.h"          // LevelMiss
#include "engine/replacing_output.h"  // OutputSync, FinishedOutput
#include "engine/wave_header.h"       // MessageSink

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
    // With OutputSync::kGrouped (or kReplacedGrouped): the complete output, still in its temporary
    // file; it stands at MergedFile once CommitFinishedMixes has renamed it.
    std::optional<FinishedOutput> finished = std::nullopt;
    // Samples of each input (first, second) that were no numbers (NaN, an infinity: float
    // samples only) and were mixed as silence (SilenceNonFinite).
    std::uint64_t nonFinite[2] = {0, 0};
    // Each input (first, second) of more than two channels in a layout the downmix does not
    // know, mixed into two channels by the plain rule (engine/convert.h).
    bool plainChannelRule[2] = {false, false};
    // Samples of an integer output that the mix pushed past full scale: clipped to the
    // output's range (the largest or smallest value it holds), never wrapped.
    std::uint64_t clipped = 0;
    // ConvertOptions::snr: the factor the placed input was mixed at, or why none was found.
    std::optional<double> snrGain = std::nullopt;
    LevelMiss snrMiss = LevelMiss::kNone;
    // ConvertOptions::loudness: the factor the whole mix was scaled by, or why none was found.
    std::optional<double> loudnessScale = std::nullopt;
    LevelMiss loudnessMiss = LevelMiss::kNone;
    // The frames of the output and its sample rate, where the mix tells them (the converted
    // mix); 0 otherwise.
    std::uint64_t frames = 0;
    int sampleRate = 0;
    // The factor each input (first, second) was mixed at, level rules included: half each for
    // the word mix (each word halved, truncated toward zero).
    double gain[2] = {0.5, 0.5};
    // Where an input was placed (ConvertOptions::at, start, fades): which one, the output frame
    // it landed on (negative: that many of its frames skipped) and its own frame it started
    // from. Nothing when neither input was placed.
    std::optional<int> placed = std::nullopt;
    std::int64_t placedAt = 0;
    std::uint64_t placedStart = 0;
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
    // Which copy of the word kernel mixes: the one picked for this processor when the program
    // loads (the default), or the plain one. Both give the same bytes; tests run both.
    enum class WordCopy { Picked, Plain };
    WordCopy wordCopy = WordCopy::Picked;
    // Which results are synced to the disk before they take MergedFile's place
    // (engine/replacing_output.h): by default those that replace a file; the windows sync every
    // result; with kGrouped (kReplacedGrouped: a result that replaces a file) the result is left
    // finished (MixResult::finished) for the caller to commit with others at once.
    OutputSync sync = OutputSync::kReplaced;
    // The output's container follows its name (OutputContainerFor in engine/convert.h), as
    // tessaloom-mix writes: a pair written to another container than WAV is converted, never
    // mixed word by word. Off (the windows): a WAV file whatever the name.
    bool containerByName = false;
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

    // The word mix's buffers (engine/word_mix.cpp, which also makes and ends a workspace).
    struct Buffers;
    // The buffers for mixes of `bufferBytes` at a time (already rounded); null, or with the
    // line of the buffer that could not be made, when memory is short. Used by the engine.
    Buffers* buffers(std::size_t bufferBytes);

    // The converted mix's buffers and resamplers (engine/converted_reader.h), kept likewise.
    struct Converted {
        virtual ~Converted() = default;
    };
    std::unique_ptr<Converted> converted;

  private:
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace tessaloom
