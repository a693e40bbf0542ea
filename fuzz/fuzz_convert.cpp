// Fuzzes the converted mix with fuzzed bytes as a sound container, read through libsndfile's
// virtual I/O from memory, mixed with a fixed file held in memory. Layout of a fuzz input: one
// byte choosing how the pair is mixed (see WayOf), then the container. Properties: no crash, no
// hang (libFuzzer's -timeout), and an output never longer than its inputs can give: a written
// output lasts at most as many frames as the model's decodable samples (counted here by reading
// the container to its end through libsndfile, independently of the engine). Failing steps end
// the mix (keepOlderOnFailure), so a written output had no failed read. The inputs are never
// files; only the output is written, into a folder in /dev/shm.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "engine/mix_source.h"
#include "fuzz_files.h"
#include "wav_fixture.h"

namespace {

// The fixed file: 16-bit stereo at 22 050 Hz, 3000 frames of a ramp.
constexpr std::int64_t kFixedFrames = 3000;
constexpr int kFixedRate = 22050;

std::vector<std::byte> FixedFile() {
    const auto bytes = tessaloom::testing::CanonicalWav(
        tessaloom::testing::Ramp(2 * kFixedFrames, 7), 2, kFixedRate);
    std::vector<std::byte> file(bytes.size());
    std::memcpy(file.data(), bytes.data(), bytes.size());
    return file;
}

// Reads bytes in memory for libsndfile.
struct Memory {
    const std::uint8_t* data = nullptr;
    sf_count_t size = 0;
    sf_count_t at = 0;
};
sf_count_t MemoryLength(void* user) {
    return static_cast<Memory*>(user)->size;
}
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
    if (base + offset < 0) {
        return -1;
    }
    m->at = base + offset;
    return m->at;
}
sf_count_t MemoryRead(void* destination, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
    if (n > 0) {
        std::memcpy(destination, m->data + m->at, static_cast<std::size_t>(n));
        m->at += n;
    }
    return n;
}
sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t MemoryTell(void* user) {
    return static_cast<Memory*>(user)->at;
}

// The frames libsndfile decodes from the container, and its rate; nothing when it cannot read it.
// An MPEG stream that needs resyncing (a corrupt one) decodes to a count that depends on the size
// of the reads (libsndfile's MPEG decoder): for one, the most of a few read sizes counts.
struct Decodable {
    std::int64_t frames = 0;
    int rate = 0;
};
std::optional<Decodable> DecodableFrames(const std::uint8_t* data, std::size_t size) {
    std::optional<Decodable> result;
    for (const std::size_t frames : {std::size_t{4096}, std::size_t{256}, std::size_t{65536}}) {
        SF_VIRTUAL_IO io = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
        Memory memory{data, static_cast<sf_count_t>(size), 0};
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        if (!file) {
            return result;
        }
        Decodable counted;
        counted.rate = info.samplerate;
        const std::size_t chunk = std::max<std::size_t>(1, frames / std::max(info.channels, 1));
        std::vector<double> buffer(chunk * static_cast<std::size_t>(std::max(info.channels, 1)));
        for (sf_count_t got;
             (got = sf_readf_double(file, buffer.data(), static_cast<sf_count_t>(chunk))) > 0;) {
            counted.frames += got;
        }
        sf_close(file);
        if (!result || counted.frames > result->frames) {
            result = counted;
        }
        if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
            break;
        }
    }
    return result;
}

// The frames of a WAV output, as libsndfile reads its header.
std::int64_t OutputFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        return -1;
    }
    sf_close(file);
    return info.frames;
}

// Bit 0: the fuzzed container is the second input; bits 1-2: the length rule (3: the longer);
// bit 3: the reader thread; bit 4: direct decoding; bit 5: loop; bit 6: the laid-out writer;
// bit 7: --snr and --loudness.
struct Way {
    bool fuzzedSecond = false;
    tessaloom::ConvertOptions convert;
};
Way WayOf(std::uint8_t byte) {
    Way way;
    way.fuzzedSecond = byte & 1;
    switch ((byte >> 1) & 3) {
        case 1:
            way.convert.length = tessaloom::MixLength::First;
            break;
        case 2:
            way.convert.length = tessaloom::MixLength::Second;
            break;
        default:
            way.convert.length = tessaloom::MixLength::Longer;
            break;
    }
    way.convert.paths.readerThread = (byte >> 3) & 1;
    way.convert.paths.directDecoding = (byte >> 4) & 1;
    way.convert.loop = (byte >> 5) & 1;
    way.convert.paths.laidOutWriter = (byte >> 6) & 1;
    way.convert.bufferFrames = 256;  // inputs of a few kilobytes cross blocks
    // The level rules: passes that measure ahead of the mix, over blocks read again for every
    // pass, or over the whole mix held in one block (blocks of the default size).
    if (byte >> 7) {
        way.convert.snr = 6;
        way.convert.loudness = -23;
        if (way.convert.paths.readerThread) {
            way.convert.bufferFrames = 0;
        }
    }
    return way;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tessaloom::fuzz::ScratchFolder folder;
    static const std::string merged = folder.file("out.wav");
    static const tessaloom::MixSourcePtr fixed =
        tessaloom::MixSource::FromBytes("fixed.wav", FixedFile());
    static tessaloom::MixWorkspace workspace;

    if (size < 1) {
        return 0;
    }
    const Way way = WayOf(data[0]);
    ++data;
    --size;
    std::vector<std::byte> bytes(size);
    if (size > 0) {
        std::memcpy(bytes.data(), data, size);
    }
    const tessaloom::MixSourcePtr fuzzed =
        tessaloom::MixSource::FromBytes("fuzzed.snd", std::move(bytes));
    const tessaloom::MixSource& first = way.fuzzedSecond ? *fixed : *fuzzed;
    const tessaloom::MixSource& second = way.fuzzedSecond ? *fuzzed : *fixed;

    tessaloom::MixOptions options;
    options.keepOlderOnFailure = true;
    std::remove(merged.c_str());
    const std::optional<tessaloom::MixResult> result = tessaloom::MergeConvertedSources(
        first, second, merged, {}, options, way.convert, nullptr, &workspace);
    const std::optional<Decodable> decodable = DecodableFrames(data, size);
    if (!result) {
        FUZZ_CHECK(folder.entries().empty());
        return 0;
    }
    FUZZ_CHECK(!result->stopped);
    if (!result->written) {
        FUZZ_CHECK(folder.entries().empty());
        return 0;
    }
    FUZZ_CHECK(result->failures == 0);
    FUZZ_CHECK(decodable.has_value());
    FUZZ_CHECK(folder.entries().size() == 1);
    // The output lasts as long as its model (in the model's rate): at most what either input
    // decodes to.
    const std::int64_t frames = OutputFrames(merged);
    FUZZ_CHECK(frames >= 0);
    FUZZ_CHECK(frames <= std::max(decodable->frames, kFixedFrames));
    return 0;
}
