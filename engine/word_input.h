// One input of the word mix (engine/word_mix.cpp), handing out its words a buffer at a time.
// Internal to the engine: nothing outside engine/ includes this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/file_mapping.h"
#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/step_reporter.h"

namespace tessaloom {

// True when word k of a stretch of words starting `offset` bytes into an input's data keeps its
// own value for every k < count: its offset lies inside the input's data (below its size).
bool NoWordSilenced(std::uint64_t offset, std::size_t count, std::uint64_t dataBytes);

// Past an input's data, it is silent: every word whose offset is at or past the input's data size
// `dataBytes` becomes 0, also inside the block where the data end. `offset` is the offset of
// words[0] in the data.
void SilencePastData(std::int16_t* words, std::size_t count, std::uint64_t offset,
                     std::uint64_t dataBytes);

// One input during one mix: hands out its words a buffer at a time, read into the buffer or
// straight from memory (a mapping or a source held in memory).
class InputReader {
  public:
    InputReader(const MixSource& source, int readLine, StepReporter& reporter, std::int16_t* buffer,
                ReadStrategy strategy);

    bool mapped() const { return !mapping_.bytes().empty(); }

    // `count` words of the input's data from byte `offset` (the start of a block) on, with the
    // words past its data silent. Points into the memory the source is
    // mixed from when that needs no change (read it under the bus guard when mapped()), into
    // the buffer otherwise.
    const std::byte* load(std::uint64_t offset, std::size_t count) {
        if (const std::byte* words = tryLoad(offset, count, buffer_)) {
            return words;
        }
        return loadIntoBuffer(offset, count);
    }

    // The same words where getting them needs no report, read into `buffer` where they are not
    // mixed straight from memory; null when the input is not open or a read fails or comes
    // short. Changes nothing in the reader, so that several threads may call it at once, each
    // with a buffer of its own.
    const std::byte* tryLoad(std::uint64_t offset, std::size_t count, std::int16_t* buffer) const;

    // The same, always through the buffer (after a mapping failed).
    const std::byte* loadIntoBuffer(std::uint64_t offset, std::size_t count);

    // Keeps the last block of the words just mixed: a read that fails later leaves its block
    // as this one was. Run under the bus guard when `words` lies in a mapping.
    void remember(const std::byte* words, std::size_t count) {
        RememberLastBlock(lastBlock_, words, count);
    }
    // Copies the last block of `count` words into `block` (kBlockBytes).
    static void RememberLastBlock(std::byte* block, const std::byte* words, std::size_t count);
    // The last block remembered, as another thread remembered it.
    void rememberBlock(const std::byte* block);

    // The reads of a block with nothing to mix: only an input that is not open fails there.
    void touch() {
        if (!source_.isOpen()) {
            reportNotOpen();
        }
    }

    void releaseBefore(std::uint64_t offset) {
        mapping_.releaseBefore(static_cast<std::uint64_t>(source_.header().dataStart()) + offset);
    }

    void dropMapping() {
        mapping_.unmap();
        memory_ = source_.heldBytes();
    }

  private:
    std::uint64_t Expected(std::uint64_t from, std::size_t bytes) const {
        return from < source_.size() ? std::min<std::uint64_t>(bytes, source_.size() - from) : 0;
    }

    void reportNotOpen();

    // Blocks [firstBlock, ...) of `bytes` become what the block before each was.
    void KeepBlocksAsTheyWere(std::span<std::byte> bytes, std::size_t firstBlock);

    // After a failed read: block by block, so that each block that reads is mixed and each one
    // that fails stays as it was.
    void ReadBlockByBlock(std::uint64_t from, std::span<std::byte> bytes);

    const MixSource& source_;
    const int readLine_;
    StepReporter& reporter_;
    std::int16_t* buffer_;
    FileMapping mapping_;
    std::span<const std::byte> memory_;
    std::byte lastBlock_[kBlockBytes] = {};  // the block buffer, made all zeros
};

}  // namespace tessaloom
