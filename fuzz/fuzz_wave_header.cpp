// Fuzzes the header reader: the fuzzed bytes are a file, handed to InspectWave as bytes in
// memory, once with the usual chunk-walk reads and once with small ones that cross the chunk
// headers. Both must agree with a plain reading of the layout: the chunk walk over the bytes,
// the search of the first 100 bytes where the walk finds nothing, the fields at their fixed
// distances and a data size clamped to the bytes present.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/wave_header.h"
#include "fuzz_files.h"

namespace {

using tessaloom::WaveHeader;

struct Layout {
    const std::uint8_t* bytes;
    std::size_t size;

    // A field of `width` bytes at `offset`, little-endian; bytes past the end read as zero.
    std::uint32_t field(std::int64_t offset, int width) const {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            std::int64_t at = offset + i;
            if (at >= 0 && static_cast<std::uint64_t>(at) < size) {
                value |= static_cast<std::uint32_t>(bytes[at]) << (8 * i);
            }
        }
        return value;
    }
    bool idAt(std::uint64_t offset, std::string_view id) const {
        return offset + id.size() <= size && std::memcmp(bytes + offset, id.data(), id.size()) == 0;
    }
    std::int64_t searchWindow(std::string_view tag) const {
        std::size_t window = std::min<std::size_t>(size, tessaloom::kTagSearchWindowBytes);
        for (std::size_t at = 0; at + tag.size() <= window; ++at) {
            if (idAt(at, tag)) {
                return static_cast<std::int64_t>(at);
            }
        }
        return -1;
    }
};

struct Expected {
    bool riffWave = false;
    std::optional<std::uint64_t> format;
    std::optional<std::uint64_t> data;
    std::uint32_t declared = 0;
    WaveHeader header;
};

Expected Read(const Layout& file) {
    Expected expected;
    expected.riffWave = file.idAt(0, "RIFF") && file.idAt(8, "WAVE");
    if (expected.riffWave) {
        for (std::uint64_t offset = 12; offset + 8 <= file.size;) {
            if (!expected.format && file.idAt(offset, "fmt ")) {
                expected.format = offset;
            } else if (!expected.data && file.idAt(offset, "data")) {
                expected.data = offset;
            }
            if (expected.format && expected.data) {
                break;
            }
            std::uint64_t body = file.field(static_cast<std::int64_t>(offset) + 4, 4);
            offset += 8 + body + (body & 1);
        }
    }
    std::int64_t format =
        expected.format ? static_cast<std::int64_t>(*expected.format) : file.searchWindow("fmt");
    std::int64_t data =
        expected.data ? static_cast<std::int64_t>(*expected.data) : file.searchWindow("data");
    WaveHeader& header = expected.header;
    header.Channels = static_cast<std::int16_t>(file.field(format + 10, 2));
    header.SampleRate = static_cast<std::int32_t>(file.field(format + 12, 4));
    header.BitsPerSample = static_cast<std::int16_t>(file.field(format + 22, 2));
    header.DataPos = data + 4;
    expected.declared = file.field(header.DataPos, 4);
    std::uint64_t start = static_cast<std::uint64_t>(header.dataStart());
    std::uint64_t held = file.size > start ? file.size - start : 0;
    header.DataSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(expected.declared, held));
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tessaloom::MemoryBytes bytes(
        std::as_bytes(std::span(reinterpret_cast<const std::uint8_t*>(data), size)));
    const Layout layout{data, size};
    const Expected expected = Read(layout);

    for (std::size_t walkReadBytes : {tessaloom::kWalkReadBytes, 8 + size % 57}) {
        const tessaloom::WaveInfo info = tessaloom::InspectWave(bytes, walkReadBytes);
        FUZZ_CHECK(info.opened);
        FUZZ_CHECK(info.header == expected.header);
        FUZZ_CHECK(info.riffWave == expected.riffWave);
        FUZZ_CHECK(info.hasFormat == expected.format.has_value());
        FUZZ_CHECK(info.hasData == expected.data.has_value());
        FUZZ_CHECK(info.declaredDataBytes == expected.declared);
        FUZZ_CHECK(info.formatCode ==
                   (expected.format
                        ? layout.field(static_cast<std::int64_t>(*expected.format) + 8, 2)
                        : 0u));
        // Whatever the file declares, the data never reach past its end.
        const WaveHeader& header = info.header;
        FUZZ_CHECK(header.DataSize == 0 ||
                   static_cast<std::uint64_t>(header.dataStart()) + header.DataSize <= size);
    }
    return 0;
}
