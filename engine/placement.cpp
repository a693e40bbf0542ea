/*
 * Chooses which input the output is modelled on and works out where the placed input lands in
 * output frames. place() runs first: it turns the at offset into frames and fixes the silent lead,
 * the frames to skip, the landed end and the fade lengths. produce() is then called block after
 * block, advancing placedAt, and scales the frames inside a fade by fadeGain's raised-cosine gain.
 */
#include "engine/placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaloom {

bool Places(const ConvertOptions& convert) {
    // at counts only when finite and non-zero, so NaN or infinity places nothing unless start or a
    // fade is set.
    return (std::isfinite(convert.at) && convert.at != 0) || convert.start > 0 ||
           convert.fadeIn > 0 || convert.fadeOut > 0;
}

int ModelIndex(const SF_INFO& first, const SF_INFO& second, const ConvertOptions& convert) {
    const MixLength length = convert.length;
    if (length == MixLength::Longer && std::isfinite(convert.at) && convert.at != 0 &&
        first.samplerate > 0 && second.samplerate > 0) {
        // The placed input counts where it lands.
        double seconds[2] = {static_cast<double>(first.frames) / first.samplerate,
                             static_cast<double>(second.frames) / second.samplerate};
        // E.g. a first input of 10 s and a second of 8 s placed at +3 s: 10 < 11, so the second is
        // the model.
        seconds[convert.placed == 0 ? 0 : 1] += convert.at;
        return seconds[0] < seconds[1] ? 1 : 0;
    }
    switch (length) {
        case MixLength::First:
            return 0;
        case MixLength::Second:
            return 1;
        case MixLength::Longer:
            break;
    }
    // Compared exactly: frames₀ / rate₀ < frames₁ / rate₁.
    const auto lhs = static_cast<__int128>(first.frames) * second.samplerate;
    const auto rhs = static_cast<__int128>(second.frames) * first.samplerate;
    return lhs < rhs ? 1 : 0;
}

void Placement::place(const ConvertOptions& convert, int outRate, std::int64_t frames, bool isModel,
                      std::uint64_t& outFrames) {
    if (placed < 0) {
        return;
    }
    const double at = std::isfinite(convert.at) ? convert.at : 0.0;
    // E.g. at = -0.5 s at 48000 Hz gives offset -24000: no lead, and 24000 frames skipped.
    offset = std::llround(at * outRate);
    if (isModel) {
        // The model sets the output length to its frames shifted by the offset, never below 0.
        outFrames = static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames + offset));
    }
    const auto total = static_cast<std::int64_t>(outFrames);
    lead = static_cast<std::uint64_t>(std::clamp<std::int64_t>(offset, 0, total));
    const bool looped = convert.loop && !isModel;
    // Past its end an input that is not looped is silence: no more of it is read to skip.
    skip = static_cast<std::uint64_t>(std::max<std::int64_t>(0, -offset));
    if (!looped) {
        // Without looping, no more than the input's own frames are skipped.
        skip = std::min(skip, static_cast<std::uint64_t>(std::max<std::int64_t>(0, frames)));
    }
    landedEnd =
        looped ? outFrames
               : static_cast<std::uint64_t>(std::clamp<std::int64_t>(offset + frames, lead, total));
    auto fadeFrames = [&](double seconds) {
        // Zero, negative or non-finite seconds give no fade.
        return seconds > 0 && std::isfinite(seconds)
                   ? static_cast<std::uint64_t>(std::llround(seconds * outRate))
                   : std::uint64_t{0};
    };
    fadeIn = fadeFrames(convert.fadeIn);
    fadeOut = fadeFrames(convert.fadeOut);
}

double Placement::fadeGain(std::uint64_t f) const {
    if (f < lead || f >= landedEnd) {
        return 1.0;
    }
    double gain = 1.0;
    if (const std::uint64_t n = f - lead; n < fadeIn) {
        // The gain starts at 0 on the first landed frame and rises toward 1 over fadeIn frames.
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) /
                                     static_cast<double>(fadeIn));
    }
    // The fade-out counts back from the last landed frame, reaching 0 there; where both fades
    // apply, their gains multiply.
    if (const std::uint64_t n = landedEnd - 1 - f; n < fadeOut) {
        gain *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) /
                                     static_cast<double>(fadeOut));
    }
    return gain;
}

void Placement::produce(ConvertedStream& stream, double* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(stream.deliveredChannels());
    // Skipped frames are read into out as scratch, at most one block at a time, stopping if the
    // stream reports a problem.
    while (skip > 0 && stream.problem().empty()) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(skip, frames));
        stream.produce(out, part);
        skip -= part;
    }
    const std::size_t silent =
        placedAt < lead ? static_cast<std::size_t>(std::min<std::uint64_t>(frames, lead - placedAt))
                        : 0;
    std::fill(out, out + silent * channels, 0.0);
    if (silent < frames) {
        stream.produce(out + silent * channels, frames - silent);
    }
    // Only the frames of the block that lie in a fade are touched.
    const std::uint64_t begin = placedAt + silent;
    const std::uint64_t end = placedAt + frames;
    auto fade = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t f = std::max(from, begin); f < std::min(to, end); ++f) {
            const double gain = fadeGain(f);
            double* frame = out + (f - placedAt) * channels;
            for (std::size_t c = 0; c < channels; ++c) {
                frame[c] *= gain;
            }
        }
    };
    // The fade-out never starts before lead: landedEnd 1000, lead 900 and fadeOut 200 give 900.
    const std::uint64_t fadeOutFrom = landedEnd - std::min(fadeOut, landedEnd - lead);
    if (fadeIn > 0) {
        // A fade-in that reaches into the fade-out is applied there with it, once.
        fade(lead, std::min(lead + fadeIn, fadeOut > 0 ? fadeOutFrom : landedEnd));
    }
    if (fadeOut > 0) {
        fade(fadeOutFrom, landedEnd);
    }
    // placedAt advances by the whole block, silent frames included, so it always counts output
    // frames.
    placedAt += frames;
}

}  // namespace tessaloom
