// The converted mix's sample loops: the mix of one block at two gains, the word mix's rule on
// 16-bit samples, and the count of samples past the output's range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tessaloom {

// mixed[i] = modelGain × model[i] + otherGain × other(i) for the `count` samples; returns the
// largest magnitude among them and `peak`.
template <typename Other>
inline double MixSamples(double* __restrict mixed, const double* __restrict model,
                         std::size_t count, double modelGain, double otherGain, Other other,
                         double peak) {
    // Two running maxima, so that a sample need not wait for the one before it.
    double peakEven = peak;
    double peakOdd = peak;
    auto mix = [&](std::size_t i) {
        const double sample = modelGain * model[i] + otherGain * other(i);
        mixed[i] = sample;
        return std::abs(sample);
    };
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        peakEven = std::max(peakEven, mix(i));
        peakOdd = std::max(peakOdd, mix(i + 1));
    }
    if (i < count) {
        peakEven = std::max(peakEven, mix(i));
    }
    return std::max(peakEven, peakOdd);
}

// The word mix's rule on 16-bit samples held as doubles (word / 32768): each input's word
// halved, truncating toward zero, and the halves summed. Exact in doubles. Returns the largest
// magnitude among them.
inline double WordRuleSamples(double* __restrict mixed, const double* __restrict model,
                              const double* __restrict other, std::size_t count) {
    double peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double sample =
            (std::trunc(model[i] * 16384.0) + std::trunc(other[i] * 16384.0)) / 32768.0;
        mixed[i] = sample;
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

// How many of the `count` samples lie at or above `above`, or below `below`.
inline std::uint64_t CountClipped(const double* samples, std::size_t count, double below,
                                  double above) {
    std::uint64_t clipped = 0;
    for (std::size_t i = 0; i < count; ++i) {
        clipped += static_cast<std::uint64_t>(samples[i] >= above || samples[i] < below);
    }
    return clipped;
}

}  // namespace tessaloom
