// The reading side of the converted mix (engine/convert.h): both inputs read block by block in
// the output's rate and channel count, one block ahead on the workspace's reader thread, the
// model's stored samples taken as they are where they are decoded here. Internal to the engine:
// nothing outside engine/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/channel_rate.h"
#include "engine/convert_options.h"
#include "engine/helper_thread.h"
#include "engine/mix_source.h"
#include "engine/mix_types.h"
#include "engine/placement.h"
#include "engine/sound_file.h"
#include "engine/step_reporter.h"
#include "engine/wave_format.h"

namespace tessaloom {

// The buffers of converted mixes, kept in a MixWorkspace between mixes.
struct ConvertBuffers : MixWorkspace::Converted {
    // Two blocks: one is mixed and written while the next one is read into the other.
    std::vector<double> model[2];  // the model's samples
    std::vector<double> other[2];
    std::vector<double> mixed;          // the mixed samples of the block being written
    std::vector<std::byte> stored[2];   // the model's samples as stored, where read so
    std::vector<std::byte> bytes;       // encoded samples, and the model's chunks on their way
    std::vector<int> integers;          // samples handed to libsndfile
    StreamBuffers streams[2];           // the other input's, the model's
    std::vector<std::byte> windows[2];  // the inputs' reads ahead of libsndfile
    HelperThread reader;                // reads the next block while this thread writes one
};

// What the reads of one block left behind: the state of both inputs and their resamplers once
// it was read, reported by the mixing thread when the block is mixed.
struct ReadState {
    std::error_code error[2];
    bool shrank[2] = {false, false};
    std::string unreadable[2];  // samples that could not be read or decoded, and why
    std::string problem[2];     // the resampler's
};

// One block of both inputs in the output's rate and channel count.
struct Block {
    double* model = nullptr;  // the model's samples
    double* other = nullptr;
    std::byte* stored = nullptr;  // the model's samples as stored
    bool decode = false;          // `model` is to be decoded from `stored` first
    std::size_t frames = 0;
    ReadState state;
};

// Reads the blocks of both inputs of one converted mix: the input the output is not modelled on
// (and the model where libsndfile writes) as a stream in the output's format, the placed input
// where it lands, the model's samples as stored where they are decoded here.
class ConvertedReader {
  public:
    ConvertedReader(const MixSource* const* source, SoundInput (&input)[2], ConvertBuffers& buffers,
                    StepReporter& reporter, Placement& placement, const ConvertOptions& convert)
        : source_(source),
          input_(input),
          buffers_(buffers),
          reporter_(reporter),
          placement_(placement),
          convert_(convert) {}

    // The format the blocks are read in: `model` the model, `layout` where its samples lie
    // where the output takes its layout (null otherwise), the output's channels and rate, the
    // other input looped or not, the frames of a block, and whether the model's samples are
    // read as stored and decoded here.
    void setFormat(int model, const SoundLayout* layout, int channels, int rate, bool otherLooped,
                   std::size_t bufferFrames, bool readStored);

    // The other input, and the model where libsndfile writes, as streams in the output's rate
    // and channel count, from their start (the placed input from its frame ConvertOptions::start
    // on). False, reported, when one cannot be made.
    bool makeStreams();
    // The buffers of both blocks and of the inputs' reads. May throw std::bad_alloc.
    void makeBlocks();
    // Back to the inputs' start after a measuring pass (the streams are to be made again).
    // False, reported, when an input cannot be read again from its start.
    bool rewind();

    // A new pass over the inputs, ending at output frame `passEnd`.
    void beginPass(std::uint64_t passEnd) {
        passEnd_ = passEnd;
        nextBlock_ = 0;
        blocksRead_ = 0;
    }
    // Hands the block after those asked for so far to the reader (or reads it here when no
    // thread can be made). The reader must be idle.
    void readAhead(std::uint64_t* asked);
    // Waits until the reader is idle.
    void wait() { buffers_.reader.wait(); }
    Block& block(std::uint64_t index) { return blocks_[index % 2]; }

    // Reports the failed reads and resampling of a block, as they stood once it was read.
    void reportReads(const ReadState& state);

    // The other input's stream, and the model's where libsndfile writes; null before they are
    // made.
    const ConvertedStream* stream() const { return stream_ ? &*stream_ : nullptr; }
    const ConvertedStream* modelStream() const { return modelStream_ ? &*modelStream_ : nullptr; }
    // The model's samples read through libsndfile that were no numbers (read once the reader
    // is done).
    std::uint64_t modelNonFinite() const { return modelNonFinite_; }

  private:
    static int ReadLine(int k) { return k == 0 ? kLineReadFirstBlock : kLineReadSecondBlock; }

    // Reads the next block.frames frames of both inputs into `block` (on the reader thread).
    void readBlock(Block& block);
    // The next `frames` output frames of input k's stream; the placed input's where it lands.
    void produce(int k, ConvertedStream& stream, double* out, std::size_t frames);
    // The rule for a read that fails, the word mix's.
    void keepAsTheyWere(Block& block);
    // Reads the model's samples of a block as they are stored, for the mixing thread to decode.
    bool readStoredSamples(Block& block);
    std::size_t bytesPerFrame() const {
        return channels_ * static_cast<std::size_t>(layout_->bytesPerSample);
    }

    const MixSource* const* source_;  // both inputs
    SoundInput (&input_)[2];
    ConvertBuffers& buffers_;
    StepReporter& reporter_;
    Placement& placement_;
    const ConvertOptions& convert_;
    int model_ = 0;
    const SoundLayout* layout_ = nullptr;
    int outChannels_ = 0;
    int outRate_ = 0;
    bool otherLooped_ = false;
    std::size_t bufferFrames_ = 0;
    std::size_t channels_ = 0;
    std::optional<ConvertedStream> stream_;       // the other input, in the output's format
    std::optional<ConvertedStream> modelStream_;  // the model, where libsndfile writes
    Block blocks_[2];
    int nextBlock_ = 0;         // the block the reader fills next
    Block* reading_ = nullptr;  // the block the reader fills now
    std::uint64_t blocksRead_ = 0;
    std::uint64_t passEnd_ = 0;
    // The model's samples are read as stored and decoded here, not by libsndfile (until a read
    // fails), and how many frames have been read so.
    bool readStored_ = false;
    bool readStoredAtStart_ = false;
    std::uint64_t storedFrames_ = 0;
    // The model's samples read through libsndfile that were no numbers (on the reader thread;
    // read once the reader is done).
    std::uint64_t modelNonFinite_ = 0;
};

}  // namespace tessaloom
