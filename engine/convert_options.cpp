/*
 * Checks a mix recipe's values against recipe_limits one field after another. It returns the text
 * for the first value out of range, or nothing when all pass, so the order of the checks decides
 * which problem is named when several are wrong.
 */
#include "engine/convert_options.h"

#include <cmath>

#include "engine/mix_text.h"

namespace tessaloom {

std::optional<std::string> RecipeProblem(const MixRecipe& recipe) {
    using namespace recipe_limits;
    // A NaN or an infinity fails every comparison, so the isfinite test is what refuses it. The
    // bounds themselves are inclusive.
    auto outside = [](double value, double least, double most) {
        return !std::isfinite(value) || value < least || value > most;
    };
    // A gain is a factor; its level in dB is what the limits speak of (with a hair of room for
    // the factor a level in dB was turned into).
    constexpr double kRoom = 1e-9;
    const char* const names[2] = {"the first input's gain", "the second input's gain"};
    for (int k = 0; k < 2; ++k) {
        // A gain of zero or below has no level and is taken as minus infinity, which the range
        // test refuses. A gain of 0.5 is about -6.02 dB and passes. A gain of 1000 is +60 dB, and
        // kRoom keeps it in range when the factor came back from a level in dB one rounding step
        // high.
        const double db = recipe.gain[k] > 0 ? 20.0 * std::log10(recipe.gain[k]) : -INFINITY;
        if (outside(db, kLeastDb - kRoom, kMostDb + kRoom)) {
            return mix_text::OutsideItsRange(names[k], db,
                                             "a level is a number of dB from -120 "
                                             "to +60");
        }
    }
    if (recipe.placed != 0 && recipe.placed != 1) {
        return std::string("the input placed must be the first or the second");
    }
    if (outside(recipe.at, -kMostSeconds, kMostSeconds)) {
        return mix_text::OutsideItsRange("the placement", recipe.at,
                                         "a time is a number of seconds within a year either way");
    }
    for (const auto& [value, name] :
         {std::pair{recipe.fadeIn, "the fade in"}, std::pair{recipe.fadeOut, "the fade out"}}) {
        if (outside(value, 0, kMostSeconds)) {
            return mix_text::OutsideItsRange(name, value,
                                             "a fade is a number of seconds from 0 to a year");
        }
    }
    if (recipe.snr && outside(*recipe.snr, -kMostSnrDb, kMostSnrDb)) {
        return mix_text::OutsideItsRange("the SNR", *recipe.snr,
                                         "an SNR is a number of dB from -60 to +60");
    }
    if (recipe.loudness && outside(*recipe.loudness, kLeastLufs, kMostLufs)) {
        return mix_text::OutsideItsRange("the loudness target", *recipe.loudness,
                                         "a loudness is a number of LUFS from -60 to 0");
    }
    // Zero passes here: it is the default and leaves the output at the model's rate, as zero does
    // for the channel count below.
    if (recipe.outputRate < 0 || recipe.outputRate > kMostRate) {
        return mix_text::OutsideItsRange("the output's rate", recipe.outputRate,
                                         "a rate is a whole number of Hz from 1 to 4000000");
    }
    if (recipe.outputChannels < 0 || recipe.outputChannels > kMostChannels) {
        return mix_text::OutsideItsRange("the output's channel count", recipe.outputChannels,
                                         "a channel count is a whole number from 1 to 1024");
    }
    return std::nullopt;
}

}  // namespace tessaloom
