// Name patterns and name order as folder listings use them on Windows: "*" and "?" wildcards
// and names compared without regard to case. Plain text functions; no file system access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// Matches a whole name against a pattern in which '*' stands for any run of characters (also
// none) and '?' for exactly one character (a whole UTF-8 sequence). Every other character stands
// for itself, without regard to case ("*.wav" matches "TAKE.WAV"), as names match on Windows.
bool MatchesWildcards(std::string_view name, std::string_view pattern);

// The directory search's matching: as MatchesWildcards, and a pattern ending in ".*" also
// matches the names that its part before ".*" matches, so that "*.*" takes names without a dot.
bool MatchesSearchPattern(std::string_view name, std::string_view pattern);

// Name order, as folder listings come on Windows: names compared character by character without
// regard to case; names that differ only in case in the order of their bytes.
bool NameOrderBefore(std::string_view a, std::string_view b);

// Sorts `names` into name order (NameOrderBefore), each name decoded once.
void SortByNameOrder(std::vector<std::string>& names);

}  // namespace tessaloom
