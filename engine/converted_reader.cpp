/*
 * Reads both inputs of a converted mix in blocks of the output's rate and channel count. Two
 * blocks take turns, so one can be filled on the workspace's reader thread while the mixing thread
 * uses the other. The calls go setFormat, makeStreams, makeBlocks, then for each pass beginPass
 * and readAhead, with wait before a block is taken; after a measuring pass, rewind and makeStreams
 * start the inputs over. Each block carries a ReadState of how its reads went, and reportReads
 * turns that state into reports on the mixing thread.
 */
#include "engine/converted_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/mix_text.h"
#include "engine/sample_codec.h"

namespace tessaloom {
namespace {

// The inputs are read this many bytes at a time, whatever libsndfile asks for.
constexpr std::size_t kReadWindowBytes = 128u << 10;

}  // namespace

// readStoredAtStart_ keeps the caller's choice apart from readStored_, which a failed stored read
// turns off within a pass, so that rewind can restore it for the next pass.
void ConvertedReader::setFormat(int model, const SoundLayout* layout, int channels, int rate,
                                bool otherLooped, std::size_t bufferFrames, bool readStored) {
    model_ = model;
    layout_ = layout;
    outChannels_ = channels;
    outRate_ = rate;
    otherLooped_ = otherLooped;
    bufferFrames_ = bufferFrames;
    channels_ = static_cast<std::size_t>(channels);
    readStored_ = readStored;
    readStoredAtStart_ = readStored;
    storedFrames_ = 0;
}

bool ConvertedReader::makeStreams() {
    const int other = 1 - model_;
    try {
        stream_.emplace(input_[other], outChannels_, outRate_, otherLooped_, bufferFrames_,
                        buffers_.streams[0], convert_.paths.monoAsOneChannel);
        // A model with a layout is read by its input or as stored bytes in readBlock, so only a
        // model that libsndfile writes out needs a stream of its own.
        if (!layout_) {
            modelStream_.emplace(input_[model_], outChannels_, outRate_, false, bufferFrames_,
                                 buffers_.streams[1]);
        }
    } catch (const std::bad_alloc&) {
        reporter_.report(kLineMakeSecondBlock, std::string(mix_text::kOutOfMemory));
        return false;
    }
    // The placed input, started past its beginning (again in each pass).
    const int placedInput = placement_.placed;
    if (placedInput >= 0 && convert_.start > 0) {
        ConvertedStream& placed = placedInput == other ? *stream_ : *modelStream_;
        if (!placed.startAt(convert_.start)) {
            reporter_.report(ReadLine(placedInput),
                             mix_text::CannotReadSound(source_[placedInput]->path(),
                                                       "it cannot be read from its frame " +
                                                           std::to_string(convert_.start) + " on"));
            return false;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const ConvertedStream* stream = k == other     ? &*stream_
                                        : modelStream_ ? &*modelStream_
                                                       : nullptr;
        if (stream && !stream->problem().empty()) {
            reporter_.report(ReadLine(k),
                             mix_text::CannotResample(source_[k]->path(), stream->problem()));
            return false;
        }
    }
    return true;
}

void ConvertedReader::makeBlocks() {
    for (int k = 0; k < 2; ++k) {
        // Each array holds a whole block in the output's channel count: 4096 frames of two
        // channels take 8192 doubles.
        buffers_.model[k].resize(bufferFrames_ * channels_);
        buffers_.other[k].resize(bufferFrames_ * channels_);
        blocks_[k].model = buffers_.model[k].data();
        blocks_[k].other = buffers_.other[k].data();
        if (readStored_) {
            buffers_.stored[k].resize(bufferFrames_ * bytesPerFrame());
            blocks_[k].stored = buffers_.stored[k].data();
        }
    }
    if (convert_.paths.readWindow) {
        for (int k = 0; k < 2; ++k) {
            buffers_.windows[k].resize(kReadWindowBytes);
            input_[k].io.window = buffers_.windows[k];
        }
    }
}

bool ConvertedReader::rewind() {
    for (int k = 0; k < 2; ++k) {
        SoundInput& input = input_[k];
        // The read state left by the measuring pass is cleared first, so it is not taken as a
        // failure of the pass that follows.
        input.io.error.clear();
        input.io.shrank = false;
        input.problem.clear();
        if (!input.seek(0)) {
            reporter_.report(ReadLine(k),
                             mix_text::CannotReadSound(source_[k]->path(),
                                                       "it cannot be read again from its "
                                                       "start"));
            return false;
        }
    }
    // The count restarts with each pass, so it holds the last pass's non-finite samples only;
    // stored reads are tried again from frame 0 even where one failed before.
    modelNonFinite_ = 0;
    readStored_ = readStoredAtStart_;
    storedFrames_ = 0;
    return true;
}

void ConvertedReader::readAhead(std::uint64_t* asked) {
    Block& block = blocks_[nextBlock_];
    nextBlock_ = 1 - nextBlock_;
    // The last block of a pass is cut at passEnd_: with passEnd_ 10000, 4096 frames a block and
    // 8192 asked, it gets 1808 frames. `asked` must not exceed passEnd_.
    block.frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferFrames_, passEnd_ - *asked));
    *asked += block.frames;
    // reading_ is set before the thread starts, since the task reaches the block through it. With
    // the reader thread off or not started, the block is read here instead.
    reading_ = &block;
    if (!convert_.paths.readerThread || !buffers_.reader.start([this] { readBlock(*reading_); })) {
        readBlock(block);
    }
}

void ConvertedReader::readBlock(Block& block) {
    const int other = 1 - model_;
    const std::size_t count = block.frames * channels_;
    for (SoundInput& input : input_) {
        input.io.error.clear();
        input.io.shrank = false;
        input.problem.clear();
    }
    block.decode = false;
    // The model comes from its converted stream where libsndfile writes the output, or from its
    // stored bytes left for the mixing thread to decode, or else from libsndfile's own decoding
    // into the output's format.
    if (modelStream_) {
        produce(model_, *modelStream_, block.model, block.frames);
    } else if (readStored_ && readStoredSamples(block)) {
        block.decode = true;
    } else {
        std::size_t got = input_[model_].read(block.model, block.frames);
        // Only formats that can hold non-finite samples are scanned; those samples become 0 and
        // are counted.
        if (MayReadNonFinite(input_[model_].info.format)) {
            modelNonFinite_ += SilenceNonFinite(block.model, got * channels_);
        }
        std::fill(block.model + got * channels_, block.model + count, 0.0);
    }
    produce(other, *stream_, block.other, block.frames);
    for (int k = 0; k < 2; ++k) {
        block.state.error[k] = input_[k].io.error;
        block.state.shrank[k] = input_[k].io.shrank;
        block.state.unreadable[k] = input_[k].problem;
    }
    block.state.problem[other] = stream_->problem();
    block.state.problem[model_] = modelStream_ ? modelStream_->problem() : std::string();
    // The state is taken before the samples are patched, so the failure is still reported.
    // blocksRead_ rises only afterwards, so the first block of a pass sees 0.
    keepAsTheyWere(block);
    ++blocksRead_;
}

// The placed input: silence ahead of it, its skipped start read and left out, its fades
// applied (Placement::produce).
void ConvertedReader::produce(int k, ConvertedStream& stream, double* out, std::size_t frames) {
    if (k != placement_.placed) {
        stream.produce(out, frames);
        return;
    }
    placement_.produce(stream, out, frames);
}

// The input's samples of a block whose read failed stay as they were, those of the block before
// (silence in the first block). The block before is the other one of the two; this thread wrote
// it, and the mixing thread only reads it (it mixes into a buffer of its own and decodes stored
// samples into `model` only where `decode` says, in which case the stored bytes are taken
// instead).
void ConvertedReader::keepAsTheyWere(Block& block) {
    const Block& before = &block == &blocks_[0] ? blocks_[1] : blocks_[0];
    const bool first = blocksRead_ == 0;
    if (block.state.error[model_]) {
        // Where the block before was left as stored bytes, its `model` may not have been decoded,
        // so the stored bytes are copied and this block is marked for decoding too.
        block.decode = !first && before.decode;
        if (block.decode) {
            std::memcpy(block.stored, before.stored, block.frames * bytesPerFrame());
        } else if (first) {
            std::fill(block.model, block.model + block.frames * channels_, 0.0);
        } else {
            std::copy(before.model, before.model + block.frames * channels_, block.model);
        }
    }
    if (block.state.error[1 - model_]) {
        // The other stream may hand on fewer channels than the output's, a one-channel input
        // passed on as one, so only its delivered samples are copied.
        const std::size_t count =
            block.frames * static_cast<std::size_t>(stream_->deliveredChannels());
        if (first) {
            std::fill(block.other, block.other + count, 0.0);
        } else {
            std::copy(before.other, before.other + count, block.other);
        }
    }
}

// A read that fails or comes short (the file was cut meanwhile) is left to libsndfile, from that
// block on: it reads, fails and is reported as it would have been all along.
bool ConvertedReader::readStoredSamples(Block& block) {
    const std::size_t bytes = block.frames * bytesPerFrame();
    std::size_t filled = 0;
    // The stored frames lie one after another from the data's start: a 16-bit stereo model has 4
    // bytes a frame, so after 8192 frames the read starts 32768 bytes in.
    if (!source_[model_]->readAt(layout_->dataStart + storedFrames_ * bytesPerFrame(),
                                 std::span(block.stored, bytes), &filled) &&
        filled == bytes) {
        storedFrames_ += block.frames;
        return true;
    }
    // From here on, this pass reads the model through libsndfile, placed at the frame where stored
    // reads stopped so that no frame is lost or read twice.
    readStored_ = false;
    input_[model_].seek(storedFrames_);
    return false;
}

void ConvertedReader::reportReads(const ReadState& state) {
    const int other = 1 - model_;
    // Each input gets at most one report for its reads: a read error ahead of a shortened file,
    // ahead of samples that could not be read. Resampling problems follow, the other input's
    // first.
    for (int k = 0; k < 2; ++k) {
        if (state.error[k]) {
            reporter_.report(ReadLine(k), mix_text::Describe(state.error[k], mix_text::kCannotRead,
                                                             source_[k]->path()));
        } else if (state.shrank[k]) {
            reporter_.report(ReadLine(k), mix_text::BecameShorter(source_[k]->path()));
        } else if (!state.unreadable[k].empty()) {
            reporter_.report(ReadLine(k),
                             mix_text::CannotReadSound(source_[k]->path(), state.unreadable[k]));
        }
    }
    for (int k : {other, model_}) {
        if (!state.problem[k].empty()) {
            reporter_.report(ReadLine(k),
                             mix_text::CannotResample(source_[k]->path(), state.problem[k]));
        }
    }
}

}  // namespace tessaloom
