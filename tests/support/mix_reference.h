// The two-file mix as the plain, slow loop that describes it, for the tests and the fuzzer to
// compare the engine with: 512-byte blocks, two reads, 256 words, one progress value and one
// write per block. Bytes past the end of a file read as zero, a shorter input is silent from
// the first word at or past the end of its data, and only bytes inside the longer input's data
// are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/wave_header.h"
#include "wav_fixture.h"

namespace tessaloom::testing {

struct ReferenceResult {
    Bytes output;               // the whole output file
    std::vector<int> progress;  // one value per block, repeats removed
};

// The mix of two files given as their bytes and the headers read from them.
inline ReferenceResult ReferenceMix(const Bytes (&file)[2], const WaveHeader (&header)[2]) {
    const int longer = header[0].DataSize < header[1].DataSize ? 1 : 0;
    const std::int64_t dataSize = header[longer].DataSize;
    ReferenceResult result;
    result.output = file[longer];

    // The word at byte `at` of input k, little-endian.
    auto word = [&](int k, std::int64_t at) {
        auto byte = [&](std::int64_t i) -> unsigned {
            return i >= 0 && static_cast<std::uint64_t>(i) < file[k].size() ? file[k][i] : 0u;
        };
        return static_cast<std::int16_t>(byte(at) | byte(at + 1) << 8);
    };

    std::int64_t p = 0;  // offset of the current word from each input's first sample byte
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
            const std::int16_t first = p < header[0].DataSize ? block[0][i] : 0;
            const std::int16_t second = p < header[1].DataSize ? block[1][i] : 0;
            mixed[i] = static_cast<std::int16_t>(first / 2 + second / 2);
            p += 2;
        }
        if (dataSize != 0) {
            const int percent = static_cast<int>(p * 100 / dataSize);
            if (result.progress.empty() || result.progress.back() != percent) {
                result.progress.push_back(percent);
            }
        }
        for (std::int64_t b = 0; b < 512 && blockStart + b < dataSize; ++b) {
            const auto value = static_cast<std::uint16_t>(mixed[b / 2]);
            result.output[header[longer].dataStart() + blockStart + b] =
                static_cast<std::uint8_t>(b % 2 ? value >> 8 : value);
        }
    } while (p <= dataSize);
    return result;
}

// The mix of two files on disk (a missing one reads as no bytes and a record of zeros).
inline ReferenceResult ReferenceMix(const std::string& first, const std::string& second) {
    const Bytes file[2] = {ReadAll(first), ReadAll(second)};
    const WaveHeader header[2] = {ReadWaveHeader(first), ReadWaveHeader(second)};
    return ReferenceMix(file, header);
}

}  // namespace tessaloom::testing
