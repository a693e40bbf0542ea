// Fuzzes the mix on two fuzzed inputs. Layout of a fuzz input: one byte choosing how the mix
// reads (see WayOf), two bytes (little-endian, modulo the rest) giving the length of the first
// file, the first file, then the second file. A pair mixed word by word must equal the plain
// 512-byte block loop byte for byte, with the same progress values; a pair of other formats
// that the conversion takes must give what the conversion alone gives. Either way both inputs
// stay as they were with nothing but the output beside them, and an output that names an input
// is refused without touching it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef TESSALOOM_CONVERT
#include "engine/convert.h"
#endif
#include "engine/merge_wave.h"
#include "fuzz_files.h"
#include "mix_reference.h"

namespace {

using tessaloom::WaveHeader;
using tessaloom::fuzz::Bytes;

struct Way {
    tessaloom::MixOptions options;
    bool held = false;  // the sources are read into memory when opened
};

// Bits 0-1: the read strategy (3: automatic, sources held in memory); bits 2-4: the buffer in
// blocks of 512 bytes (0: the default size); bit 5: keep the older output on any failure.
Way WayOf(std::uint8_t byte) {
    Way way;
    switch (byte & 3) {
        case 0:
            way.options.read = tessaloom::ReadStrategy::Automatic;
            break;
        case 1:
            way.options.read = tessaloom::ReadStrategy::Buffered;
            break;
        case 2:
            way.options.read = tessaloom::ReadStrategy::Mapped;
            break;
        default:
            way.held = true;
            break;
    }
    way.options.bufferBytes = ((byte >> 2) & 7) * tessaloom::kBlockBytes;
    way.options.keepOlderOnFailure = (byte >> 5) & 1;
    return way;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tessaloom::fuzz::ScratchFolder folder;
    static const std::string paths[2] = {folder.file("a.wav"), folder.file("b.wav")};
    static const std::string merged = folder.file("out.wav");
    static const std::string convertedAlone = folder.file("converted.wav");
    static tessaloom::MixWorkspace workspace;

    if (size < 3) {
        return 0;
    }
    const Way way = WayOf(data[0]);
    const std::size_t split = (data[1] | data[2] << 8) % (size - 3 + 1);
    data += 3;
    size -= 3;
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
    const std::uint64_t hold = way.held ? 1u << 20 : 0;
    const tessaloom::MixSourcePtr sources[2] = {
        tessaloom::MixSource::Open(paths[0], events.message, hold),
        tessaloom::MixSource::Open(paths[1], events.message, hold)};

    // A pair of other formats may be converted: what the conversion alone makes of it, if it
    // takes the pair, is what the mix must make.
    const bool hadOutput = std::filesystem::exists(merged);
    std::optional<tessaloom::MixResult> converted;
    tessaloom::fuzz::Bytes convertedBytes;
    bool neitherKernel = false;  // the conversion does not take the pair, nor the word mix
#ifdef TESSALOOM_CONVERT
    if (!tessaloom::IsExactPair(sources[0]->info(), sources[1]->info())) {
        converted = tessaloom::MergeConvertedSources(*sources[0], *sources[1], convertedAlone,
                                                     events, way.options);
        if (converted && converted->written) {
            convertedBytes = tessaloom::fuzz::ReadFile(convertedAlone);
            std::remove(convertedAlone.c_str());
        }
        neitherKernel = !converted && !tessaloom::WordMixTakes(*sources[0], *sources[1]);
    }
#endif
    const std::vector<int> convertedLines = failedLines;
    const std::vector<int> convertedProgress = progress;
    failedLines.clear();
    progress.clear();

    tessaloom::MixResult result = tessaloom::MergeWaveSources(*sources[0], *sources[1], merged,
                                                              events, way.options, &workspace);
    FUZZ_CHECK(!result.stopped);
    if (converted) {
        FUZZ_CHECK(result.written == converted->written);
        FUZZ_CHECK(result.failures == converted->failures);
        FUZZ_CHECK(failedLines == convertedLines);
        FUZZ_CHECK(progress == convertedProgress);
        if (result.written) {
            FUZZ_CHECK(tessaloom::fuzz::ReadFile(merged) == convertedBytes);
        }
    } else if (neitherKernel) {
        // Neither kernel takes the pair: one step says why, and nothing is written.
        FUZZ_CHECK(!result.written);
        FUZZ_CHECK(result.failures == 1);
        FUZZ_CHECK(failedLines.size() == 1);
        FUZZ_CHECK(progress.empty());
    } else {
        FUZZ_CHECK(result.written);
        FUZZ_CHECK(result.failures == 0);
        FUZZ_CHECK(failedLines.empty());
        const WaveHeader header[2] = {sources[0]->header(), sources[1]->header()};
        FUZZ_CHECK(header[0] == tessaloom::ReadWaveHeader(paths[0]));
        FUZZ_CHECK(header[1] == tessaloom::ReadWaveHeader(paths[1]));
        const tessaloom::testing::ReferenceResult expected =
            tessaloom::testing::ReferenceMix(file, header);
        FUZZ_CHECK(tessaloom::fuzz::ReadFile(merged) == expected.output);
        FUZZ_CHECK(progress == expected.progress);
    }
    FUZZ_CHECK(std::all_of(progress.begin(), progress.end(), [](int p) { return p >= 0; }));
    for (int k = 0; k < 2; ++k) {
        FUZZ_CHECK(tessaloom::fuzz::ReadFile(paths[k]) == file[k]);
    }
    // Nothing beside the inputs but the output (this one, or the one an earlier run left).
    const std::size_t entries = folder.entries().size();
    FUZZ_CHECK(entries == (result.written || hadOutput ? 3u : 2u));

    // An output that is an input is refused, and the input stays as it was.
    failedLines.clear();
    progress.clear();
    result = tessaloom::MergeWaveSources(*sources[0], *sources[1], paths[1], events, way.options,
                                         &workspace);
    FUZZ_CHECK(!result.written);
    FUZZ_CHECK(failedLines.size() == 1);
    FUZZ_CHECK(progress.empty());
    FUZZ_CHECK(tessaloom::fuzz::ReadFile(paths[1]) == file[1]);
    FUZZ_CHECK(folder.entries().size() == entries);
    return 0;
}
