// What the engine sees in a sound file: libsndfile's view of its sound, its chunks, and where
// its samples lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/mix_source.h"
#include "engine/wave_format.h"

namespace tessaloom {

// One chunk of a RIFF, RF64 or Wave64 file (see engine/wave_format.h).
using SoundChunk = WaveChunk;

// What the engine sees in a file: libsndfile's view of its sound, and where its samples lie.
struct SoundInfo {
    bool readable = false;  // libsndfile opened it as sound
    std::string problem;    // why not, when it is not readable
    int format = 0;         // libsndfile's SF_FORMAT_* value (container | sample encoding)
    std::string container;  // "WAV (Microsoft)", "FLAC (Free Lossless Audio Codec)"...
    std::string encoding;   // "Signed 24 bit PCM", "32 bit float"...
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
    // Where the samples begin, when the converted mix can write this file's layout.
    std::optional<std::uint64_t> dataStart;
    std::vector<SoundChunk> chunks;
};
SoundInfo InspectSound(const std::string& path);
// The same for a source opened beforehand.
SoundInfo InspectSound(const MixSource& source);

}  // namespace tessaloom
