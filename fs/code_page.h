// Text as names hold it: UTF-8, decoded one character at a time, and the code pages the Windows
// rules screen names with: Windows-1252, or the ANSI code page the system runs with.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tessaloom {

// Which characters a name may hold: Windows-1252 (the Windows rules as tested anywhere); the
// file system's own encoding on Linux, UTF-8, which maps every character; or, on Windows, the
// system's ANSI code page (GetACP(): 1252 in Western Europe, 1251 for Cyrillic, 932 for
// Japanese...), which is Windows-1252 on other systems.
enum class CodePage { kWindows1252, kUtf8, kSystemAnsi };

// The Windows-1252 code that stands for a character without one.
inline constexpr int kQuestionMarkCode = 63;

// The characters that Windows-1252 places at the codes 128 to 159 (0 where the code is unused;
// Windows maps those five codes to the C1 control of the same number).
inline constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes the character that starts at `at` and moves `at` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included) is taken
// alone and gives no character. `at` must be below text.size().
std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& at);

// The character's code in Windows-1252, or 63 ("?") when it has none there (also for no
// character: a byte that is not UTF-8).
int Windows1252Code(std::optional<char32_t> character);

// The character's code in the system's ANSI code page: the byte's value, or for a double-byte
// code page lead byte * 256 + trail byte; 63 ("?") when it has no code there (no best-fit
// stand-in: "ä" has none in Windows-1251 although Windows would write it as "a"), also for no
// character. Elsewhere than on Windows as Windows1252Code.
int SystemAnsiCode(std::optional<char32_t> character);

// True when the system's ANSI code page is UTF-8 (Windows' "UTF-8 for worldwide language
// support"): names are then screened as UTF-8. False elsewhere than on Windows.
bool SystemAnsiIsUtf8();

// The number of characters (code points) of UTF-8 text; a byte that is not part of a valid
// sequence counts as one character.
std::size_t CharacterCount(std::string_view text);

}  // namespace tessaloom
