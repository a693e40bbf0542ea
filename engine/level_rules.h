// The level rules of the converted mix (ConvertOptions::snr, loudness): the output frames over
// which the snr rule measures both inputs, what the measuring passes find, and the gains that
// follows from it. Internal to the engine: nothing outside engine/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/convert_options.h"
#include "engine/mix_text.h"
#include "engine/placement.h"
#include "engine/sound_libraries.h"

namespace tessaloom {

// The passes over the inputs: those that measure them (ConvertOptions::snr, over the frames up
// to the end of the overlap; loudness, of the mix) and the one that mixes and writes.
enum class Pass { kSnr, kLoudness, kWrite };

class LevelRules {
  public:
    explicit LevelRules(const ConvertOptions& convert) : convert_(convert) {}

    // The output frames where both inputs sound, over which ConvertOptions::snr measures them:
    // from where the placed input lands to where it or the other input ends, the first of the
    // two (the model and a looped input end with the output). `framesInOutput` holds each
    // input's frames in the output's rate.
    void findOverlap(int model, bool otherLooped, std::uint64_t outFrames,
                     const Placement& placement, const std::int64_t (&framesInOutput)[2]);
    std::uint64_t overlapBegin() const { return overlapBegin_; }
    std::uint64_t overlapEnd() const { return overlapEnd_; }

    // The passes that measure before the mix is written, each run by `pass` (which returns to
    // the inputs' start after it; false ends the mix); `passIndex` counts a pass not run.
    // `gain` (first, second) becomes the gains the mix is written at.
    bool measure(double (&gain)[2], std::size_t channels, int rate,
                 const std::function<bool(Pass)>& pass, int& passIndex);

    // Adds a block of the snr pass: the samples of both inputs over the frames where both
    // sound, as mean squares per frame (each input's samples of a frame summed and divided by
    // its channels). `first` is the block's first output frame.
    void measureSnr(int model, const double* modelSamples, std::size_t modelChannels,
                    const double* otherSamples, std::size_t otherChannels, std::uint64_t first,
                    std::size_t frames);
    // Adds `frames` frames of the mix to the loudness pass's meter.
    void measureLoudness(const double* mixed, std::size_t frames);

    std::optional<double> snrGain() const { return snrGain_; }
    LevelMiss snrMiss() const { return snrMiss_; }
    std::optional<double> loudnessScale() const { return loudnessScale_; }
    LevelMiss loudnessMiss() const { return loudnessMiss_; }

  private:
    // The placed input's gain from the mean squares the snr pass found.
    void settleSnr(double (&gain)[2]);

    const ConvertOptions& convert_;
    // ConvertOptions::snr: the output frames where both inputs sound, each input's mean square
    // per frame summed over them, and what was found.
    std::uint64_t overlapBegin_ = 0;
    std::uint64_t overlapEnd_ = 0;
    double snrSums_[2] = {0, 0};
    std::optional<double> snrGain_;
    LevelMiss snrMiss_ = LevelMiss::kNone;
    // ConvertOptions::loudness: libebur128's meter while the mix is measured, and what was found.
    LoudnessLibrary::State* meter_ = nullptr;
    std::optional<double> loudnessScale_;
    LevelMiss loudnessMiss_ = LevelMiss::kNone;
};

}  // namespace tessaloom
