/*
 * Parses the decimal text that the options take. DigitsAt measures a run of ASCII digits.
 * DecimalNumber walks an optional sign, the whole part, the fraction and the exponent by hand, and
 * only then lets strtod convert the text. WholeNumber builds an unsigned value one digit at a time
 * and refuses it as soon as it would pass its cap. RangeOf and ParseValueRange both split VALUE or
 * LOW:HIGH at the first colon after the first character: RangeOf checks each part with the check
 * it is given, and ParseValueRange then reads parts that check has passed.
 */
#include "cli/numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "batch/gather.h"

namespace tessaloom::cli {
namespace {

// How many decimal digits `text` starts with from `at`.
std::size_t DigitsAt(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    // The cast to unsigned char keeps bytes above 127 from reaching isdigit as negative values.
    while (at + count < text.size() && std::isdigit(static_cast<unsigned char>(text[at + count]))) {
        ++count;
    }
    return count;
}

}  // namespace

std::optional<double> DecimalNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const std::size_t whole = DigitsAt(text, at);
    at += whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = DigitsAt(text, at + 1);
        at += 1 + fraction;
    }
    // A lone sign or a lone "." has no digits and is refused; "5." counts one whole digit and ".5"
    // one fraction digit, so both pass.
    if (whole + fraction == 0) {
        return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t exponent = DigitsAt(text, at);
        if (exponent == 0) {
            return std::nullopt;
        }
        at += exponent;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // Only the characters above are left, so strtod reads all of them, and reads them as
    // decimal: the program never sets a locale, and in the "C" one the point is '.'.
    const std::string copy(text);
    const double value = std::strtod(copy.c_str(), nullptr);
    // Text such as "1e400" gets past the scan but comes back from strtod as infinity, and is
    // refused here.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<unsigned long long> WholeNumber(std::string_view text, unsigned long long most) {
    if (text.empty() || DigitsAt(text, 0) != text.size()) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (const char digit : text) {
        const auto next = static_cast<unsigned>(digit - '0');
        // The cap is checked before multiplying, so value never overflows. With most 1024 and text
        // "1025", value is 102 before the last digit: 102 > 102 is false, but 1020 > 1019 is true,
        // so it is refused; "1024" gives 1020 > 1020, which is false, and yields 1024.
        if (next > most || value > most / 10 || value * 10 > most - next) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

ValueRange ParseValueRange(const std::string& text) {
    // The search starts at index 1, so a colon as the first character is not a split; with no
    // colon, as in "5", high equals low and drawn() is false.
    const std::size_t colon = text.find(':', 1);
    ValueRange range;
    // A part that DecimalNumber cannot read becomes 0.
    range.low = DecimalNumber(text.substr(0, colon)).value_or(0.0);
    range.high = colon == std::string::npos ? range.low
                                            : DecimalNumber(text.substr(colon + 1)).value_or(0.0);
    return range;
}

CLI::Validator RangeOf(const CLI::Validator& one) {
    return CLI::Validator(
        [one](std::string& text) -> std::string {
            const std::size_t colon = text.find(':', 1);
            if (colon == std::string::npos) {
                return one(text);
            }
            std::string low = text.substr(0, colon);
            std::string high = text.substr(colon + 1);
            for (std::string* part : {&low, &high}) {
                if (std::string problem = one(*part); !problem.empty()) {
                    return problem;
                }
            }
            // Both dereferences count on `one` having refused any part that is not a decimal
            // number. "3:1" is refused here; "1:1" passes as a range that draws nothing.
            if (*DecimalNumber(low) > *DecimalNumber(high)) {
                return "in LOW:HIGH, LOW must not be above HIGH (not '" + Shortened(text) + "')";
            }
            return {};
        },
        "");
}

}  // namespace tessaloom::cli
