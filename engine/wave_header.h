// The RIFF/WAVE header as the word mix sees it: where the sample data begin and how many bytes
// of them the file holds, plus the format values for callers that want to compare them. The
// chunk walk and the container layouts are engine/wave_format's; measured from the format
// chunk's id, the format code lies at +8, channels at +10, sample rate at +12 and bits per
// sample at +22; the data chunk's size at +4 and its samples at +8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/byte_file.h"
#include "engine/wave_format.h"

namespace tessaloom {

// Only the first bytes of a file are searched for the tags when the chunk walk cannot find them.
inline constexpr std::size_t kTagSearchWindowBytes = 100;

struct WaveHeader {
    std::int32_t SampleRate = 0;
    std::int16_t BitsPerSample = 0;
    std::int16_t Channels = 0;
    // Offset of the data chunk's size field; the samples start 4 bytes after it. 3 when no data
    // tag was found (the tag offset -1 plus 4).
    std::int64_t DataPos = 0;
    // Sample bytes the file declares, clamped to the bytes it really holds after DataPos + 4.
    std::uint32_t DataSize = 0;

    std::int64_t dataStart() const { return DataPos + 4; }
    friend bool operator==(const WaveHeader&, const WaveHeader&) = default;
};

// Shown to the user as a plain message ("The file is not found.").
using MessageSink = std::function<void(std::string_view message)>;

inline constexpr std::string_view kFileNotFoundMessage = "The file is not found.";

// Reads the header of the WAV file at `path`. Never fails towards the caller: a file that cannot
// be opened or read gives a record of zeros; a name the platform refuses (wildcard characters
// on Windows) also tells `message` "The file is not found.". Only a regular file is opened (a
// FIFO or a device gives zeros without being opened). Nothing is ever created.
WaveHeader ReadWaveHeader(const std::string& path, const MessageSink& message = {});

// What a command-line user needs to know before mixing: is this a RIFF/WAVE file with a data
// chunk, and what format does it declare.
struct WaveInfo {
    bool opened = false;                  // the file could be opened and read
    bool riffWave = false;                // a RIFF file of the WAVE form (not RF64, not Wave64)
    bool hasFormat = false;               // a format chunk was found by the RIFF chunk walk
    bool hasData = false;                 // a data chunk was found by the RIFF chunk walk
    std::uint16_t formatCode = 0;         // 1 = PCM, 0xFFFE = extensible
    std::uint32_t declaredDataBytes = 0;  // as stored, before clamping
    WaveHeader header;                    // as ReadWaveHeader gives it
    // Where the samples lie and how they are stored, for RIFF, RF64 and Wave64 files alike.
    SoundLayout layout;
};
WaveInfo InspectWave(const std::string& path);

// The same from bytes already at hand: `opened` is false when a read failed. `walkReadBytes`
// sets how much of the chunk list one read takes (at least 8 bytes).
WaveInfo InspectWave(const ByteSource& bytes, std::size_t walkReadBytes = kWalkReadBytes);

// True when the name holds a character that patterns treat as a wildcard ('*' or '?').
bool HasWildcards(std::string_view path);

// True when the platform's runtime refuses the name as a bad file name (failure 52): on Windows
// a name holding wildcards, which no file there can have. On Linux '*' and '?' are ordinary
// characters of a name, and this is never true.
bool RefusedAsBadFileName(std::string_view path);

}  // namespace tessaloom
