// A format in words, in each of the three ways the program shows one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/describe_format.h"
#include "engine/wave_header.h"
#include "engine/waveform.h"

namespace tessaloom {
namespace {

TEST(DescribeFormat, WordsEachWay) {
    // 2205 frames at 22050 Hz last 0.100 s.
    const FormatFacts w64{"W64 (SoundFoundry WAVE 64)", "32 bit float", 1, 22050, 2205};
    // 48000 * 61 + 240 = 2928240 frames; the extra 240 are 0.005 s at 48000 Hz, so the length
    // reads 61.005 s or 1:01.005.
    const FormatFacts wav{"WAV (Microsoft)", "Signed 24 bit PCM", 6, 48000, 48000 * 61 + 240};
    struct Case {
        FormatFacts facts;
        FormatWords words;
        std::string says;
    };
    // Each case pins one layout: kInfo gives name, encoding, rate, channels and frames with
    // seconds; kBrief gives rate and channels, then the name (left out when empty) and the
    // encoding, without length; kCaption says mono or stereo for 1 or 2 channels and gives the
    // length as m:ss.mmm, 0:00.000 when frames are unknown or the rate is 0.
    const std::vector<Case> cases = {
        {w64, FormatWords::kInfo,
         "W64 (SoundFoundry WAVE 64), 32 bit float, 22050 Hz, 1 channel, 2205 frames (0.100 s)"},
        {wav, FormatWords::kInfo,
         "WAV (Microsoft), Signed 24 bit PCM, 48000 Hz, 6 channels, 2928240 frames (61.005 s)"},
        {w64, FormatWords::kBrief, "22050 Hz, 1 channel, W64 (SoundFoundry WAVE 64) 32 bit float"},
        {{{}, "16-bit", 2, 44100, std::nullopt},
         FormatWords::kBrief,
         "44100 Hz, 2 channels, 16-bit"},
        {w64, FormatWords::kCaption, "22050 Hz, mono, 32 bit float, 0:00.100"},
        {wav, FormatWords::kCaption, "48000 Hz, 6 channels, Signed 24 bit PCM, 1:01.005"},
        {{{}, "8-bit", 2, 8000, 8000 * 754},
         FormatWords::kCaption,
         "8000 Hz, stereo, 8-bit, 12:34.000"},
        {{{}, "16-bit", 0, 0, std::nullopt},
         FormatWords::kCaption,
         "0 Hz, 0 channels, 16-bit, 0:00.000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeFormat(c.facts, c.words), c.says);
    }
}

TEST(DescribeFormat, FactsOfAHeaderAndALayout) {
    WaveInfo info;
    info.header.SampleRate = 22050;
    info.header.Channels = 1;
    info.header.BitsPerSample = 24;
    // With only the header's bit depth known, the encoding reads as "24-bit".
    EXPECT_EQ(DescribeFormat(FactsOf(info), FormatWords::kBrief), "22050 Hz, 1 channel, 24-bit");
    // Where the format chunk names its encoding, a float file is no "32-bit" integer one.
    info.header.BitsPerSample = 32;
    // Only Float32 adds "float"; Signed32 and Unsupported both fall back to the bit depth alone.
    for (const auto& [encoding, says] : {std::pair{SampleEncoding::Float32, "32-bit float"},
                                         std::pair{SampleEncoding::Signed32, "32-bit"},
                                         std::pair{SampleEncoding::Unsupported, "32-bit"}}) {
        info.layout.encoding = encoding;
        EXPECT_EQ(DescribeFormat(FactsOf(info), FormatWords::kBrief),
                  std::string("22050 Hz, 1 channel, ") + says);
    }

    SoundLayout layout;
    layout.encoding = SampleEncoding::Float32;
    layout.channels = 2;
    layout.sampleRate = 44100;
    // 66150 frames at 44100 Hz are 1.5 s, shown as 0:01.500.
    layout.frames = 44100 * 3 / 2;
    EXPECT_EQ(DescribeFormat(FactsOf(layout), FormatWords::kCaption),
              "44100 Hz, stereo, 32-bit float, 0:01.500");
}

}  // namespace
}  // namespace tessaloom
