// A format in words: the container, the sample encoding, the channels, the rate and the length
// of a sound file, from what the engine sees in it. One function words it, in the three ways the
// program shows a format: tessaloom-mix's --info line, the short form of its notes and warnings,
// and the preview window's caption.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

struct SoundInfo;
struct SoundLayout;
struct WaveInfo;

// What a format is.
struct FormatFacts {
    std::string container;  // "WAV (Microsoft)"...; empty when the source does not tell
    std::string encoding;   // "Signed 24 bit PCM", "16-bit"...
    // Wide enough for every value a header can declare, shown unsigned as the header holds it.
    std::int64_t channels = 0;
    std::int64_t sampleRate = 0;
    std::optional<std::int64_t> frames;  // the length, when the source tells it
};

// libsndfile's view of a file (container, encoding, channels, rate, frames).
FormatFacts FactsOf(const SoundInfo& info);
// A RIFF/WAVE header: its rate, channels and bits per sample ("16-bit"); no container, no length.
FormatFacts FactsOf(const WaveInfo& info);
// Samples as the waveform reader lays them out ("24-bit", "32-bit float"), with their length.
FormatFacts FactsOf(const SoundLayout& layout);

enum class FormatWords {
    // "WAV (Microsoft), Signed 16 bit PCM, 44100 Hz, 2 channels, 88200 frames (2.000 s)"
    kInfo,
    // "44100 Hz, 2 channels, WAV (Microsoft) Signed 16 bit PCM"; "44100 Hz, 2 channels, 16-bit"
    // without a container
    kBrief,
    // "44100 Hz, stereo, 16-bit, 0:02.000": the channels as a listener names them, the length
    // as minutes and seconds
    kCaption,
};

std::string DescribeFormat(const FormatFacts& facts, FormatWords words);

}  // namespace tessaloom
