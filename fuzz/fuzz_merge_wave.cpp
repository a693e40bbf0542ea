// Fuzzes MergeWave on two fuzzed inputs: the first two bytes (little-endian, modulo the rest)
// give the length of the first file, the rest of the bytes after it are the second file. The
// mix must equal the plain 512-byte block loop byte for byte, with the same progress values,
// leave both inputs as they were and nothing but the output beside them; and an output that
// names an input must be refused without touching it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/merge_wave.h"
#include "fuzz_files.h"

namespace {

using tessaloom::WaveHeader;
using tessaloom::fuzz::Bytes;

struct Mixed {
    Bytes output;
    std::vector<int> progress;  // one value per block, repeats removed
};

// The mix as the slow loop over blocks of 256 words: bytes past the end of a file read as
// zero, a shorter input holds the first word of each block past its data, and only bytes
// inside the longer input's data are written.
Mixed PlainMix(const Bytes (&file)[2], const WaveHeader (&header)[2]) {
    const int longer = header[0].DataSize < header[1].DataSize ? 1 : 0;
    Mixed result;
    result.output = file[longer];
    auto word = [&](int k, std::int64_t at) {
        auto byte = [&](std::int64_t i) -> unsigned {
            return i >= 0 && static_cast<std::uint64_t>(i) < file[k].size() ? file[k][i] : 0u;
        };
        return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
    };
    const std::int64_t dataSize = header[longer].DataSize;
    std::int64_t p = 0;
    do {
        const std::int64_t blockStart = p;
        std::int16_t block[2][256];
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 256; ++i) {
                block[k][i] = word(k, header[k].dataStart() + blockStart + 2 * i);
            }
        }
        std::int16_t mixed[256];
        for (int i = 0; i < 256; ++i) {
            int first = p <= header[0].DataSize ? i : 0;
            int second = p <= header[1].DataSize ? i : 0;
            mixed[i] = static_cast<std::int16_t>(block[0][first] / 2 + block[1][second] / 2);
            p += 2;
        }
        if (dataSize != 0) {
            int percent = static_cast<int>(p * 100 / dataSize);
            if (result.progress.empty() || result.progress.back() != percent) {
                result.progress.push_back(percent);
            }
        }
        for (std::int64_t b = 0; b < 512 && blockStart + b < dataSize; ++b) {
            auto value = static_cast<std::uint16_t>(mixed[b / 2]);
            result.output[header[longer].dataStart() + blockStart + b] =
                static_cast<std::uint8_t>(b % 2 ? value >> 8 : value);
        }
    } while (p <= dataSize);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tessaloom::fuzz::ScratchFolder folder;
    static const std::string paths[2] = {folder.file("a.wav"), folder.file("b.wav")};
    static const std::string merged = folder.file("out.wav");

    std::size_t split = 0;
    if (size >= 2) {
        split = (data[0] | data[1] << 8) % (size - 2 + 1);
        data += 2;
        size -= 2;
    }
    const Bytes file[2] = {Bytes(data, data + split), Bytes(data + split, data + size)};
    for (int k = 0; k < 2; ++k) {
        tessaloom::fuzz::WriteFile(paths[k], file[k].data(), file[k].size());
    }

    std::vector<int> progress;
    std::vector<int> failedLines;
    tessaloom::MixEvents events;
    events.progress = [&](int percent) { progress.push_back(percent); };
    events.failure = [&](const tessaloom::StepFailure& f) { failedLines.push_back(f.line); };
    events.message = [&](std::string_view) { failedLines.push_back(-1); };
    tessaloom::MixResult result = tessaloom::MergeWave(paths[0], paths[1], merged, events);

    FUZZ_CHECK(result.written);
    FUZZ_CHECK(!result.stopped);
    FUZZ_CHECK(result.failures == 0);
    FUZZ_CHECK(failedLines.empty());
    const WaveHeader header[2] = {tessaloom::ReadWaveHeader(paths[0]),
                                  tessaloom::ReadWaveHeader(paths[1])};
    const Mixed expected = PlainMix(file, header);
    FUZZ_CHECK(tessaloom::fuzz::ReadFile(merged) == expected.output);
    FUZZ_CHECK(progress == expected.progress);
    FUZZ_CHECK(std::all_of(progress.begin(), progress.end(), [](int p) { return p >= 0; }));
    for (int k = 0; k < 2; ++k) {
        FUZZ_CHECK(tessaloom::fuzz::ReadFile(paths[k]) == file[k]);
    }
    FUZZ_CHECK(folder.entries().size() == 3);

    // An output that is an input is refused, and the input stays as it was.
    failedLines.clear();
    progress.clear();
    result = tessaloom::MergeWave(paths[0], paths[1], paths[1], events);
    FUZZ_CHECK(!result.written);
    FUZZ_CHECK(failedLines.size() == 1);
    FUZZ_CHECK(progress.empty());
    FUZZ_CHECK(tessaloom::fuzz::ReadFile(paths[1]) == file[1]);
    FUZZ_CHECK(folder.entries().size() == 3);
    return 0;
}
