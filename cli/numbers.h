// Numbers as tessaloom-mix's options take them: written in decimal, the way people write them.
// Every numeric option reads its value through these, so that "0x10", "010", " 5", "inf" and
// "1e999" mean the same (nothing) to each of them.
#pragma once

#include <optional>
#include <string_view>

namespace tessaloom::cli {

// A number written in decimal: an optional sign, digits with an optional fraction (".5" and
// "5." included), and an optional exponent ("2.5e-3"). Nothing else is one: no blanks before
// or after, no hexadecimal ("0x10", "0x1p2"), no "inf" or "nan", nor a value too large for a
// double ("1e400").
std::optional<double> DecimalNumber(std::string_view text);

// A whole number written with decimal digits only (no sign, no blanks), at most `most`.
std::optional<unsigned long long> WholeNumber(std::string_view text, unsigned long long most);

}  // namespace tessaloom::cli
