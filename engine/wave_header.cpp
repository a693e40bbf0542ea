#include "engine/wave_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/byte_file.h"

namespace tessaloom {
namespace {

// The walk gives up after this many chunks: real files hold a handful, but padding made of
// empty chunks can hold a hundred thousand and more. A million of them (8 MB of chunk headers)
// still take only a few hundred reads.
constexpr int kMaxChunksWalked = 1 << 20;

std::uint32_t LittleEndian32(const std::byte* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t LittleEndian16(const std::byte* bytes) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[0]) |
                                      static_cast<unsigned>(bytes[1]) << 8);
}

bool IdIs(const std::byte* bytes, std::string_view id) {
    return std::memcmp(bytes, id.data(), id.size()) == 0;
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

struct ChunkOffsets {
    bool riffWave = false;
    std::optional<std::uint64_t> format;  // offset of the "fmt " chunk id
    std::optional<std::uint64_t> data;    // offset of the "data" chunk id
};

// Walks the chunk list of a RIFF/WAVE file: id, 32-bit size, body, pad byte for odd sizes.
ChunkOffsets WalkChunks(const ByteSource& file, std::size_t walkReadBytes) {
    ChunkOffsets found;
    std::array<std::byte, 12> riff{};
    if (file.size() < riff.size() || file.readAt(0, riff)) {
        return found;
    }
    if (!IdIs(riff.data(), "RIFF") || !IdIs(riff.data() + 8, "WAVE")) {
        return found;
    }
    found.riffWave = true;
    std::vector<std::byte> buffer(std::max<std::size_t>(walkReadBytes, 8));
    std::uint64_t bufferStart = 0;
    std::uint64_t bufferEnd = 0;  // the buffer holds bytes [bufferStart, bufferEnd) of the file
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < kMaxChunksWalked && offset + 8 <= file.size(); ++chunk) {
        if (offset < bufferStart || offset + 8 > bufferEnd) {
            std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), file.size() - offset));
            if (file.readAt(offset, std::span(buffer.data(), count))) {
                break;
            }
            bufferStart = offset;
            bufferEnd = offset + count;
        }
        const std::byte* head = buffer.data() + (offset - bufferStart);
        if (!found.format && IdIs(head, "fmt ")) {
            found.format = offset;
        } else if (!found.data && IdIs(head, "data")) {
            found.data = offset;
        }
        if (found.format && found.data) {
            break;
        }
        std::uint64_t bodyBytes = LittleEndian32(head + 4);
        offset += 8 + bodyBytes + (bodyBytes & 1);
    }
    return found;
}

template <std::size_t N>
std::array<std::byte, N> FieldAt(const ByteSource& file, std::int64_t offset, bool& failed) {
    std::array<std::byte, N> bytes{};
    if (offset >= 0 && file.readAt(static_cast<std::uint64_t>(offset), bytes)) {
        failed = true;
    }
    return bytes;
}

// The first bytes of a source, read at once: the header reader reads the RIFF header, the chunk
// list, a window and single fields near the start, which would otherwise each cost a read of the
// file. Reads elsewhere, and all of them when the first read fails, go to the source.
class FrontOfSource final : public ByteSource {
  public:
    FrontOfSource(const ByteSource& source, std::size_t bytes) : source_(source) {
        front_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, source.size())));
        std::size_t filled = 0;
        if (source.readAt(0, front_, &filled) || filled < front_.size()) {
            front_.clear();
        }
    }
    std::uint64_t size() const override { return source_.size(); }
    std::error_code readAt(std::uint64_t offset, std::span<std::byte> buffer,
                           std::size_t* filled = nullptr) const override {
        if (offset > front_.size() || buffer.size() > front_.size() - offset) {
            return source_.readAt(offset, buffer, filled);
        }
        if (!buffer.empty()) {  // (an empty front has no data() to copy from)
            std::memcpy(buffer.data(), front_.data() + offset, buffer.size());
        }
        if (filled) {
            *filled = buffer.size();
        }
        return {};
    }

  private:
    const ByteSource& source_;
    std::vector<std::byte> front_;
};

struct HeaderRead {
    WaveHeader header;
    std::uint32_t declaredDataBytes = 0;
    ChunkOffsets chunks;
};

// Reads the record from an open file. `failed` is set when a read fails.
HeaderRead ReadHeaderFrom(const ByteSource& file, std::size_t walkReadBytes, bool& failed) {
    HeaderRead result;
    result.chunks = WalkChunks(file, walkReadBytes);

    std::array<std::byte, kTagSearchWindowBytes> windowBytes{};
    std::size_t windowSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), windowBytes.size()));
    if (file.readAt(0, std::span(windowBytes.data(), windowSize))) {
        failed = true;
        return result;
    }
    std::span<const std::byte> window(windowBytes.data(), windowSize);

    // The chunk walk knows where the chunks are; the window search serves files it cannot walk.
    std::int64_t formatTag = result.chunks.format ? static_cast<std::int64_t>(*result.chunks.format)
                                                  : FindTag(window, "fmt");
    std::int64_t dataTag = result.chunks.data ? static_cast<std::int64_t>(*result.chunks.data)
                                              : FindTag(window, "data");

    WaveHeader& header = result.header;
    header.Channels =
        static_cast<std::int16_t>(LittleEndian16(FieldAt<2>(file, formatTag + 10, failed).data()));
    header.SampleRate =
        static_cast<std::int32_t>(LittleEndian32(FieldAt<4>(file, formatTag + 12, failed).data()));
    header.BitsPerSample =
        static_cast<std::int16_t>(LittleEndian16(FieldAt<2>(file, formatTag + 22, failed).data()));

    header.DataPos = dataTag + 4;
    result.declaredDataBytes = LittleEndian32(FieldAt<4>(file, header.DataPos, failed).data());
    // A declared size never reaches past the end of the file: streamed recordings store
    // 0xFFFFFFFF, truncated ones more than they hold.
    std::uint64_t firstSample = static_cast<std::uint64_t>(header.dataStart());
    std::uint64_t heldBytes = file.size() > firstSample ? file.size() - firstSample : 0;
    header.DataSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(result.declaredDataBytes, heldBytes));
    return result;
}

}  // namespace

bool HasWildcards(std::string_view path) {
    return path.find_first_of("*?") != std::string_view::npos;
}

bool RefusedAsBadFileName(std::string_view path) {
#ifdef _WIN32
    return HasWildcards(path);
#else
    (void)path;
    return false;
#endif
}

WaveInfo InspectWave(const ByteSource& source, std::size_t walkReadBytes) {
    // The RIFF header and the chunk walk's first read.
    const FrontOfSource bytes(source, std::max(12 + walkReadBytes, kTagSearchWindowBytes));
    WaveInfo info;
    bool failed = false;
    HeaderRead read = ReadHeaderFrom(bytes, walkReadBytes, failed);
    if (failed) {
        return info;
    }
    info.opened = true;
    info.riffWave = read.chunks.riffWave;
    info.hasFormat = read.chunks.format.has_value();
    info.hasData = read.chunks.data.has_value();
    info.declaredDataBytes = read.declaredDataBytes;
    info.header = read.header;
    if (info.hasFormat) {
        bool ignored = false;
        info.formatCode = LittleEndian16(
            FieldAt<2>(bytes, static_cast<std::int64_t>(*read.chunks.format) + 8, ignored).data());
    }
    return info;
}

WaveHeader ReadWaveHeader(const std::string& path, const MessageSink& message) {
    if (RefusedAsBadFileName(path)) {
        if (message) {
            message(kFileNotFoundMessage);
        }
        return {};
    }
    InputFile file;
    if (file.open(path)) {
        return {};
    }
    return InspectWave(file).header;
}

WaveInfo InspectWave(const std::string& path) {
    InputFile file;
    if (RefusedAsBadFileName(path) || file.open(path)) {
        return {};
    }
    return InspectWave(file);
}

}  // namespace tessaloom
