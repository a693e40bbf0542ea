/*
 * Builds every sentence the mix reports, as strings made from paths, counts and factors. Failures
 * of a system call go through Describe, which returns the description of a SystemFailure built
 * from the error, the words and the path. The two bad-name sentences are descriptions of failures
 * numbered kBadFileName. The rest are concatenated directly, with snprintf fixing each number's
 * format. Level factors are worded through Decibels, which GainsApplied, LevelNotApplied,
 * SnrApplied and LoudnessApplied share.
 */
#include "engine/mix_text.h"

#include <cmath>
#include <cstdio>

#include "fs/failure.h"

namespace tessaloom::mix_text {

std::string Describe(const std::error_code& error, std::string_view what, const std::string& path) {
    return SystemFailure(error, std::string(what), path).description();
}

// The words "Cannot copy '<model>' to" take the place of `what`, so Describe puts the output's
// path and the system's words after them.
std::string CannotCopyTo(const std::error_code& error, const std::string& model,
                         const std::string& output) {
    return Describe(error, std::string(kCannotCopy) + " '" + model + "' to", output);
}

std::string BecameShorter(const std::string& path) {
    return "Cannot read '" + path + "': the file became shorter while it was being mixed";
}

std::string OutputIsAnInput(const std::string& output) {
    return "The output file '" + output + "' is one of the input files; choose another name.";
}

// WildcardName and NotOpen both carry the number kBadFileName. The first starts with that number's
// own description, the second with fixed words.
std::string WildcardName(const std::string& path) {
    return Failure(kBadFileName,
                   DescriptionOf(kBadFileName) + ": '" + path + "' holds a wildcard character")
        .description();
}

std::string NotOpen(const std::string& path) {
    return Failure(kBadFileName, "Bad file name or number: '" + path + "' is not open")
        .description();
}

std::string HeaderUnreadable(const std::string& path) {
    return "Cannot read the header of '" + path + "'";
}

std::string NotSound(const std::string& path, const std::string& why) {
    return "Cannot read '" + path + "' as sound: " + why;
}

std::string CannotReadSound(const std::string& path, const std::string& why) {
    return "Cannot read the samples of '" + path + "': " + why;
}

std::string CannotResample(const std::string& path, const std::string& why) {
    return "Cannot resample '" + path + "': " + why;
}

std::string CannotConvert(const std::string& first, const std::string& second,
                          const std::string& why) {
    return "Cannot convert '" + first + "' and '" + second + "': " + why;
}

// A count of 1 takes the singular; any other count, 0 included, takes the plural, as in "3 samples
// that are not a number".
std::string NonFiniteSamples(const std::string& path, std::uint64_t count) {
    return "'" + path + "' holds " + std::to_string(count) +
           (count == 1 ? " sample that is" : " samples that are") +
           " not a number (NaN or infinity), mixed as silence";
}

std::string ClippedSamples(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples") +
           " went past full scale and " + (count == 1 ? "was" : "were") + " clipped (not wrapped)";
}

std::string PlainChannelRule(const std::string& path) {
    return "the channels of '" + path +
           "' have no known places (no channel mask): left is the average of its channels 1, 3, "
           "5..., right of 2, 4, 6...";
}

std::string Decibels(double factor) {
    // The negated test also catches negative factors and NaN, which have no level. Twenty times
    // log10 gives amplitude dB: 0.5 gives "-6.02 dB", 2 gives "+6.02 dB" and 1 gives "+0.00 dB".
    if (!(factor > 0)) {
        return "-inf dB";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", 20.0 * std::log10(factor));
    return text;
}

std::string GainsApplied(const std::string& first, const std::string& second,
                         const double (&gain)[2]) {
    return "'" + first + "' at " + Decibels(gain[0]) + ", '" + second + "' at " + Decibels(gain[1]);
}

std::string LevelNotApplied(LevelMiss miss, const std::string& first, const std::string& second,
                            const double (&gain)[2]) {
    const std::string levels = "; the inputs were mixed at the levels they have without it (" +
                               GainsApplied(first, second, gain) + ")";
    // kNone, and any value outside the listed ones, leave the switch and return an empty string.
    // The loudness case words its own tail instead of using `levels`.
    switch (miss) {
        case LevelMiss::kNone:
            break;
        case LevelMiss::kNoOverlap:
            return "no SNR was applied: '" + first + "' and '" + second +
                   "' never sound at the same time" + levels;
        case LevelMiss::kSilentFirst:
        case LevelMiss::kSilentSecond:
            return "no SNR was applied: '" + (miss == LevelMiss::kSilentFirst ? first : second) +
                   "' is silent where both inputs sound" + levels;
        case LevelMiss::kUnmeasurable:
            return "no loudness target was applied: the mix has no integrated loudness (it is "
                   "silent, below -70 LUFS, or shorter than 0.4 s); it was left at its level (" +
                   GainsApplied(first, second, gain) + ")";
    }
    return {};
}

std::string SnrApplied(double snrDb, const std::string& placed, double gain) {
    char target[32];
    // The target is printed unsigned while the gain is signed: 10 and 0.5 give "SNR 10.00 dB:
    // '<placed>' was mixed at -6.02 dB".
    std::snprintf(target, sizeof target, "%.2f dB", snrDb);
    return "SNR " + std::string(target) + ": '" + placed + "' was mixed at " + Decibels(gain);
}

std::string LoudnessApplied(double lufs, double scale) {
    char target[32];
    // A target of -23 and a scale of 2 give "loudness -23.0 LUFS: the mix was scaled by +6.02 dB".
    std::snprintf(target, sizeof target, "%.1f LUFS", lufs);
    return "loudness " + std::string(target) + ": the mix was scaled by " + Decibels(scale);
}

std::string CannotMixAsAsked(const std::string& why) {
    return "Cannot mix as asked: " + why;
}

std::string OutsideItsRange(const std::string& what, double value, const std::string& rule) {
    char text[48];
    // %g drops trailing zeros and switches to exponent form for very small or large values: 0.5
    // prints "0.5" and 1e-7 prints "1e-07".
    std::snprintf(text, sizeof text, "%g", value);
    return what + " is " + text + ": " + rule;
}

std::string PlacedNothing(const std::string& placed, double atSeconds, double placedSeconds,
                          const std::string& other, double outputSeconds) {
    char at[32];
    char length[32];
    char output[32];
    std::snprintf(at, sizeof at, "%.3f s", atSeconds);
    std::snprintf(length, sizeof length, "%.3f s", placedSeconds);
    std::snprintf(output, sizeof output, "%.3f s", outputSeconds);
    // Placed at -3 s, a 2 s input has all its frames skipped and takes this wording. Any other
    // call is worded as landing at or past the output's end, such as 12.5 s in a 10 s output.
    if (atSeconds < 0 && -atSeconds >= placedSeconds) {
        return "Nothing of '" + placed + "' (" + length + " long) is mixed: placed at " + at +
               ", which skips the whole of it";
    }
    return "Nothing of '" + placed + "' is mixed: placed at " + at +
           ", which is at or past the end of the output (" + output + ", the length of '" + other +
           "')";
}

std::string CannotMeasureLoudness(const std::string& why) {
    return "Cannot measure the loudness of the mix: " + why;
}

std::string CannotCreateSound(const std::string& output, const std::string& why) {
    return "Cannot create '" + output + "': " + why;
}

std::string NoFileOf(const std::string& container, int channels, int rate) {
    return "Cannot write a " + container + " file of " + std::to_string(channels) +
           " channels at " + std::to_string(rate) + " Hz in that sample format";
}

// Gives the same sentence as NoFileOf with "WAV" as the container.
std::string NoWavFileOf(int channels, int rate) {
    return "Cannot write a WAV file of " + std::to_string(channels) + " channels at " +
           std::to_string(rate) + " Hz in that sample format";
}

}  // namespace tessaloom::mix_text
