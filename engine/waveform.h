// What a WAV file's samples look like: the lowest and highest sample of each stretch of frames
// (a column of a drawn waveform), the largest magnitude and where it reaches full scale, read
// through the engine's own reader (MixSource), and the version of a file (size and modification
// time) that tells whether a waveform computed earlier still holds.
//
// Samples are read as the format module reads them (engine/wave_format.h, engine/sample_codec.h):
// RIFF, RF64 and Wave64 files of 8-bit unsigned, 16/24/32-bit signed integer PCM, 32/64-bit
// float, A-law or u-law samples, interleaved; what the converted mix reads. Every channel of a
// frame counts toward its column. Values are fractions of full scale: -1 is the most negative
// sample (-32768 for 16 bits), and a sample "at full scale" is one of the format's two extreme
// codes (-32768 or 32767 for 16 bits), or a float sample of magnitude 1 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/mix_source.h"
#include "engine/sample_codec.h"
#include "engine/wave_format.h"

namespace tessaloom {

// Which version of a file a path names now: its size and modification time. A waveform computed
// for one version stays good while both are unchanged.
struct FileVersion {
    bool known = false;  // the path names a regular file (or a link to one)
    std::uint64_t sizeBytes = 0;
    std::int64_t modifiedNanoseconds = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
FileVersion VersionOf(const std::string& path);

// The layout the header of an opened source declares.
SoundLayout LayoutOf(const MixSource& source);

// The sample at `bytes` (bytesPerSample bytes of `encoding`) as a fraction of full scale, as
// drawn: a NaN float sample as 0. (Whether it is at full scale: SampleAtFullScale.)
float SampleValue(SampleEncoding encoding, const std::byte* bytes);

// Per column: the lowest and highest value, and whether a sample in it is at full scale. Column
// c of n over f frames holds frames [c*f/n, (c+1)*f/n).
struct PeakColumns {
    std::uint64_t frames = 0;  // frames the columns cover
    std::vector<float> low;
    std::vector<float> high;
    std::vector<std::uint8_t> fullScale;
    std::size_t size() const { return low.size(); }
};

struct Waveform {
    SoundLayout layout;
    PeakColumns columns;
    float peak = 0;  // the largest magnitude of any sample
    bool reachesFullScale = false;
    // Every sample was read (not stopped, no failed read).
    bool complete = false;
    std::string problem;  // why not: the read that failed, or the layout's problem
};

// Reads the samples of `source` into at most `columns` columns (fewer when the file holds fewer
// frames). `progress` gets 0..100 as the read goes on; `stop`, asked between reads, abandons it
// (complete stays false). Never throws.
Waveform ComputeWaveform(const MixSource& source, std::size_t columns,
                         const std::function<void(int percent)>& progress = {},
                         const std::function<bool()>& stop = {});

// Columns of a view onto `fine`: `count` columns, the first starting at frame `firstFrame`, each
// `framesPerColumn` frames wide. A view column takes the extremes of every fine column it
// touches; one lying wholly past the end is empty (low > high).
PeakColumns ViewColumns(const PeakColumns& fine, double firstFrame, double framesPerColumn,
                        int count);

}  // namespace tessaloom
