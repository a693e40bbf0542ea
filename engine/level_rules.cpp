/*
 * Turns two optional measuring passes into the mix's gains. findOverlap fixes the output frames
 * where both inputs sound. measure then runs the snr pass, whose blocks arrive through measureSnr,
 * and then the loudness pass, whose mixed frames arrive through measureLoudness. The snr result
 * sets only the placed input's gain, and the loudness scale then multiplies both gains. A
 * measurement that fails leaves the gains as they were and records a LevelMiss.
 */
#include "engine/level_rules.h"

#include <algorithm>
#include <cmath>

namespace tessaloom {
namespace {

// The sum of the squares of the `count` samples.
double SumOfSquares(const double* samples, std::size_t count) {
    // Two running sums, so that a sample need not wait for the one before it.
    double even = 0;
    double odd = 0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        even += samples[i] * samples[i];
        odd += samples[i + 1] * samples[i + 1];
    }
    if (i < count) {
        even += samples[i] * samples[i];
    }
    return even + odd;
}

}  // namespace

void LevelRules::findOverlap(int model, bool otherLooped, std::uint64_t outFrames,
                             const Placement& placement, const std::int64_t (&framesInOutput)[2]) {
    if (!convert_.snr) {
        return;
    }
    // Only a zero placed counts as the first input; any other value means the second.
    const int placed = convert_.placed == 0 ? 0 : 1;
    // An input's end in output frames: outFrames for the model and for every input when the other
    // one loops, else its own length, with a negative length taken as 0 and a longer one cut to
    // outFrames.
    auto end = [&](int k) {
        if (k == model || otherLooped) {
            return outFrames;
        }
        return std::min(outFrames,
                        static_cast<std::uint64_t>(std::max<std::int64_t>(0, framesInOutput[k])));
    };
    std::uint64_t begin = 0;
    std::uint64_t placedEnd = end(placed);
    if (placement.placed == placed) {
        begin = placement.lead;
        placedEnd = placement.landedEnd;
    }
    overlapBegin_ = begin;
    // The max keeps the range from turning negative: if the placed input lands at frame 500 but
    // the other ends at 300, the range is [500, 500), which is empty.
    overlapEnd_ = std::max(begin, std::min(placedEnd, end(1 - placed)));
}

bool LevelRules::measure(double (&gain)[2], std::size_t channels, int rate,
                         const std::function<bool(Pass)>& pass, int& passIndex) {
    if (convert_.snr) {
        snrSums_[0] = snrSums_[1] = 0;
        // An empty overlap skips the pass, and settleSnr then records kNoOverlap.
        if (overlapEnd_ > overlapBegin_) {
            if (!pass(Pass::kSnr)) {
                return false;
            }
        } else {
            ++passIndex;
        }
        settleSnr(gain);
    }
    if (convert_.loudness) {
        const LoudnessLibrary* library = LoadLoudnessLibrary();
        meter_ = library ? library->ebur128_init(static_cast<unsigned>(channels),
                                                 static_cast<unsigned long>(rate),
                                                 LoudnessLibrary::kModeIntegrated)
                         : nullptr;
        if (!meter_) {
            loudnessMiss_ = LevelMiss::kUnmeasurable;
            ++passIndex;
            return true;
        }
        // The guard destroys the meter on every return from here on, a failed pass included.
        struct Destroy {
            const LoudnessLibrary* library;
            LoudnessLibrary::State*& meter;
            ~Destroy() { library->ebur128_destroy(&meter); }
        } destroy{library, meter_};
        if (!pass(Pass::kLoudness)) {
            return false;
        }
        double loudness = 0;
        if (library->ebur128_loudness_global(meter_, &loudness) != LoudnessLibrary::kSuccess ||
            !std::isfinite(loudness)) {
            loudnessMiss_ = LevelMiss::kUnmeasurable;
            return true;
        }
        // For a target of -23 and a measured -17, the scale is 10^(-6/20), about 0.501.
        const double scale = std::pow(10.0, (*convert_.loudness - loudness) / 20.0);
        if (!std::isfinite(scale) || !(scale > 0)) {
            loudnessMiss_ = LevelMiss::kUnmeasurable;
            return true;
        }
        gain[0] *= scale;
        gain[1] *= scale;
        loudnessScale_ = scale;
    }
    return true;
}

void LevelRules::settleSnr(double (&gain)[2]) {
    const int placed = convert_.placed == 0 ? 0 : 1;
    const int other = 1 - placed;
    const auto frames = static_cast<double>(overlapEnd_ - overlapBegin_);
    if (frames == 0) {
        snrMiss_ = LevelMiss::kNoOverlap;
        return;
    }
    auto silent = [](int k) { return k == 0 ? LevelMiss::kSilentFirst : LevelMiss::kSilentSecond; };
    // heard is the other input's RMS at its current gain. placedGain brings the placed input's RMS
    // to snr dB below it: with heard 0.2, placedRms 0.1 and snr 6, the gain is 2 × 0.501, about
    // 1.0.
    const double heard = std::abs(gain[other]) * std::sqrt(snrSums_[other] / frames);
    const double placedRms = std::sqrt(snrSums_[placed] / frames);
    if (!(heard > 0) || !std::isfinite(heard)) {
        snrMiss_ = silent(other);
        return;
    }
    const double placedGain = heard / placedRms * std::pow(10.0, -*convert_.snr / 20.0);
    // A placedRms of 0 makes the division above infinite or NaN, which this check catches before
    // any gain changes.
    if (!(placedRms > 0) || !std::isfinite(placedGain) || !(placedGain > 0)) {
        snrMiss_ = silent(placed);
        return;
    }
    gain[placed] = placedGain;
    snrGain_ = placedGain;
}

void LevelRules::measureSnr(int model, const double* modelSamples, std::size_t modelChannels,
                            const double* otherSamples, std::size_t otherChannels,
                            std::uint64_t first, std::size_t frames) {
    // Clips the block to the overlap: for a block at 1000 of 512 frames and an overlap of [1200,
    // 5000), frames 1200 to 1512 count, starting 200 frames into each input's samples.
    const std::uint64_t from = std::max(overlapBegin_, first);
    const std::uint64_t to = std::min(overlapEnd_, first + frames);
    if (from >= to) {
        return;
    }
    for (int k = 0; k < 2; ++k) {
        const std::size_t channels = k == model ? modelChannels : otherChannels;
        const double* samples =
            (k == model ? modelSamples : otherSamples) + (from - first) * channels;
        // Dividing by channels gives a mean square per frame, so a mono input and a stereo input
        // weigh alike.
        snrSums_[k] += SumOfSquares(samples, static_cast<std::size_t>(to - from) * channels) /
                       static_cast<double>(channels);
    }
}

void LevelRules::measureLoudness(const double* mixed, std::size_t frames) {
    // meter_ exists only while measure runs the loudness pass, so this may only be called from
    // inside that pass.
    LoadLoudnessLibrary()->ebur128_add_frames_double(meter_, mixed, frames);
}

}  // namespace tessaloom
