#include "engine/word_mix.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "engine/bus_guard.h"
#include "engine/helper_thread.h"
#include "engine/mix_frame.h"
#include "engine/mix_text.h"
#include "engine/word_input.h"

namespace tessaloom {

// ---------------------------------------------------------------------------------------------
// Buffers

namespace {

// The mix reads and writes this many bytes at a time by default: a whole number of blocks,
// large enough that the work is bound by copying bytes and not by system calls, small enough
// that a thread's three buffers stay in the processor's cache.
constexpr std::size_t kDefaultBufferBytes = 256u << 10;
// Mixes of more than this many buffers run on two threads.
constexpr std::uint64_t kTwoThreadBuffers = 4;
#ifdef _WIN32
// A write at an offset is a seek and a write there: one thread writes.
constexpr bool kTwoThreadsHere = false;
#else
constexpr bool kTwoThreadsHere = true;
#endif

std::size_t BufferBytesFor(const MixOptions& options) {
    std::size_t bytes = options.bufferBytes ? options.bufferBytes : kDefaultBufferBytes;
    bytes -= bytes % kBlockBytes;
    return std::max(bytes, kBlockBytes);
}

}  // namespace

// The buffers one thread of a mix reads, mixes and writes with.
struct LaneBuffers {
    // The first input's words and the second input's words (where an input is not mixed
    // straight from memory).
    std::unique_ptr<std::int16_t[]> words[2];
    // The mixed words, written from here.
    std::unique_ptr<std::int16_t[]> mixed;

    // The line whose buffer could not be made, or 0.
    int make(std::size_t bufferBytes) {
        const int lines[3] = {kLineMakeFirstBlock, kLineMakeSecondBlock, kLineMakeMixedBlock};
        std::unique_ptr<std::int16_t[]>* buffers[3] = {&words[0], &words[1], &mixed};
        for (int k = 0; k < 3; ++k) {
            try {
                *buffers[k] = std::make_unique_for_overwrite<std::int16_t[]>(bufferBytes / 2);
            } catch (const std::bad_alloc&) {
                return lines[k];
            }
        }
        return 0;
    }
};

struct MixWorkspace::Buffers {
    std::size_t bytes = 0;
    // The buffers of this thread, and those of the helper thread (made on the first mix that
    // runs on two threads).
    LaneBuffers lanes[2];
    HelperThread helper;
    // The line whose buffer could not be made, when one could not.
    int failedLine = 0;
};

MixWorkspace::MixWorkspace() = default;
MixWorkspace::~MixWorkspace() = default;

MixWorkspace::Buffers* MixWorkspace::buffers(std::size_t bufferBytes) {
    if (buffers_ && buffers_->bytes == bufferBytes && buffers_->failedLine == 0) {
        return buffers_.get();
    }
    buffers_.reset();
    try {
        buffers_ = std::make_unique<Buffers>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    buffers_->bytes = bufferBytes;
    buffers_->failedLine = buffers_->lanes[0].make(bufferBytes);
    return buffers_.get();
}

// ---------------------------------------------------------------------------------------------
// The mix

namespace {

// The progress values of blocks done, told through the run frame (which tells each value once).
class ProgressReporter {
  public:
    explicit ProgressReporter(MixFrame& frame) : frame_(frame) {}
    // The blocks ending at first, first + kBlockBytes, ... up to last are done: the values
    // they pass, as block after block would give them.
    void blocksDone(std::uint64_t first, std::uint64_t last, std::uint64_t totalBytes) {
        if (!frame_.events().progress || totalBytes == 0) {
            return;
        }
        for (std::uint64_t done = first; done <= last;) {
            const std::uint64_t percent = done * 100 / totalBytes;
            frame_.progress(static_cast<int>(percent));
            // The first block that passes the next value.
            const std::uint64_t next = ((percent + 1) * totalBytes + 99) / 100;
            done += next > done ? (next - done + kBlockBytes - 1) / kBlockBytes * kBlockBytes
                                : kBlockBytes;
        }
    }

  private:
    MixFrame& frame_;
};

// One call of the mix, as named stages: refuse, open, copy the head, mix the data, copy the
// tail, commit.
class MixRun {
  public:
    MixRun(const MixSource& first, const MixSource& second, const std::string& mergedFile,
           const MixEvents& events, const MixOptions& options, MixWorkspace* workspace)
        : source_{&first, &second},
          mergedFile_(mergedFile),
          events_(events),
          options_(options),
          workspace_(workspace),
          frame_(first, second, mergedFile, events, options),
          reporter_(frame_.reporter()),
          output_(frame_.output()),
          progress_(frame_),
          mixWords_(options.wordCopy == MixOptions::WordCopy::Plain ? MixWordsPlain : MixWords) {}

    MixResult run() {
        if (!makeBuffers() || !checkHeaders() || !refuseOutputThatIsAnInput() || !open() ||
            !copyHead() || !mixData() || !copyTail()) {
            return frame_.end();
        }
        return frame_.commit();
    }

  private:
    // Lines 100-104: the three buffers, made once per workspace.
    bool makeBuffers() {
        if (!workspace_) {
            ownWorkspace_ = std::make_unique<MixWorkspace>();
            workspace_ = ownWorkspace_.get();
        }
        bufferBytes_ = BufferBytesFor(options_);
        buffers_ = workspace_->buffers(bufferBytes_);
        if (!buffers_ || buffers_->failedLine != 0) {
            reporter_.report(buffers_ ? buffers_->failedLine : kLineMakeFirstBlock,
                             std::string(mix_text::kOutOfMemory));
            return false;
        }
        return true;
    }

    // Lines 106-110: the headers were read when the sources were opened. The header reader
    // keeps its failures to itself, except when the caller wants any failure to keep the older
    // output: then a header that could not be read is a failed step.
    bool checkHeaders() {
        if (options_.keepOlderOnFailure) {
            const int lines[2] = {kLineReadFirstHeader, kLineReadSecondHeader};
            for (int k = 0; k < 2; ++k) {
                if (source_[k]->badName()) {
                    reporter_.report(lines[k], source_[k]->openProblem());
                } else if (source_[k]->headerFailed()) {
                    reporter_.report(lines[k], mix_text::HeaderUnreadable(source_[k]->path()));
                }
            }
        }
        longer_ = source_[0]->header().DataSize < source_[1]->header().DataSize ? 1 : 0;
        frame_.setModel(longer_);
        dataBytes_ = source_[longer_]->header().DataSize;
        return goOn();
    }

    // The output must never take the place of an input.
    bool refuseOutputThatIsAnInput() { return frame_.refuseOutputThatIsAnInput(); }

    // Lines 114/118 to 124. The output is the longer input with its sample bytes replaced: that
    // input is the copy's source, and the copy fails when either end cannot be used.
    bool open() {
        const MixSource& longer = *source_[longer_];
        if (!longer.isOpen()) {
            reporter_.report(
                frame_.copyLine(),
                mix_text::Describe(longer.openError(), mix_text::kCannotCopy, longer.path()));
        }
        const std::error_code createError = frame_.createOutput();
        if (!longer.isOpen() || createError) {
            frame_.copyCannotStart();
        }
        if (!goOn()) {
            return false;
        }
        const int openLines[2] = {kLineOpenFirst, kLineOpenSecond};
        for (int k = 0; k < 2; ++k) {
            if (!source_[k]->isOpen()) {
                reporter_.report(openLines[k], source_[k]->openProblem());
            }
        }
        if (!goOn()) {
            return false;
        }
        if (createError) {
            frame_.reportCannotCreate(createError);
            return false;
        }
        const int readLines[2] = {kLineReadFirstBlock, kLineReadSecondBlock};
        for (int k = 0; k < 2; ++k) {
            reader_[k].emplace(*source_[k], readLines[k], reporter_,
                               buffers_->lanes[0].words[k].get(), options_.read);
        }
        return true;
    }

    // Everything ahead of the sample data: the longer input's header bytes.
    bool copyHead() {
        const MixSource& longer = *source_[longer_];
        dataStart_ = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(longer.header().dataStart()), longer.size());
        if (!frame_.copyFailed()) {
            copyRange(0, dataStart_);
        }
        return goOn() && !frame_.writeFailed();
    }

    // The mix, a stretch of one buffer at a time: one block more than the data holds whole, so
    // a data size that is a multiple of the block size ends with a block lying wholly past the
    // data. Only bytes inside the data are written, each stretch at its place in the output.
    bool mixData() {
        const std::uint64_t mixBytes = (dataBytes_ / kBlockBytes + 1) * kBlockBytes;
        stretches_ = (mixBytes + bufferBytes_ - 1) / bufferBytes_;
        std::uint64_t from = 0;
        if (twoThreads() && !mixOnTwoThreads(&from)) {
            return false;
        }
        return mixOnThisThread(from);
    }

    // Stretch t of the data.
    struct Stretch {
        std::uint64_t offset = 0;      // in the data
        std::uint64_t bytes = 0;       // blocks of the mix
        std::uint64_t writeBytes = 0;  // of them inside the data
        std::size_t words = 0;         // to mix: writeBytes, rounded up to whole words
    };
    Stretch stretchAt(std::uint64_t t) const {
        const std::uint64_t mixBytes = (dataBytes_ / kBlockBytes + 1) * kBlockBytes;
        Stretch stretch;
        stretch.offset = t * bufferBytes_;
        stretch.bytes = std::min<std::uint64_t>(bufferBytes_, mixBytes - stretch.offset);
        stretch.writeBytes =
            stretch.offset < dataBytes_ ? std::min(stretch.bytes, dataBytes_ - stretch.offset) : 0;
        stretch.words = static_cast<std::size_t>((stretch.writeBytes + 1) / 2);
        return stretch;
    }

    std::error_code writeStretch(const Stretch& stretch, const std::int16_t* mixed) {
        return output_.writeAt(
            dataStart_ + stretch.offset,
            std::as_bytes(std::span(mixed, stretch.words)).first(stretch.writeBytes));
    }

    // Every stretch from `from` on, here.
    bool mixOnThisThread(std::uint64_t from) {
        std::int16_t* mixed = buffers_->lanes[0].mixed.get();
        for (std::uint64_t t = from; t < stretches_; ++t) {
            if (frame_.stopAsked()) {
                return false;
            }
            const Stretch stretch = stretchAt(t);
            if (stretch.words > 0) {
                mixStretch(stretch.offset, stretch.words, mixed);
                if (auto error = writeStretch(stretch, mixed)) {
                    frame_.writeFailed(error);
                }
            } else {
                reader_[0]->touch();
                reader_[1]->touch();
            }
            progressTo(t + 1);
            if (frame_.writeFailed() || !goOn()) {
                return false;
            }
        }
        return true;
    }

    // The progress values of the stretches before `stretch`, not told yet.
    void progressTo(std::uint64_t stretch) {
        for (; progressed_ < std::min(stretch, stretches_); ++progressed_) {
            const Stretch done = stretchAt(progressed_);
            progress_.blocksDone(done.offset + kBlockBytes, done.offset + done.bytes, dataBytes_);
        }
    }

    // ----- Two threads

    // Large mixes of two files read into buffers run on two threads (this one and the
    // workspace's helper), each reading, mixing and writing every other stretch.
    bool twoThreads() {
        if (!kTwoThreadsHere || !options_.twoThreads || stretches_ <= kTwoThreadBuffers ||
            reader_[0]->mapped() || reader_[1]->mapped() || !source_[0]->isOpen() ||
            !source_[1]->isOpen()) {
            return false;
        }
        LaneBuffers& helperBuffers = buffers_->lanes[1];
        return helperBuffers.mixed || helperBuffers.make(bufferBytes_) == 0;
    }

    // Stretch t goes to thread t % 2; each writes its stretches at their places in the output.
    // Everything that needs telling the caller is done here, in order: the progress values, the
    // questions whether to stop and every report. So a stretch whose reads would need a report
    // (a read that fails or comes short) is left to this thread alone: both threads end before
    // it, and *from says where the mix goes on, here. False when the mix ends (stopped, a
    // failed write).
    bool mixOnTwoThreads(std::uint64_t* from) {
        if (frame_.stopAsked()) {
            return false;
        }
        laneNext_[0] = 0;
        laneNext_[1] = 1;
        endBefore_ = std::numeric_limits<std::uint64_t>::max();
        laneWriteError_.clear();
        if (!buffers_->helper.start([this] { runLane(1); })) {
            return true;  // no thread: all of it here
        }
        runLane(0);
        buffers_->helper.wait();
        if (frame_.stopped()) {
            return false;
        }
        if (laneWriteError_) {
            frame_.writeFailed(laneWriteError_);
            return false;
        }
        // Every stretch before the first one left undone was done.
        const std::uint64_t done = std::min({laneNext_[0].load(), laneNext_[1].load(), stretches_});
        progressTo(done);
        if (done > 0 && done < stretches_) {
            for (int k = 0; k < 2; ++k) {
                reader_[k]->rememberBlock(lastBlocks_[(done - 1) % kLastBlocks][k]);
            }
        }
        *from = done;
        return true;
    }

    // The stretches of thread `lane`, in order, until one cannot be done there.
    void runLane(int lane) {
        LaneBuffers& buffers = buffers_->lanes[lane];
        for (std::uint64_t t = static_cast<std::uint64_t>(lane); t < stretches_; t += 2) {
            if (lane == 0 && t > 0 && frame_.stopAsked()) {
                endBefore(0);
                break;
            }
            if (!waitForTurn(t) || !mixStretchOnLane(t, buffers)) {
                break;
            }
            laneNext_[lane].store(t + 2, std::memory_order_release);
            changed();
            if (lane == 0) {
                progressTo(std::min(t + 2, laneNext_[1].load(std::memory_order_acquire)));
            }
        }
        changed();
    }

    // Waits until stretch t may start: it may lead the stretches not done yet by a few, so that
    // lastBlocks_ still holds the stretch before the first one left undone. False when the
    // threads end before t.
    bool waitForTurn(std::uint64_t t) {
        for (;;) {
            const std::uint32_t seen = changes_.load(std::memory_order_acquire);
            if (t >= endBefore_.load(std::memory_order_acquire) && t > 0) {
                return false;
            }
            const std::uint64_t undone = std::min(laneNext_[0].load(std::memory_order_acquire),
                                                  laneNext_[1].load(std::memory_order_acquire));
            if (t + 2 <= undone + kLastBlocks) {
                return true;
            }
            changes_.wait(seen, std::memory_order_acquire);
        }
    }

    bool mixStretchOnLane(std::uint64_t t, LaneBuffers& buffers) {
        const Stretch stretch = stretchAt(t);
        if (stretch.words == 0) {
            return true;
        }
        const std::byte* words[2];
        for (int k = 0; k < 2; ++k) {
            words[k] = reader_[k]->tryLoad(stretch.offset, stretch.words, buffers.words[k].get());
            if (!words[k]) {
                endBefore(t);
                return false;
            }
        }
        mixWords_(words[0], words[1], buffers.mixed.get(), stretch.words);
        for (int k = 0; k < 2; ++k) {
            InputReader::RememberLastBlock(lastBlocks_[t % kLastBlocks][k], words[k],
                                           stretch.words);
        }
        if (auto error = writeStretch(stretch, buffers.mixed.get())) {
            {
                std::lock_guard lock(laneMutex_);
                if (!laneWriteError_) {
                    laneWriteError_ = error;
                }
            }
            endBefore(0);
            return false;
        }
        return true;
    }

    // No thread starts a stretch from `stretch` on (nor any but the first when it is 0).
    void endBefore(std::uint64_t stretch) {
        std::uint64_t now = endBefore_.load();
        while (stretch < now && !endBefore_.compare_exchange_weak(now, stretch)) {
        }
        changed();
    }

    void changed() {
        changes_.fetch_add(1, std::memory_order_release);
        changes_.notify_all();
    }

    // Mixes `count` words from `offset` of the data into `mixed`.
    void mixStretch(std::uint64_t offset, std::size_t count, std::int16_t* mixed) {
        const std::byte* words[2] = {reader_[0]->load(offset, count),
                                     reader_[1]->load(offset, count)};
        auto mixAndRemember = [&] {
            mixWords_(words[0], words[1], mixed, count);
            reader_[0]->remember(words[0], count);
            reader_[1]->remember(words[1], count);
        };
        if (!reader_[0]->mapped() && !reader_[1]->mapped()) {
            mixAndRemember();
        } else if (!RunGuardedAgainstBusErrors(mixAndRemember)) {
            // A mapped input was cut short meanwhile: read this stretch again, unmapped.
            for (int k = 0; k < 2; ++k) {
                reader_[k]->dropMapping();
                words[k] = reader_[k]->loadIntoBuffer(offset, count);
            }
            mixAndRemember();
        }
        for (int k = 0; k < 2; ++k) {
            reader_[k]->releaseBefore(offset + 2 * count);
        }
    }

    // Everything after the sample data: the longer input's later chunks.
    bool copyTail() {
        if (!frame_.copyFailed()) {
            copyRange(dataStart_ + dataBytes_, source_[longer_]->size());
        }
        return goOn() && !frame_.writeFailed();
    }

    // Copies bytes [from, to) of the longer input to the output, at the same offsets.
    void copyRange(std::uint64_t from, std::uint64_t to) {
        auto buffer =
            std::as_writable_bytes(std::span(buffers_->lanes[0].words[1].get(), bufferBytes_ / 2));
        frame_.copyModel(from, to, buffer, MixFrame::Placement::SameOffset);
    }

    // False when a failed step ends the mix here.
    bool goOn() const { return frame_.goOn(); }

    const MixSource* source_[2];
    const std::string& mergedFile_;
    const MixEvents& events_;
    const MixOptions& options_;
    MixWorkspace* workspace_;
    std::unique_ptr<MixWorkspace> ownWorkspace_;
    MixWorkspace::Buffers* buffers_ = nullptr;
    std::size_t bufferBytes_ = 0;
    MixFrame frame_;
    StepReporter& reporter_;
    ReplacingOutput& output_;
    ProgressReporter progress_;
    MixWordsFunction mixWords_;  // the copy of the word kernel that mixes
    std::optional<InputReader> reader_[2];
    std::uint64_t stretches_ = 0;
    std::uint64_t progressed_ = 0;  // stretches whose progress values were told

    // The two threads: the next stretch each has not done, the first stretch no thread starts,
    // a counter of changes to these that a waiting thread waits on, and the last block of each
    // input of the latest stretches.
    static constexpr std::uint64_t kLastBlocks = 8;
    std::atomic<std::uint64_t> laneNext_[2] = {0, 1};
    std::atomic<std::uint64_t> endBefore_ = 0;
    std::atomic<std::uint32_t> changes_ = 0;
    std::byte lastBlocks_[kLastBlocks][2][kBlockBytes] = {};
    std::mutex laneMutex_;
    std::error_code laneWriteError_;

    int longer_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t dataStart_ = 0;
};

}  // namespace

MixResult MixWordByWord(const MixSource& first, const MixSource& second,
                        const std::string& MergedFile, const MixEvents& events,
                        const MixOptions& options, MixWorkspace* workspace) {
    return MixRun(first, second, MergedFile, events, options, workspace).run();
}

}  // namespace tessaloom
