/*
 * Hands an input's data to the word mix one stretch at a time. It gives either a pointer straight
 * into memory (a source held in memory, or a file mapping chosen by the constructor) or the words
 * read into a buffer. tryLoad is the path that makes no report and changes nothing in the reader,
 * and it returns null on any trouble. loadIntoBuffer is the fallback: it reports failures, and a
 * block that cannot be read repeats the block before it, starting from lastBlock_, which remember
 * or rememberBlock must keep up to date. Both paths zero the words past the data size.
 */
#include "engine/word_input.h"

#include <algorithm>
#include <cstring>

#include "engine/mix_text.h"

namespace tessaloom {

bool NoWordSilenced(std::uint64_t offset, std::size_t count, std::uint64_t dataBytes) {
    // Checks only the last word, at offset + 2(count - 1); count must be nonzero. For offset 0,
    // count 4 and dataBytes 7 the last word sits at 6 < 7, so nothing is silenced; with dataBytes
    // 6 it is silenced.
    return offset + 2 * (static_cast<std::uint64_t>(count) - 1) < dataBytes;
}

void SilencePastData(std::int16_t* words, std::size_t count, std::uint64_t offset,
                     std::uint64_t dataBytes) {
    if (count == 0 || NoWordSilenced(offset, count, dataBytes)) {
        return;
    }
    // Word k keeps its own value while its offset, offset + 2k, lies inside the data.
    const std::size_t firstSilent =
        offset >= dataBytes ? 0 : static_cast<std::size_t>((dataBytes - offset + 1) / 2);
    if (firstSilent < count) {
        std::fill(words + firstSilent, words + count, std::int16_t{0});
    }
}

InputReader::InputReader(const MixSource& source, int readLine, StepReporter& reporter,
                         std::int16_t* buffer, ReadStrategy strategy)
    : source_(source), readLine_(readLine), reporter_(reporter), buffer_(buffer) {
    // Automatic reads into the buffers: loading from a mapping costs more in page faults
    // (and page-table walks under a virtual machine) than the copy it saves.
    if (strategy == ReadStrategy::Mapped && source.heldBytes().empty() && source.file().isOpen() &&
        !source.hasReadFault()) {
        mapping_.map(source.file());
    }
    memory_ = source.heldBytes().empty() ? mapping_.bytes() : source.heldBytes();
}

const std::byte* InputReader::tryLoad(std::uint64_t offset, std::size_t count,
                                      std::int16_t* buffer) const {
    const WaveHeader& header = source_.header();
    const std::uint64_t from = static_cast<std::uint64_t>(header.dataStart()) + offset;
    // Mapped or held memory cannot be zeroed in place, so a pointer into it is returned only when
    // the whole stretch lies inside that memory and no word needs silencing.
    if (!memory_.empty() && from + 2 * count <= memory_.size() &&
        NoWordSilenced(offset, count, header.DataSize)) {
        return memory_.data() + from;
    }
    if (!source_.isOpen()) {
        return nullptr;
    }
    auto bytes = std::as_writable_bytes(std::span(buffer, count));
    if (from >= source_.size()) {
        // Wholly past the end of the file, and so past the data: every word is silence.
        std::memset(bytes.data(), 0, bytes.size());
        return bytes.data();
    }
    std::size_t filled = 0;
    // A failed or short read returns null, leaving load to call loadIntoBuffer, which reports it.
    if (source_.readAt(from, bytes, &filled) || filled < Expected(from, bytes.size())) {
        return nullptr;
    }
    SilencePastData(buffer, count, offset, header.DataSize);
    return bytes.data();
}

const std::byte* InputReader::loadIntoBuffer(std::uint64_t offset, std::size_t count) {
    const WaveHeader& header = source_.header();
    const std::uint64_t from = static_cast<std::uint64_t>(header.dataStart()) + offset;
    auto bytes = std::as_writable_bytes(std::span(buffer_, count));
    if (!source_.isOpen()) {
        reportNotOpen();
        // With no file to read, every block repeats lastBlock_.
        KeepBlocksAsTheyWere(bytes, 0);
    } else {
        std::size_t filled = 0;
        if (auto error = source_.readAt(from, bytes, &filled)) {
            reporter_.report(readLine_,
                             mix_text::Describe(error, mix_text::kCannotRead, source_.path()));
            ReadBlockByBlock(from, bytes);
        } else if (filled < Expected(from, bytes.size())) {
            reporter_.report(readLine_, mix_text::BecameShorter(source_.path()));
        }
    }
    SilencePastData(buffer_, count, offset, header.DataSize);
    return reinterpret_cast<const std::byte*>(buffer_);
}

void InputReader::RememberLastBlock(std::byte* block, const std::byte* words, std::size_t count) {
    // With count = 2 * kBlockWords + 5, the last block starts at word 2 * kBlockWords and only 5
    // words are copied; the rest of `block` keeps its earlier bytes.
    const std::size_t lastBlock = (count - 1) / kBlockWords * kBlockWords;
    std::memcpy(block, words + 2 * lastBlock, 2 * std::min(kBlockWords, count - lastBlock));
}

void InputReader::rememberBlock(const std::byte* block) {
    std::memcpy(lastBlock_, block, kBlockBytes);
}

void InputReader::reportNotOpen() {
    reporter_.report(readLine_, mix_text::NotOpen(source_.path()));
}

void InputReader::KeepBlocksAsTheyWere(std::span<std::byte> bytes, std::size_t firstBlock) {
    for (std::size_t at = firstBlock * kBlockBytes; at < bytes.size(); at += kBlockBytes) {
        // Block 0 repeats the last block remembered from the previous stretch; later blocks repeat
        // the block just before them, so a run of failures repeats one block.
        const std::byte* before = at == 0 ? lastBlock_ : bytes.data() + at - kBlockBytes;
        std::memcpy(bytes.data() + at, before, std::min(kBlockBytes, bytes.size() - at));
    }
}

void InputReader::ReadBlockByBlock(std::uint64_t from, std::span<std::byte> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kBlockBytes) {
        auto block = bytes.subspan(at, std::min(kBlockBytes, bytes.size() - at));
        std::size_t filled = 0;
        if (source_.readAt(from + at, block, &filled)) {
            // Passing only the bytes up to this block, from this block on, replaces just the
            // failed block.
            KeepBlocksAsTheyWere(bytes.first(at + block.size()), at / kBlockBytes);
        } else if (filled < Expected(from + at, block.size())) {
            reporter_.report(readLine_, mix_text::BecameShorter(source_.path()));
        }
    }
}

}  // namespace tessaloom
