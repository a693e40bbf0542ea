// The WAV family of files as the engine reads them: RIFF/WAVE, RF64 (and BW64, its broadcast
// twin) and Sony Wave64: their chunk lists, the format chunk (WAVE_FORMAT_EXTENSIBLE included)
// and where the samples lie. Their tags and byte layouts are known in wave_format.cpp alone
// (described at its top); the rest of the program asks this module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/byte_file.h"
#include "engine/sample_codec.h"

namespace tessaloom {

// Little-endian fields at `bytes`.
inline std::uint16_t Le16(const std::byte* bytes) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[0]) |
                                      static_cast<unsigned>(bytes[1]) << 8);
}
inline std::uint32_t Le32(const std::byte* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
inline std::uint64_t Le64(const std::byte* bytes) {
    return Le32(bytes) | static_cast<std::uint64_t>(Le32(bytes + 4)) << 32;
}

enum class WaveContainer { None, Riff, Rf64, Wave64 };

// What the first bytes of a file say: which container, and whether its form is WAVE.
struct WaveHead {
    WaveContainer container = WaveContainer::None;
    bool waveForm = false;  // the form type at 8 is WAVE (RIFF, RF64); always for Wave64
};
// Reads the first 40 bytes. None for a file shorter than 12 bytes or a failed read.
WaveHead ReadWaveHead(const ByteSource& file);

struct WaveChunk {
    std::string id;                 // the 4-byte id (a Wave64 GUID's first four bytes)
    std::uint64_t offset = 0;       // of the chunk's header
    std::uint64_t bytes = 0;        // of its body (an RF64 data chunk's from its 64-bit sizes)
    std::uint64_t headerBytes = 8;  // 24 in Wave64
    std::uint64_t bodyStart() const { return offset + headerBytes; }
};

// The walk gives up after this many chunks. Real files hold a handful, but padding made of empty
// chunks can hold a hundred thousand and more: a million of them (8 MB of chunk headers) still
// take only a few hundred reads.
inline constexpr int kMaxChunksWalked = 1 << 20;
// Chunk headers are read this many bytes at a time, so that runs of small chunks cost one read.
inline constexpr std::size_t kWalkReadBytes = 16384;

// Calls `visit` with each chunk of a file of `container`, in file order, until it returns false,
// the chunk list reaches the end of the file, a read fails, a chunk's size would wrap the
// offset, or kMaxChunksWalked chunks were seen. `readBytes` (at least one chunk header) sets how
// much of the list one read takes.
void WalkChunks(const ByteSource& file, WaveContainer container,
                const std::function<bool(const WaveChunk&)>& visit,
                std::size_t readBytes = kWalkReadBytes);

// Every chunk of a RIFF, RF64 or Wave64 file (whatever its form type), as WalkChunks finds them;
// empty for other files.
std::vector<WaveChunk> ListChunks(const ByteSource& file);

// The first format chunk and the first data chunk, found by one walk that stops once it holds
// both.
struct FormatAndData {
    std::optional<WaveChunk> format;
    std::optional<WaveChunk> data;
};
FormatAndData FindFormatAndData(const ByteSource& file, WaveContainer container,
                                std::size_t readBytes = kWalkReadBytes);

// A RIFF/WAVE file written into a pipe holds sizes its writer could not go back to fill in: a
// RIFF size of 0, 0xFFFFFFFF or more than the file holds. Its data chunk, the last one then,
// takes every whole frame to the end of the file when its own size is 0, 0xFFFFFFFF or more than
// the file holds, and the RIFF size becomes the file's: the file then reads as its writer would
// have written it into a file. The 32-bit fields to write (the RIFF size, and the data chunk's
// when it needs it), found by the chunk walk; none for a finished header, a file that is no
// RIFF/WAVE file or holds no data chunk, or one past 4 GiB, which no RIFF size holds.
struct SizeField {
    std::uint64_t offset = 0;
    std::uint32_t value = 0;
};
std::vector<SizeField> StreamedWaveSizes(const ByteSource& file);

// Offsets of the first format and data tags (the format tag without its trailing space) lying
// wholly inside `window` (-1 where absent): where a reader looks when the chunk walk finds
// nothing.
struct TagsFound {
    std::int64_t format = -1;
    std::int64_t data = -1;
};
TagsFound SearchTags(std::span<const std::byte> window);

// The fields of a format chunk.
struct WaveFormat {
    std::uint16_t formatCode = 0;  // 1 PCM, 3 float, 6 A-law, 7 u-law, 0xFFFE extensible
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    // WAVE_FORMAT_EXTENSIBLE only (zeros otherwise): valid bits, channel mask, and the format
    // code of its subformat GUID when the GUID is one of the standard KSDATAFORMAT_SUBTYPE
    // family (0 for any other GUID).
    bool extensible = false;
    std::uint16_t validBits = 0;
    std::uint32_t channelMask = 0;
    std::uint16_t subFormat = 0;
    // The code that says how the samples are stored: the subformat's for an extensible chunk.
    std::uint16_t sampleCode() const { return extensible ? subFormat : formatCode; }
};
inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kFormatAlaw = 6;
inline constexpr std::uint16_t kFormatUlaw = 7;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Parses a format chunk's body. Nothing when it holds fewer than 16 bytes. An extensible chunk
// shorter than 40 bytes keeps `extensible` false: its samples are then of no known encoding.
std::optional<WaveFormat> ParseFormatChunk(std::span<const std::byte> body);

// The encoding the format declares: PCM of 8 (unsigned), 16, 24 or 32 bits, float of 32 or 64
// bits, A-law or u-law of 8 bits; Unsupported for anything else.
SampleEncoding EncodingOf(const WaveFormat& format);

// Where a file's samples lie and how they are stored: the one description of a WAV-family
// file's sound. Fields are filled as far as the file declares them; `encoding` is Unsupported
// and `problem` says why when its samples cannot be read.
struct SoundLayout {
    WaveContainer container = WaveContainer::None;  // None unless a WAVE form
    bool hasFormat = false;                         // a format chunk was found by the chunk walk
    bool hasData = false;                           // a data chunk was found by the chunk walk
    SampleEncoding encoding = SampleEncoding::Unsupported;
    std::uint16_t formatCode = 0;  // as stored (0xFFFE for extensible)
    // Bits per sample, channels and rate as a header reader reads them: signed 16, 16 and 32
    // bits.
    int bitsPerSample = 0;
    int channels = 0;
    int sampleRate = 0;
    int bytesPerSample = 0;
    std::uint64_t dataStart = 0;  // offset of the first sample byte
    // The data chunk's size, clamped to the bytes the file holds after dataStart.
    std::uint64_t dataBytes = 0;
    std::uint64_t frames = 0;  // whole frames in dataBytes
    // Why the samples cannot be read, when `encoding` is Unsupported.
    std::string problem;

    std::uint64_t frameBytes() const {
        return static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bytesPerSample);
    }
    double seconds() const {
        return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0;
    }
};

// Why a file that is no WAV-family file, or lacks its format or data chunk, has no layout.
inline constexpr char kNoWaveLayout[] = "Not a WAV file with a format and a data chunk.";

// The layout of a file whose head and chunks were found beforehand.
SoundLayout ReadLayout(const ByteSource& file, const WaveHead& head, const FormatAndData& chunks);
// The same, finding them.
SoundLayout ReadLayout(const ByteSource& file);

}  // namespace tessaloom
