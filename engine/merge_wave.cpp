#include "engine/merge_wave.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/bus_guard.h"
#include "engine/byte_file.h"
#include "fs/failure.h"

namespace tessaloom {
namespace {

// The mix reads and writes this many bytes at a time: a whole number of blocks, large enough
// that the work is bound by the disk and not by system calls.
#ifndef TESSALOOM_CHUNK_BLOCKS
#define TESSALOOM_CHUNK_BLOCKS 2048
#endif
constexpr std::size_t kChunkBlocks = TESSALOOM_CHUNK_BLOCKS;
constexpr std::size_t kChunkBytes = kChunkBlocks * kBlockBytes;  // 1 MiB
constexpr std::size_t kChunkWords = kChunkBytes / 2;

// Step numbers, as quoted by the error report.
enum Line : int {
    kMakeFirstBlock = 100,
    kMakeSecondBlock = 102,
    kMakeMixedBlock = 104,
    kReadFirstHeader = 106,
    kReadSecondHeader = 108,
    kCompareSizes = 110,
    kCopyFirst = 114,
    kCopySecond = 118,
    kOpenFirst = 120,
    kOpenSecond = 122,
    kOpenMerged = 124,
    kReadFirstBlock = 126,
    kReadSecondBlock = 128,
    kWriteBlock = 142,
    kCloseFirst = 146,
    kCloseSecond = 148,
    kCloseMerged = 150,
};

[[maybe_unused]] std::int16_t SwapBytes(std::int16_t word) {
    auto bits = static_cast<std::uint16_t>(word);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8));
}

std::string Describe(const std::error_code& error, const std::string& what,
                     const std::string& path) {
    return SystemFailure(error, what, path).description();
}

// Reports each failing step once per mix: a failure that recurs in every block would
// otherwise be reported thousands of times.
class StepReporter {
  public:
    explicit StepReporter(const MixEvents& events) : events_(events) {}

    void report(int line, std::string description) {
        if (std::find(reported_.begin(), reported_.end(), line) != reported_.end()) {
            return;
        }
        reported_.push_back(line);
        ++count_;
        if (events_.failure) {
            events_.failure(StepFailure{std::move(description), line});
        }
    }
    int count() const { return count_; }

  private:
    const MixEvents& events_;
    std::vector<int> reported_;
    int count_ = 0;
};

// Emits a progress value only when it differs from the last one.
class ProgressReporter {
  public:
    explicit ProgressReporter(const MixEvents& events) : events_(events) {}
    void blockDone(std::uint64_t doneBytes, std::uint64_t totalBytes) {
        if (!events_.progress || totalBytes == 0) {
            return;
        }
        int percent = static_cast<int>(doneBytes * 100 / totalBytes);
        if (percent != last_) {
            last_ = percent;
            events_.progress(percent);
        }
    }

  private:
    const MixEvents& events_;
    int last_ = -1;
};

// Reads `count` words of an input's sample data starting `offset` bytes into it.
std::error_code ReadWords(const InputFile& file, std::int64_t dataStart, std::uint64_t offset,
                          std::int16_t* words, std::size_t count) {
    auto bytes = std::as_writable_bytes(std::span(words, count));
    if (dataStart < 0) {
        std::memset(words, 0, bytes.size());
        return {};
    }
    // The words stay in file order (little-endian); MixWords reads them as such.
    return file.readAt(static_cast<std::uint64_t>(dataStart) + offset, bytes);
}

// The words [offset, offset + 2 * count) of an input's data straight from its mapping, when
// they all lie inside the file and inside the declared data (no held words); null otherwise.
const std::byte* MappedWords(const InputFile& file, const WaveHeader& header, std::uint64_t offset,
                             std::size_t count) {
    const auto mapping = file.mapping();
    const std::uint64_t bytes = 2 * static_cast<std::uint64_t>(count);
    if (mapping.empty() || header.dataStart() < 0 || count == 0 ||
        offset + bytes - 2 > header.DataSize) {
        return nullptr;
    }
    const std::uint64_t from = static_cast<std::uint64_t>(header.dataStart()) + offset;
    if (from + bytes > mapping.size()) {
        return nullptr;
    }
    return mapping.data() + from;
}

std::int16_t LoadWord(const std::byte* at) {
    std::int16_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = SwapBytes(word);
    }
    return word;
}

// The mix itself: each word is the sum of both inputs' words, each halved first (truncating
// toward zero), stored little-endian.
void MixWords(const std::byte* first, const std::byte* second, std::int16_t* mixed,
              std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto word =
            static_cast<std::int16_t>(LoadWord(first + 2 * i) / 2 + LoadWord(second + 2 * i) / 2);
        if constexpr (std::endian::native == std::endian::big) {
            word = SwapBytes(word);
        }
        mixed[i] = word;
    }
}

// Past an input's declared data, each block holds its first word for the rest of the block.
// `dataBytes` is that input's data size; `chunkOffset` the offset of words[0] in the data.
void HoldPastData(std::int16_t* words, std::size_t count, std::uint64_t chunkOffset,
                  std::uint64_t dataBytes) {
    // Word k of the chunk lies at chunkOffset + 2k; it keeps its own value while that offset is
    // at most the data size.
    std::uint64_t lastOwnOffset = dataBytes;
    if (chunkOffset + 2 * (count - 1) <= lastOwnOffset) {
        return;
    }
    std::size_t firstHeld = chunkOffset > lastOwnOffset
                                ? 0
                                : static_cast<std::size_t>((lastOwnOffset - chunkOffset) / 2 + 1);
    std::size_t block = firstHeld / kBlockWords;
    for (; block * kBlockWords < count; ++block) {
        std::size_t blockStart = block * kBlockWords;
        std::size_t blockEnd = std::min(count, blockStart + kBlockWords);
        std::size_t from = std::max(blockStart + 1, firstHeld);
        if (from < blockEnd) {
            std::fill(words + from, words + blockEnd, words[blockStart]);
        }
    }
}

// Copies bytes [from, to) of `source` to `output`.
std::error_code CopyRange(const InputFile& source, std::uint64_t from, std::uint64_t to,
                          ReplacingOutput& output, std::span<std::byte> buffer, bool& writeFailed,
                          std::error_code& writeError) {
    while (from < to) {
        std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        if (auto error = source.readAt(from, buffer.first(count))) {
            return error;
        }
        if (auto error = output.write(buffer.first(count))) {
            writeFailed = true;
            writeError = error;
            return {};
        }
        from += count;
    }
    return {};
}

}  // namespace

void UpdateProgress(std::int64_t Done, std::int64_t Total,
                    const std::function<void(int percent)>& sink) {
    if (Total == 0 || !sink) {
        return;
    }
    sink(static_cast<int>(Done * 100 / Total));
}

bool SameFile(const std::string& a, const std::string& b) {
    namespace stdfs = std::filesystem;
    std::error_code error;
    if (stdfs::equivalent(a, b, error) && !error) {
        return true;
    }
    std::error_code errorA;
    std::error_code errorB;
    stdfs::path canonicalA = stdfs::weakly_canonical(stdfs::absolute(a, errorA), errorA);
    stdfs::path canonicalB = stdfs::weakly_canonical(stdfs::absolute(b, errorB), errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

MixResult MergeWave(const std::string& FirstFile, const std::string& SecondFile,
                    const std::string& MergedFile, const MixEvents& events) {
    StepReporter reporter(events);
    ProgressReporter progress(events);
    const std::string* inputPaths[2] = {&FirstFile, &SecondFile};

    // One buffer for each input's words (used where an input is not read through its mapping)
    // and one for the mix.
    std::unique_ptr<std::int16_t[]> words[3];
    const int makeLines[3] = {kMakeFirstBlock, kMakeSecondBlock, kMakeMixedBlock};
    for (int k = 0; k < 3; ++k) {
        try {
            words[k] = std::make_unique_for_overwrite<std::int16_t[]>(kChunkWords);
        } catch (const std::bad_alloc&) {
            reporter.report(makeLines[k], "Out of memory");
            return {false, reporter.count()};
        }
    }

    WaveHeader header[2];
    header[0] = ReadWaveHeader(FirstFile, events.message);
    header[1] = ReadWaveHeader(SecondFile, events.message);

    const int longer = header[0].DataSize < header[1].DataSize ? 1 : 0;
    const int copyLine = longer == 1 ? kCopySecond : kCopyFirst;
    const WaveHeader& longerHeader = header[longer];
    const std::uint64_t dataBytes = longerHeader.DataSize;

    // The output must never take the place of an input.
    for (const std::string* input : inputPaths) {
        if (SameFile(MergedFile, *input)) {
            reporter.report(copyLine, "The output file '" + MergedFile +
                                          "' is one of the input files; choose another name.");
            return {false, reporter.count()};
        }
    }

    // The output is the longer input with its sample bytes replaced: open it as the copy's source.
    InputFile copySource;
    if (auto error = copySource.open(*inputPaths[longer])) {
        reporter.report(copyLine, Describe(error, "Cannot copy", *inputPaths[longer]));
    }

    InputFile input[2];
    if (auto error = input[0].open(FirstFile)) {
        reporter.report(kOpenFirst, Describe(error, "Cannot open", FirstFile));
    }
    if (auto error = input[1].open(SecondFile)) {
        reporter.report(kOpenSecond, Describe(error, "Cannot open", SecondFile));
    }

    ReplacingOutput output;
    if (auto error = output.create(MergedFile)) {
        reporter.report(kOpenMerged, Describe(error, "Cannot create", MergedFile));
        return {false, reporter.count()};
    }

    bool copyFailed = !copySource.isOpen();
    bool writeFailed = false;
    std::error_code writeError;
    auto copyBuffer = std::as_writable_bytes(std::span(words[1].get(), kChunkWords));

    // Everything ahead of the sample data: the longer input's header bytes.
    const std::uint64_t sourceBytes = copySource.size();
    const std::uint64_t dataStart = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<std::int64_t>(longerHeader.dataStart(), 0)),
        sourceBytes);
    if (!copyFailed) {
        if (auto error =
                CopyRange(copySource, 0, dataStart, output, copyBuffer, writeFailed, writeError)) {
            reporter.report(copyLine, Describe(error, "Cannot copy", *inputPaths[longer]));
            copyFailed = true;
        }
    }

    // The mix, block by block: one block more than the data holds whole, so a data size that is
    // a multiple of the block size ends with a block lying wholly past the data. Only bytes
    // inside the data are written.
    const std::uint64_t blockCount = dataBytes / kBlockBytes + 1;
    const std::uint64_t mixBytes = blockCount * kBlockBytes;
    for (std::uint64_t chunkOffset = 0; chunkOffset < mixBytes && !writeFailed;
         chunkOffset += kChunkBytes) {
        if (events.stop && events.stop()) {
            output.discard();
            return {false, reporter.count(), true};
        }
        const std::uint64_t chunkBytes =
            std::min<std::uint64_t>(kChunkBytes, mixBytes - chunkOffset);
        const std::uint64_t writeBytes =
            chunkOffset < dataBytes ? std::min(chunkBytes, dataBytes - chunkOffset) : 0;
        if (writeBytes > 0) {
            const std::size_t wordCount = static_cast<std::size_t>((writeBytes + 1) / 2);
            const std::byte* source[2];
            for (int k = 0; k < 2; ++k) {
                source[k] = MappedWords(input[k], header[k], chunkOffset, wordCount);
                if (source[k]) {
                    continue;
                }
                const int readLine = k == 0 ? kReadFirstBlock : kReadSecondBlock;
                if (!input[k].isOpen()) {
                    reporter.report(
                        readLine, "Bad file name or number: '" + *inputPaths[k] + "' is not open");
                    std::memset(words[k].get(), 0, wordCount * 2);
                } else if (auto error = ReadWords(input[k], header[k].dataStart(), chunkOffset,
                                                  words[k].get(), wordCount)) {
                    reporter.report(readLine, Describe(error, "Cannot read", *inputPaths[k]));
                }
                HoldPastData(words[k].get(), wordCount, chunkOffset, header[k].DataSize);
                source[k] = reinterpret_cast<const std::byte*>(words[k].get());
            }
            std::int16_t* mixed = words[2].get();
            if (!RunGuardedAgainstBusErrors(
                    [&] { MixWords(source[0], source[1], mixed, wordCount); })) {
                // A mapped input was cut short meanwhile: read this stretch again, unmapped.
                input[0].unmap();
                input[1].unmap();
                chunkOffset -= kChunkBytes;
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                if (header[k].dataStart() >= 0) {
                    input[k].releaseMappedBefore(static_cast<std::uint64_t>(header[k].dataStart()) +
                                                 chunkOffset + 2 * wordCount);
                }
            }
            if (auto error = output.write(std::as_bytes(std::span(mixed, wordCount))
                                              .first(static_cast<std::size_t>(writeBytes)))) {
                writeFailed = true;
                writeError = error;
            }
        }
        for (std::uint64_t done = chunkOffset + kBlockBytes; done <= chunkOffset + chunkBytes;
             done += kBlockBytes) {
            progress.blockDone(done, dataBytes);
        }
    }

    // Everything after the sample data: the longer input's later chunks.
    if (!copyFailed && !writeFailed) {
        if (auto error = CopyRange(copySource, dataStart + dataBytes, sourceBytes, output,
                                   copyBuffer, writeFailed, writeError)) {
            reporter.report(copyLine, Describe(error, "Cannot copy", *inputPaths[longer]));
            copyFailed = true;
        }
    }
    if (writeFailed) {
        reporter.report(kWriteBlock, Describe(writeError, "Cannot write", MergedFile));
    }

    input[0].close();
    input[1].close();
    copySource.close();
    if (copyFailed || writeFailed) {
        output.discard();
        return {false, reporter.count()};
    }
    if (auto error = output.commit()) {
        reporter.report(kCloseMerged, Describe(error, "Cannot save", MergedFile));
        return {false, reporter.count()};
    }
    return {true, reporter.count()};
}

}  // namespace tessaloom
