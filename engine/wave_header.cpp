#include "engine/wave_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/byte_file.h"
#include "engine/wave_format.h"

namespace tessaloom {
namespace {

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
    WaveHead head;
    FormatAndData chunks;  // of a file of the WAVE form, whatever its container
    bool riffWave() const { return head.container == WaveContainer::Riff && head.waveForm; }
};

// Reads the record from an open file. `failed` is set when a read fails.
HeaderRead ReadHeaderFrom(const ByteSource& file, std::size_t walkReadBytes, bool& failed) {
    HeaderRead result;
    result.head = ReadWaveHead(file);
    if (result.head.waveForm) {
        result.chunks = FindFormatAndData(file, result.head.container, walkReadBytes);
    }

    std::array<std::byte, kTagSearchWindowBytes> windowBytes{};
    std::size_t windowSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), windowBytes.size()));
    if (file.readAt(0, std::span(windowBytes.data(), windowSize))) {
        failed = true;
        return result;
    }
    const TagsFound tags = SearchTags(std::span(windowBytes.data(), windowSize));

    // The RIFF chunk walk knows where the chunks are; the window search serves files it cannot
    // walk.
    const bool walked = result.riffWave();
    std::int64_t formatTag = walked && result.chunks.format
                                 ? static_cast<std::int64_t>(result.chunks.format->offset)
                                 : tags.format;
    std::int64_t dataTag = walked && result.chunks.data
                               ? static_cast<std::int64_t>(result.chunks.data->offset)
                               : tags.data;

    WaveHeader& header = result.header;
    header.Channels =
        static_cast<std::int16_t>(Le16(FieldAt<2>(file, formatTag + 10, failed).data()));
    header.SampleRate =
        static_cast<std::int32_t>(Le32(FieldAt<4>(file, formatTag + 12, failed).data()));
    header.BitsPerSample =
        static_cast<std::int16_t>(Le16(FieldAt<2>(file, formatTag + 22, failed).data()));

    header.DataPos = dataTag + 4;
    result.declaredDataBytes = Le32(FieldAt<4>(file, header.DataPos, failed).data());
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
        info.layout.problem = kNoWaveLayout;
        return info;
    }
    info.opened = true;
    info.riffWave = read.riffWave();
    info.hasFormat = info.riffWave && read.chunks.format.has_value();
    info.hasData = info.riffWave && read.chunks.data.has_value();
    info.declaredDataBytes = read.declaredDataBytes;
    info.header = read.header;
    if (info.hasFormat) {
        bool ignored = false;
        info.formatCode = Le16(
            FieldAt<2>(bytes, static_cast<std::int64_t>(read.chunks.format->offset) + 8, ignored)
                .data());
    }
    info.layout = ReadLayout(bytes, read.head, read.chunks);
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
