/*
 * Turns what libsndfile, a RIFF/WAVE header or the waveform reader's layout tells of a sound file
 * into FormatFacts, then words those facts in one of three ways. Each FactsOf fills only what its
 * source knows: a WAVE header gives neither container nor length, so the container stays empty and
 * the frames stay absent. DescribeFormat builds the rate text once and joins it with the other
 * fields in the order and wording the FormatWords value picks.
 */
#include "engine/describe_format.h"

#include <cstdio>

#include "engine/convert.h"
#include "engine/sample_codec.h"
#include "engine/waveform.h"

namespace tessaloom {
namespace {

std::string ChannelCount(std::int64_t channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Zero seconds when the rate is not positive or the length is unknown, as for a WAVE header's
// facts, so nothing divides by zero.
double Seconds(const FormatFacts& facts) {
    return facts.sampleRate > 0 && facts.frames
               ? static_cast<double>(*facts.frames) / static_cast<double>(facts.sampleRate)
               : 0.0;
}

}  // namespace

FormatFacts FactsOf(const SoundInfo& info) {
    return {info.container, info.encoding, info.channels, info.sampleRate, info.frames};
}

FormatFacts FactsOf(const WaveInfo& info) {
    // The header's fields are unsigned in the file: 65535 channels, not -1.
    // The encoding where the format chunk names one the engine knows ("32-bit float" is not
    // "32-bit"), else the header's bits.
    const WaveHeader& header = info.header;
    return {{},
            info.layout.encoding != SampleEncoding::Unsupported
                ? std::string(SampleEncodingName(info.layout.encoding))
                : std::to_string(static_cast<std::uint16_t>(header.BitsPerSample)) + "-bit",
            static_cast<std::uint16_t>(header.Channels),
            static_cast<std::uint32_t>(header.SampleRate),
            std::nullopt};
}

FormatFacts FactsOf(const SoundLayout& layout) {
    return {{},
            SampleEncodingName(layout.encoding),
            layout.channels,
            layout.sampleRate,
            static_cast<std::int64_t>(layout.frames)};
}

std::string DescribeFormat(const FormatFacts& facts, FormatWords words) {
    const std::string rate = std::to_string(facts.sampleRate) + " Hz";
    switch (words) {
        case FormatWords::kInfo: {
            char seconds[48];
            std::snprintf(seconds, sizeof seconds, " (%.3f s)", Seconds(facts));
            return facts.container + ", " + facts.encoding + ", " + rate + ", " +
                   ChannelCount(facts.channels) + ", " + std::to_string(facts.frames.value_or(0)) +
                   " frames" + seconds;
        }
        case FormatWords::kBrief:
            return rate + ", " + ChannelCount(facts.channels) + ", " +
                   (facts.container.empty() ? facts.encoding
                                            : facts.container + " " + facts.encoding);
        case FormatWords::kCaption: {
            const double seconds = Seconds(facts);
            // Truncates toward zero, so 125.5 seconds gives 2 minutes and 5.5 seconds left, which
            // %06.3f pads to "2:05.500".
            const auto minutes = static_cast<int>(seconds / 60);
            char length[48];
            std::snprintf(length, sizeof length, "%d:%06.3f", minutes, seconds - minutes * 60.0);
            const std::string channels = facts.channels == 1   ? "mono"
                                         : facts.channels == 2 ? "stereo"
                                                               : ChannelCount(facts.channels);
            return rate + ", " + channels + ", " + facts.encoding + ", " + length;
        }
    }
    // Reached only for a value outside the three FormatWords cases, which then words as an empty
    // string.
    return {};
}

}  // namespace tessaloom
