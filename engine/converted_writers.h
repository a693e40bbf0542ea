// The two writers of the converted mix (engine/convert.h), and the libsndfile formats its
// outputs are written in. Internal to the engine: nothing outside engine/ includes this header.
//   LaidOutWriter  a WAV model's own layout: its chunks copied (by the run frame), the mixed
//                  samples encoded here into the model's encoding.
//   SndfileWriter  any other output: libsndfile writes the samples and fills in the header as it
//                  closes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/mix_frame.h"
#include "engine/output_container.h"
#include "engine/replacing_output.h"
#include "engine/sound_file.h"
#include "engine/step_reporter.h"

namespace tessaloom {

// libsndfile's encoding for the samples asked for; `model` for the model's own.
int EncodingOf(OutputSamples samples, int model);

// libsndfile's format for an output of `channels` channels at `rate` in `container` whose samples
// are `encoding` (the model's or those asked for, `samples`), as the output containers hold them
// (see OutputContainer): float where the container cannot hold the model's own encoding. Nothing
// when no such file can be written.
std::optional<int> WriterFormat(OutputContainer container, int encoding, OutputSamples samples,
                                int channels, int rate);

// The mixed samples at or past `above`, or below `below`, that an output of `encoding` clips.
struct ClipLimits {
    double below = -1.0;
    double above = 1.0;
};
ClipLimits ClipLimitsOf(int encoding);

// The mixed samples, encoded as a WAV model's, after the model's header bytes.
class LaidOutWriter {
  public:
    LaidOutWriter(MixFrame& frame, ReplacingOutput& output, std::vector<std::byte>& bytes)
        : frame_(frame), output_(output), bytes_(bytes) {}

    // Samples of libsndfile's `encoding`, `bytesPerSample` bytes each.
    void setFormat(int encoding, int bytesPerSample) {
        encoding_ = encoding;
        bytesPerSample_ = bytesPerSample;
    }

    // Writes the `count` samples; false (and the failure told to the frame) when the write
    // failed.
    bool write(const double* mixed, std::size_t count);

  private:
    MixFrame& frame_;
    ReplacingOutput& output_;
    std::vector<std::byte>& bytes_;  // the encoded samples
    int encoding_ = 0;
    int bytesPerSample_ = 0;
};

// The mixed samples handed to libsndfile, which writes the output.
class SndfileWriter {
  public:
    SndfileWriter(MixFrame& frame, ReplacingOutput& output, std::vector<int>& integers)
        : frame_(frame), output_(output), integers_(integers) {}

    // Opens libsndfile's output of `format` (WriterFormat); false, reported at the output's
    // step, when libsndfile cannot.
    bool open(const std::string& mergedFile, StepReporter& reporter, int rate, int channels,
              int format);
    // Writes `frames` frames of `channels` samples; false (and the failure told to the frame)
    // when the write failed. May change the samples.
    bool write(double* mixed, std::size_t frames, std::size_t channels);
    // libsndfile fills in the header as it closes.
    bool close();
    // Closes without a word, where the mix ends without its output.
    void drop() { writer_.reset(); }

  private:
    MixFrame& frame_;
    ReplacingOutput& output_;
    std::vector<int>& integers_;  // samples handed to libsndfile
    int encoding_ = 0;
    VirtualOutput writerIo_;
    SndfilePtr writer_;
};

}  // namespace tessaloom
