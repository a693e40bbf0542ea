// The two-file mix: every sample word of the output is the sum of both inputs' words, each
// halved first (truncating toward zero), so the sum never clips.
//
// The output is the input with more sample data (the first one when both hold the same amount),
// byte for byte, except for its sample bytes, which are replaced by the mix. The shorter input
// runs out first; from then on each 512-byte block of it contributes its first word, held for
// the whole block. Inputs are read as signed 16-bit little-endian words whatever they declare.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/wave_header.h"

namespace tessaloom {

inline constexpr std::string_view kMergeWaveLocation = "in Corvellan2021/08/31.modWave.MergeWave ";

// Mixing works on blocks of this many words; progress and the held word of a shorter input
// follow these blocks whatever buffer size the I/O uses.
inline constexpr std::size_t kBlockWords = 256;
inline constexpr std::size_t kBlockBytes = kBlockWords * 2;

// One failing step of the mix: its description and the step's line number.
struct StepFailure {
    std::string description;
    int line = 0;
};

struct MixEvents {
    // A step failed; the mix goes on with its next step (or ends, after a failed write).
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
    bool written = false;  // a complete output now stands at MergedFile
    int failures = 0;      // steps reported through MixEvents::failure
    bool stopped = false;  // MixEvents::stop asked to abandon the mix
};

// Mixes FirstFile and SecondFile into MergedFile. The output is written to a temporary file
// beside MergedFile and renamed over it only when complete, so a failed mix leaves an older
// file at MergedFile untouched. MergedFile naming either input is refused before anything is
// written. Never throws.
MixResult MergeWave(const std::string& FirstFile, const std::string& SecondFile,
                    const std::string& MergedFile, const MixEvents& events = {});

// Done × 100 ÷ Total, truncated; nothing when Total is 0 (the value is then left as it was).
void UpdateProgress(std::int64_t Done, std::int64_t Total,
                    const std::function<void(int percent)>& sink);

// True when both paths name the same file: the same file under two names, through a link, or
// the same path spelled differently.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tessaloom
