// The layouts of the WAV family.
//
// RIFF and RF64 (little-endian): "RIFF" or "RF64"/"BW64", a 32-bit size, the form type "WAVE",
// then chunks of a 4-byte id, a 32-bit body size, the body, and a pad byte after an odd size.
// An RF64 file's "ds64" chunk (the first) holds 64-bit sizes; a data chunk whose 32-bit size is
// 0xFFFFFFFF takes its size from there.
// Wave64: 16-byte GUIDs in place of the ids ("riff" at 0, "wave" at 24), chunks from byte 40 of
// a GUID and a 64-bit size that counts the 24 bytes of the chunk's own header, each chunk
// starting on a multiple of 8 bytes. A Wave64 chunk is named by the first four bytes of its
// GUID, which spell the RIFF id ("fmt ", "data"...).
//
// The format chunk: format code (+0), channels (+2), sample rate (+4), bytes per second (+8),
// block size (+12), bits per sample (+14); WAVE_FORMAT_EXTENSIBLE (code 0xFFFE) adds its size
// (+16), valid bits (+18), channel mask (+20) and a 16-byte subformat GUID (+24) whose first
// two bytes are the format code of the samples.
#include "engine/wave_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tessaloom {
namespace {

bool IdIs(const std::byte* bytes, std::string_view id) {
    return std::memcmp(bytes, id.data(), id.size()) == 0;
}

bool IsFormatChunk(const WaveChunk& chunk) {
    return chunk.id == "fmt ";
}
bool IsDataChunk(const WaveChunk& chunk) {
    return chunk.id == "data";
}

// Offset of the first occurrence of `tag` lying wholly inside `window`, or -1.
std::int64_t FindTag(std::span<const std::byte> window, std::string_view tag) {
    if (window.size() < tag.size()) {
        return -1;
    }
    for (std::size_t at = 0; at + tag.size() <= window.size(); ++at) {
        if (IdIs(window.data() + at, tag)) {
            return static_cast<std::int64_t>(at);
        }
    }
    return -1;
}

// The 14 bytes that follow the format code in every KSDATAFORMAT_SUBTYPE GUID
// (xxxxxxxx-0000-0010-8000-00AA00389B71, the code in its first two bytes).
constexpr std::array<unsigned char, 14> kSubtypeGuidTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A format chunk's body holds at most this much that is read.
constexpr std::size_t kFormatBodyBytes = 40;

}  // namespace

WaveHead ReadWaveHead(const ByteSource& file) {
    WaveHead head;
    std::array<std::byte, 40> bytes{};
    if (file.size() < 12 || file.readAt(0, bytes)) {
        return head;
    }
    if (IdIs(bytes.data(), "RIFF")) {
        head.container = WaveContainer::Riff;
    } else if (IdIs(bytes.data(), "RF64") || IdIs(bytes.data(), "BW64")) {
        head.container = WaveContainer::Rf64;
    } else if (IdIs(bytes.data(), "riff") && IdIs(bytes.data() + 24, "wave")) {
        head.container = WaveContainer::Wave64;
        head.waveForm = true;
        return head;
    } else {
        return head;
    }
    head.waveForm = IdIs(bytes.data() + 8, "WAVE");
    return head;
}

void WalkChunks(const ByteSource& file, WaveContainer container,
                const std::function<bool(const WaveChunk&)>& visit, std::size_t readBytes) {
    if (container == WaveContainer::None) {
        return;
    }
    const bool wave64 = container == WaveContainer::Wave64;
    const std::uint64_t headerBytes = wave64 ? 24 : 8;
    std::vector<std::byte> buffer(std::max<std::size_t>(readBytes, headerBytes));
    std::uint64_t bufferStart = 0;
    std::uint64_t bufferEnd = 0;  // the buffer holds bytes [bufferStart, bufferEnd) of the file
    std::optional<std::uint64_t> ds64DataBytes;
    std::uint64_t offset = wave64 ? 40 : 12;
    WaveChunk chunk;
    chunk.headerBytes = headerBytes;
    for (int count = 0; count < kMaxChunksWalked && offset + headerBytes <= file.size(); ++count) {
        if (offset < bufferStart || offset + headerBytes > bufferEnd) {
            const auto bytes = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), file.size() - offset));
            if (file.readAt(offset, std::span(buffer.data(), bytes))) {
                break;
            }
            bufferStart = offset;
            bufferEnd = offset + bytes;
        }
        const std::byte* head = buffer.data() + (offset - bufferStart);
        chunk.id.assign(reinterpret_cast<const char*>(head), 4);
        chunk.offset = offset;
        std::uint64_t step = 0;
        if (wave64) {
            const std::uint64_t size = Le64(head + 16);
            if (size < 24) {
                break;
            }
            chunk.bytes = size - 24;
            step = (size + 7) / 8 * 8;
        } else {
            chunk.bytes = Le32(head + 4);
            if (container == WaveContainer::Rf64) {
                if (chunk.id == "ds64" && chunk.bytes >= 16) {
                    std::array<std::byte, 8> dataBytes{};
                    if (!file.readAt(offset + 16, dataBytes)) {
                        ds64DataBytes = Le64(dataBytes.data());
                    }
                }
                if (chunk.bytes == 0xFFFFFFFF && IsDataChunk(chunk) && ds64DataBytes) {
                    chunk.bytes = *ds64DataBytes;
                }
            }
            step = 8 + chunk.bytes + (chunk.bytes & 1);
        }
        if (!visit(chunk)) {
            return;
        }
        if (step == 0 || offset + step < offset) {
            break;  // a size that wraps the offset around
        }
        offset += step;
    }
}

std::vector<WaveChunk> ListChunks(const ByteSource& file) {
    std::vector<WaveChunk> chunks;
    WalkChunks(file, ReadWaveHead(file).container, [&](const WaveChunk& chunk) {
        chunks.push_back(chunk);
        return true;
    });
    return chunks;
}

FormatAndData FindFormatAndData(const ByteSource& file, WaveContainer container,
                                std::size_t readBytes) {
    FormatAndData found;
    WalkChunks(
        file, container,
        [&](const WaveChunk& chunk) {
            if (!found.format && IsFormatChunk(chunk)) {
                found.format = chunk;
            } else if (!found.data && IsDataChunk(chunk)) {
                found.data = chunk;
            }
            return !(found.format && found.data);
        },
        readBytes);
    return found;
}

std::vector<SizeField> StreamedWaveSizes(const ByteSource& file) {
    const std::uint64_t size = file.size();
    const WaveHead head = ReadWaveHead(file);
    if (head.container != WaveContainer::Riff || !head.waveForm || size - 8 > 0xFFFFFFFFu) {
        return {};
    }
    std::array<std::byte, 4> riff{};
    if (file.readAt(4, riff)) {
        return {};
    }
    const std::uint32_t riffSize = Le32(riff.data());
    if (riffSize != 0 && riffSize != 0xFFFFFFFFu && riffSize <= size - 8) {
        return {};  // a finished header
    }
    const FormatAndData chunks = FindFormatAndData(file, head.container);
    if (!chunks.data) {
        return {};
    }
    std::uint32_t blockAlign = 0;
    if (chunks.format && chunks.format->bytes >= 16) {
        std::array<std::byte, 16> body{};
        if (!file.readAt(chunks.format->bodyStart(), body)) {
            blockAlign = ParseFormatChunk(body)->blockAlign;
        }
    }
    std::vector<SizeField> fields;
    const WaveChunk& data = *chunks.data;
    const std::uint64_t left = size - data.bodyStart();
    if (data.bytes == 0 || data.bytes == 0xFFFFFFFFu || data.bytes > left) {
        fields.push_back({data.offset + 4, static_cast<std::uint32_t>(
                                               blockAlign > 0 ? left - left % blockAlign : left)});
    }
    fields.push_back({4, static_cast<std::uint32_t>(size - 8)});
    return fields;
}

TagsFound SearchTags(std::span<const std::byte> window) {
    return TagsFound{FindTag(window, "fmt"), FindTag(window, "data")};
}

std::optional<WaveFormat> ParseFormatChunk(std::span<const std::byte> body) {
    if (body.size() < 16) {
        return std::nullopt;
    }
    const std::byte* at = body.data();
    WaveFormat format;
    format.formatCode = Le16(at);
    format.channels = Le16(at + 2);
    format.sampleRate = Le32(at + 4);
    format.byteRate = Le32(at + 8);
    format.blockAlign = Le16(at + 12);
    format.bitsPerSample = Le16(at + 14);
    if (format.formatCode == kFormatExtensible && body.size() >= 40) {
        format.extensible = true;
        format.validBits = Le16(at + 18);
        format.channelMask = Le32(at + 20);
        if (std::memcmp(at + 26, kSubtypeGuidTail.data(), kSubtypeGuidTail.size()) == 0) {
            format.subFormat = Le16(at + 24);
        }
    }
    return format;
}

SampleEncoding EncodingOf(const WaveFormat& format) {
    const int bits = format.bitsPerSample;
    if (format.formatCode == kFormatExtensible && !format.extensible) {
        return SampleEncoding::Unsupported;
    }
    switch (format.sampleCode()) {
        case kFormatPcm:
            return bits == 8    ? SampleEncoding::Unsigned8
                   : bits == 16 ? SampleEncoding::Signed16
                   : bits == 24 ? SampleEncoding::Signed24
                   : bits == 32 ? SampleEncoding::Signed32
                                : SampleEncoding::Unsupported;
        case kFormatFloat:
            return bits == 32   ? SampleEncoding::Float32
                   : bits == 64 ? SampleEncoding::Float64
                                : SampleEncoding::Unsupported;
        case kFormatAlaw:
            return bits == 8 ? SampleEncoding::Alaw : SampleEncoding::Unsupported;
        case kFormatUlaw:
            return bits == 8 ? SampleEncoding::Ulaw : SampleEncoding::Unsupported;
        default:
            return SampleEncoding::Unsupported;
    }
}

SoundLayout ReadLayout(const ByteSource& file, const WaveHead& head, const FormatAndData& chunks) {
    SoundLayout layout;
    if (head.container == WaveContainer::None || !head.waveForm) {
        layout.problem = kNoWaveLayout;
        return layout;
    }
    layout.container = head.container;
    layout.hasFormat = chunks.format.has_value();
    layout.hasData = chunks.data.has_value();
    if (layout.hasData) {
        layout.dataStart = chunks.data->bodyStart();
        const std::uint64_t held =
            file.size() > layout.dataStart ? file.size() - layout.dataStart : 0;
        layout.dataBytes = std::min(chunks.data->bytes, held);
    }
    std::optional<WaveFormat> format;
    if (layout.hasFormat) {
        // The fields at their places even where the chunk declares fewer than 16 bytes, as a
        // header reader takes them; the extension only where the chunk declares it.
        const std::size_t declared = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunks.format->bytes, kFormatBodyBytes));
        std::array<std::byte, kFormatBodyBytes> body{};
        if (file.readAt(chunks.format->bodyStart(), body)) {
            layout.problem = "The format chunk cannot be read.";
            return layout;
        }
        format = ParseFormatChunk(std::span(body).first(std::max<std::size_t>(declared, 16)));
        layout.formatCode = format->formatCode;
        layout.bitsPerSample = static_cast<std::int16_t>(format->bitsPerSample);
        layout.channels = static_cast<std::int16_t>(format->channels);
        layout.sampleRate = static_cast<std::int32_t>(format->sampleRate);
    }
    if (!layout.hasFormat || !layout.hasData) {
        layout.problem = kNoWaveLayout;
        return layout;
    }
    const SampleEncoding encoding = EncodingOf(*format);
    if (encoding == SampleEncoding::Unsupported) {
        layout.problem = "Samples of format " + std::to_string(layout.formatCode) + " with " +
                         std::to_string(layout.bitsPerSample) + " bits cannot be shown.";
        return layout;
    }
    if (layout.channels <= 0 || layout.sampleRate <= 0) {
        layout.problem = "The header declares " + std::to_string(layout.channels) +
                         " channels at " + std::to_string(layout.sampleRate) + " Hz.";
        return layout;
    }
    layout.encoding = encoding;
    layout.bytesPerSample = BytesPerSample(encoding);
    layout.frames = layout.dataBytes / layout.frameBytes();
    return layout;
}

SoundLayout ReadLayout(const ByteSource& file) {
    const WaveHead head = ReadWaveHead(file);
    return ReadLayout(file, head,
                      head.waveForm ? FindFormatAndData(file, head.container) : FormatAndData{});
}

}  // namespace tessaloom
