// The sentences of every mix, in one table: what a failing step says, whichever kernel mixes.
// A step's description names the path and what went wrong with it; the error report quotes it
// with the step's line number (engine/mix_types.h).
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tessaloom {

// Why a level rule of the converted mix (ConvertOptions::snr, loudness) was not applied; the mix
// was then made as without it.
enum class LevelMiss {
    kNone,          // applied, or not asked for
    kNoOverlap,     // snr: no output frame where both inputs sound
    kSilentFirst,   // snr: the first input is silent over the frames where both sound
    kSilentSecond,  // snr: the second likewise
    kUnmeasurable,  // loudness: the mix has no integrated loudness (silent, or too short)
};

}  // namespace tessaloom

namespace tessaloom::mix_text {

// What was being done when a step failed, as the first words of its description.
inline constexpr std::string_view kCannotOpen = "Cannot open";
inline constexpr std::string_view kCannotRead = "Cannot read";
inline constexpr std::string_view kCannotCopy = "Cannot copy";
inline constexpr std::string_view kCannotCreate = "Cannot create";
inline constexpr std::string_view kCannotWrite = "Cannot write";
inline constexpr std::string_view kCannotSave = "Cannot save";
inline constexpr std::string_view kOutOfMemory = "Out of memory";

// "<what> '<path>': <the system's words for error>", as a failure of the error's number.
std::string Describe(const std::error_code& error, std::string_view what, const std::string& path);
// The copy of `model` to `output` could not start: "Cannot copy '<model>' to '<output>': ...".
std::string CannotCopyTo(const std::error_code& error, const std::string& model,
                         const std::string& output);
// An input that held fewer bytes than when it was opened.
std::string BecameShorter(const std::string& path);
// The output names one of the inputs.
std::string OutputIsAnInput(const std::string& output);
// A name the platform refuses, holding a wildcard character (failure 52).
std::string WildcardName(const std::string& path);
// An input that was not opened, read as if it were (failure 52).
std::string NotOpen(const std::string& path);
// An input whose header could not be read although it was opened.
std::string HeaderUnreadable(const std::string& path);
// An input that libsndfile cannot read as sound, and why.
std::string NotSound(const std::string& path, const std::string& why);
// Samples of an input that libsndfile could not read or decode, and why.
std::string CannotReadSound(const std::string& path, const std::string& why);
// An input that could not be brought to the output's rate, and why.
std::string CannotResample(const std::string& path, const std::string& why);
// libsndfile or libsoxr could not be loaded for the pair.
std::string CannotConvert(const std::string& first, const std::string& second,
                          const std::string& why);
// An input held `count` samples that are no numbers, mixed as silence (a note, not a failure).
std::string NonFiniteSamples(const std::string& path, std::uint64_t count);
// Samples of an integer output pushed past full scale, clipped.
std::string ClippedSamples(std::uint64_t count);
// An input of more than two channels in no known layout, mixed into two by the plain rule.
std::string PlainChannelRule(const std::string& path);
// A factor as a level in dB, signed, to a hundredth: "+42.00 dB", "-6.02 dB" ("-inf dB" for 0).
std::string Decibels(double factor);
// Why a level rule was not applied (MixResult::snrMiss, loudnessMiss) and what the mix did
// instead, naming the input in question (`first`, `second`) and the factors each was mixed at
// (MixResult::gain); empty for LevelMiss::kNone.
std::string LevelNotApplied(LevelMiss miss, const std::string& first, const std::string& second,
                            const double (&gain)[2]);
// The gain a signal-to-noise rule of `snrDb` gave the input `placed`.
std::string SnrApplied(double snrDb, const std::string& placed, double gain);
// The scale a loudness target of `lufs` gave the whole mix.
std::string LoudnessApplied(double lufs, double scale);
// The factors the inputs were mixed at (MixResult::gain), naming them.
std::string GainsApplied(const std::string& first, const std::string& second,
                         const double (&gain)[2]);
// Nothing of the input `placed` (`placedSeconds` long) lands in the output: placed at `atSeconds`
// in an output of `outputSeconds`, whose length `other` gives (or the placed input itself).
std::string PlacedNothing(const std::string& placed, double atSeconds, double placedSeconds,
                          const std::string& other, double outputSeconds);
// libebur128 could not be loaded to measure the loudness of a mix, and why.
std::string CannotMeasureLoudness(const std::string& why);
// libsndfile could not start writing the output.
std::string CannotCreateSound(const std::string& output, const std::string& why);
// The mix was asked for something it cannot do (RecipeProblem's sentence).
std::string CannotMixAsAsked(const std::string& why);
// A value of a mix's recipe outside what it may be: "<what> is <value>: <rule>".
std::string OutsideItsRange(const std::string& what, double value, const std::string& rule);
// No WAV file holds the output format asked for.
std::string NoWavFileOf(int channels, int rate);
// The same for another container ("FLAC", "AIFF"...).
std::string NoFileOf(const std::string& container, int channels, int rate);

}  // namespace tessaloom::mix_text
