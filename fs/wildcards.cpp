#include "fs/wildcards.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/code_page.h"

namespace tessaloom {
namespace {

// The character in the case names are compared in, as the file system of Windows compares them:
// the upper-case letter for the lower-case letters of the Latin, Greek and Cyrillic alphabets
// (the ones file names mostly use), the character itself otherwise.
char32_t FoldCase(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c >= 0x100 && c <= 0x17E) {  // Latin Extended-A: pairs, upper case first
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) {
            return c;
        }
        // The pairs start on an odd code from U+0139 to U+0148 and from U+0179 on.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        const bool lower = oddPairs ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? c - 1 : c;
    }
    if (c == 0x3C2) {
        return 0x3A3;  // final sigma
    }
    if ((c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x44F)) {
        return c - 0x20;  // Greek, Cyrillic
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;  // Cyrillic with marks
    }
    return c;
}

// One unit of a name as names compare: a character folded to upper case, or a byte that is not
// UTF-8, kept apart from every character.
using NameUnit = std::uint32_t;
constexpr NameUnit kRawByteUnit = 0x110000;

// The unit of `text` at `at`, which moves past it.
NameUnit NextNameUnit(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    const std::optional<char32_t> character = DecodeNext(text, at);
    return character ? static_cast<NameUnit>(FoldCase(*character))
                     : kRawByteUnit + static_cast<unsigned char>(text[start]);
}

std::vector<NameUnit> NameUnits(std::string_view text) {
    std::vector<NameUnit> units;
    units.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        units.push_back(NextNameUnit(text, at));
    }
    return units;
}

bool MatchesUnits(const std::vector<NameUnit>& name, const std::vector<NameUnit>& pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::string_view::npos;  // the pattern position after the last '*'
    std::size_t starName = 0;                          // the name position that '*' reached
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            // Let the last '*' take one more character and try the rest again.
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

bool MatchesWildcards(std::string_view name, std::string_view pattern) {
    return MatchesUnits(NameUnits(name), NameUnits(pattern));
}

bool NameOrderBefore(std::string_view a, std::string_view b) {
    // Unit by unit, without making the units of either name: a sort asks this often.
    std::size_t atA = 0;
    std::size_t atB = 0;
    while (atA < a.size() && atB < b.size()) {
        const NameUnit unitA = NextNameUnit(a, atA);
        const NameUnit unitB = NextNameUnit(b, atB);
        if (unitA != unitB) {
            return unitA < unitB;
        }
    }
    if (atA < a.size() || atB < b.size()) {
        return atB < b.size();  // the name that ended first comes first
    }
    return a < b;
}

void SortByNameOrder(std::vector<std::string>& names) {
    std::vector<std::pair<std::vector<NameUnit>, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        keyed.emplace_back(NameUnits(name), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end());  // the units, then the bytes, as NameOrderBefore
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = std::move(keyed[i].second);
    }
}

bool MatchesSearchPattern(std::string_view name, std::string_view pattern) {
    if (MatchesWildcards(name, pattern)) {
        return true;
    }
    return pattern.ends_with(".*") && MatchesWildcards(name, pattern.substr(0, pattern.size() - 2));
}

}  // namespace tessaloom
