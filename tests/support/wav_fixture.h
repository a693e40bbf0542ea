// Small WAV files built byte by byte inside the tests, and the temporary folders to hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "temp_folder.h"

namespace tessaloom::testing {

inline void Put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void Put32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}
inline void PutText(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

inline Bytes SamplesToBytes(const std::vector<std::int16_t>& samples) {
    Bytes bytes;
    for (auto sample : samples) {
        Put16(bytes, static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

// Builds a RIFF/WAVE file chunk by chunk. The RIFF size is filled in by bytes().
class WavBuilder {
  public:
    WavBuilder() {
        PutText(bytes_, "RIFF");
        Put32(bytes_, 0);
        PutText(bytes_, "WAVE");
    }
    // A format chunk; `extraBytes` lengthens it past the 16 bytes of PCM.
    WavBuilder& format(std::uint16_t channels, std::uint32_t sampleRate,
                       std::uint16_t bitsPerSample, std::uint16_t formatCode = 1,
                       std::uint16_t extraBytes = 0, std::string_view id = "fmt ") {
        PutText(bytes_, id);
        Put32(bytes_, 16u + extraBytes);
        Put16(bytes_, formatCode);
        Put16(bytes_, channels);
        Put32(bytes_, sampleRate);
        std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
        Put32(bytes_, sampleRate * blockAlign);
        Put16(bytes_, blockAlign);
        Put16(bytes_, bitsPerSample);
        bytes_.insert(bytes_.end(), extraBytes, 0);
        return *this;
    }
    // Any chunk, padded to an even length as RIFF requires.
    WavBuilder& chunk(std::string_view id, const Bytes& body) {
        PutText(bytes_, id);
        Put32(bytes_, static_cast<std::uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (body.size() % 2) {
            bytes_.push_back(0);
        }
        return *this;
    }
    // A data chunk whose size field may claim more (or less) than the body holds.
    WavBuilder& data(const Bytes& body, std::int64_t declaredBytes = -1,
                     std::string_view id = "data") {
        PutText(bytes_, id);
        Put32(bytes_, declaredBytes < 0 ? static_cast<std::uint32_t>(body.size())
                                        : static_cast<std::uint32_t>(declaredBytes));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (body.size() % 2 && declaredBytes < 0) {
            bytes_.push_back(0);
        }
        return *this;
    }
    WavBuilder& data(const std::vector<std::int16_t>& samples) {
        return data(SamplesToBytes(samples));
    }
    Bytes bytes() const {
        Bytes result = bytes_;
        std::uint32_t riffSize = static_cast<std::uint32_t>(result.size() - 8);
        for (int i = 0; i < 4; ++i) {
            result[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
        }
        return result;
    }

  private:
    Bytes bytes_;
};

// A canonical 44-byte-header PCM file.
inline Bytes CanonicalWav(const std::vector<std::int16_t>& samples, std::uint16_t channels = 1,
                          std::uint32_t sampleRate = 8000) {
    return WavBuilder().format(channels, sampleRate, 16).data(samples).bytes();
}

// The body of a format chunk: `code` (1 PCM, 3 float, 6 A-law, 7 u-law...) and the usual fields.
inline Bytes FormatBody(std::uint16_t code, std::uint16_t channels, std::uint32_t sampleRate,
                        std::uint16_t bitsPerSample) {
    Bytes body;
    const auto blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    Put16(body, code);
    Put16(body, channels);
    Put32(body, sampleRate);
    Put32(body, sampleRate * blockAlign);
    Put16(body, blockAlign);
    Put16(body, bitsPerSample);
    return body;
}

// The 40-byte body of a WAVE_FORMAT_EXTENSIBLE format chunk whose subformat GUID carries
// `subFormat` (the KSDATAFORMAT_SUBTYPE family; `guidTail` replaces its last 14 bytes).
inline Bytes ExtensibleFormatBody(std::uint16_t subFormat, std::uint16_t channels,
                                  std::uint32_t sampleRate, std::uint16_t bitsPerSample,
                                  std::uint16_t validBits, std::uint32_t channelMask = 0,
                                  const Bytes& guidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
                                                           0x71}) {
    Bytes body = FormatBody(0xFFFE, channels, sampleRate, bitsPerSample);
    Put16(body, 22);
    Put16(body, validBits);
    Put32(body, channelMask);
    Put16(body, subFormat);
    body.insert(body.end(), guidTail.begin(), guidTail.end());
    return body;
}

// Format chunks of 24-bit stereo claims that libsndfile cannot read as sound, though the header
// reader reads their fields: each names what is wrong with it.
struct UnreadableFormat {
    const char* name;
    Bytes body;
};
inline std::vector<UnreadableFormat> UnreadableFormats() {
    // A subformat GUID of no known family.
    const Bytes strangeGuid = {0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE,
                               0xEF, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD};
    Bytes cutExtensible = FormatBody(0xFFFE, 2, 44100, 24);
    Put16(cutExtensible, 22);  // claims 22 more bytes, and holds none
    return {
        {"FloatOf24Bits", FormatBody(3, 2, 44100, 24)},
        {"RateZero", FormatBody(1, 2, 0, 24)},
        {"NoChannels", FormatBody(1, 0, 44100, 24)},
        {"Channels65535", FormatBody(1, 65535, 44100, 24)},
        {"ZeroBits", FormatBody(1, 2, 44100, 0)},
        {"ExtensibleOfAnUnknownSubformat",
         ExtensibleFormatBody(1, 2, 44100, 24, 24, 3, strangeGuid)},
        {"ExtensibleCutShort", cutExtensible},
    };
}

inline void Put64(Bytes& bytes, std::uint64_t value) {
    Put32(bytes, static_cast<std::uint32_t>(value));
    Put32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// An RF64 file: "ds64" (first), the format chunk, `before`, a data chunk whose 32-bit size is
// 0xFFFFFFFF (its size in "ds64"), a pad byte after odd samples, then `after` (`before` and
// `after` whole chunks, as bytes).
inline Bytes Rf64File(const Bytes& formatBody, const Bytes& samples, const Bytes& after = {},
                      const Bytes& before = {}) {
    Bytes b;
    const std::uint64_t dataBytes = samples.size();
    const std::uint64_t fileBytes = 12 + 36 + 8 + formatBody.size() + before.size() + 8 +
                                    dataBytes + (dataBytes & 1) + after.size();
    PutText(b, "RF64");
    Put32(b, 0xFFFFFFFF);
    PutText(b, "WAVE");
    PutText(b, "ds64");
    Put32(b, 28);
    Put64(b, fileBytes - 8);
    Put64(b, dataBytes);
    Put64(b, 0);  // sample count (unused)
    Put32(b, 0);  // no table
    PutText(b, "fmt ");
    Put32(b, static_cast<std::uint32_t>(formatBody.size()));
    b.insert(b.end(), formatBody.begin(), formatBody.end());
    b.insert(b.end(), before.begin(), before.end());
    PutText(b, "data");
    Put32(b, 0xFFFFFFFF);
    b.insert(b.end(), samples.begin(), samples.end());
    if (dataBytes & 1) {
        b.push_back(0);
    }
    b.insert(b.end(), after.begin(), after.end());
    return b;
}

// A Sony Wave64 chunk: the GUID of `id` (its four letters and the shared tail), a 64-bit size
// counting its 24-byte header, the body, zeros to a multiple of 8.
inline void PutWave64Chunk(Bytes& b, std::string_view id, const Bytes& body) {
    PutText(b, id);
    const std::uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                   0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    b.insert(b.end(), tail, tail + 12);
    Put64(b, 24 + body.size());
    b.insert(b.end(), body.begin(), body.end());
    while (b.size() % 8) {
        b.push_back(0);
    }
}

// A Sony Wave64 file of a format chunk and a data chunk.
inline Bytes Wave64File(const Bytes& formatBody, const Bytes& samples) {
    Bytes b;
    const std::uint8_t riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                   0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    b.insert(b.end(), riff, riff + 16);
    Put64(b, 0);  // the file's size, filled in below
    PutText(b, "wave");
    const std::uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                   0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    b.insert(b.end(), tail, tail + 12);
    PutWave64Chunk(b, "fmt ", formatBody);
    PutWave64Chunk(b, "data", samples);
    for (int i = 0; i < 8; ++i) {
        b[16 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(b.size()) >> (8 * i));
    }
    return b;
}

// Samples that differ from word to word, so that a misplaced word shows.
inline std::vector<std::int16_t> Ramp(std::size_t count, int seed = 1) {
    std::vector<std::int16_t> samples(count);
    std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u;
    for (auto& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::int16_t>(state >> 16);
    }
    return samples;
}

// The 16-bit little-endian word at byte `offset`.
inline std::int16_t WordAt(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace tessaloom::testing
