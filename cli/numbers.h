// Numbers as tessaloom-mix's options take them: written in decimal, the way people write them.
// Every numeric option reads its value through these, so that "0x10", "010", " 5", "inf" and
// "1e999" mean the same (nothing) to each of them.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::cli {

// A number written in decimal: an optional sign, digits with an optional fraction (".5" and
// "5." included), and an optional exponent ("2.5e-3"). Nothing else is one: no blanks before
// or after, no hexadecimal ("0x10", "0x1p2"), no "inf" or "nan", nor a value too large for a
// double ("1e400").
std::optional<double> DecimalNumber(std::string_view text);

// A whole number written with decimal digits only (no sign, no blanks), at most `most`.
std::optional<unsigned long long> WholeNumber(std::string_view text, unsigned long long most);

// A value given as VALUE, or a range LOW:HIGH (LOW <= HIGH) from which a batch draws one per
// input.
struct ValueRange {
    double low = 0;
    double high = 0;
    bool drawn() const { return high > low; }
};

// "VALUE" or "LOW:HIGH" as a range; the parts were checked (RangeOf).
ValueRange ParseValueRange(const std::string& text);

// A check of VALUE or LOW:HIGH, each part checked by `one`, LOW not above HIGH.
CLI::Validator RangeOf(const CLI::Validator& one);

}  // namespace tessaloom::cli
