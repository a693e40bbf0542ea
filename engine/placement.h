// Where one input of the converted mix lands in the output (ConvertOptions::at, start, fadeIn,
// fadeOut), and which input the output is modelled on. Internal to the engine: nothing outside
// engine/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/channel_rate.h"
#include "engine/convert_options.h"
#include "engine/sound_file.h"

namespace tessaloom {

// True when one input is placed, started past its beginning or faded (ConvertOptions::at,
// start, fadeIn, fadeOut).
bool Places(const ConvertOptions& convert);

// The input (0, 1) the output is modelled on, by ConvertOptions::length: the longer one in
// time counts the placed input where it lands.
int ModelIndex(const SF_INFO& first, const SF_INFO& second, const ConvertOptions& convert);

// The placed input in the output's frames: the silent frames ahead of it, the frames of it
// skipped, where it ends, its fades, and the frames of it produced so far.
struct Placement {
    int placed = -1;  // the placed input; -1: none
    std::uint64_t lead = 0;
    std::uint64_t skip = 0;
    std::uint64_t landedEnd = 0;
    std::uint64_t fadeIn = 0;
    std::uint64_t fadeOut = 0;
    std::uint64_t placedAt = 0;
    // The placed input's first frame in the output's (negative: that many of it skipped).
    std::int64_t offset = 0;

    // Where the placed input lands in the output's frames, its `frames` frames counted in the
    // output's rate `outRate`; where it is the model (`isModel`), the output's length
    // `outFrames` follows from it.
    void place(const ConvertOptions& convert, int outRate, std::int64_t frames, bool isModel,
               std::uint64_t& outFrames);

    // The gain of the placed input's fades at output frame f.
    double fadeGain(std::uint64_t f) const;

    // The next `frames` output frames of the placed input's stream where it lands: silence
    // ahead of it, its skipped start read and left out, its fades applied.
    void produce(ConvertedStream& stream, double* out, std::size_t frames);
};

}  // namespace tessaloom
