// Names screened with the ANSI code page the system runs with (GetACP()), which Wine takes from
// the locale it starts in (LC_ALL=ru_RU.UTF-8 gives Windows-1251): a character counts only when
// the code page has a code of its own for it, not a best-fit stand-in. ctest runs this program
// in a Western and in a Cyrillic locale, and says which code page it expects in
// TESSALOOM_EXPECTED_ANSI_CODE_PAGE. Built for Windows only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fs/name_rules.h"
#include "wine.h"

namespace tessaloom {
namespace {

using namespace tessaloom::testing;

struct NameCase {
    std::string name;
    std::optional<LeftOut> in1252;
    std::optional<LeftOut> in1251;
};

TEST(SystemCodePage, DecidesWhichNamesHaveBadCharacters) {
    const char* expected = std::getenv("TESSALOOM_EXPECTED_ANSI_CODE_PAGE");
    const UINT codePage = GetACP();
    if (expected != nullptr && std::to_string(codePage) != expected) {
        if (!WineVersion().empty()) {
            GTEST_SKIP() << "Wine " << WineVersion() << " runs with the ANSI code page " << codePage
                         << ", not " << expected << ": it did not take the code page from LC_ALL";
        }
        FAIL() << "the ANSI code page is " << codePage << ", not " << expected;
    }
    if (codePage != 1252 && codePage != 1251) {
        GTEST_SKIP() << "no expectations for the ANSI code page " << codePage;
    }
    constexpr auto kOutside = LeftOut::kOutsideCodePage;
    const std::vector<NameCase> cases = {
        {"plain take 01", std::nullopt, std::nullopt},
        {"Grüße", std::nullopt, kOutside},  // ü: 0xFC in 1252, none in 1251
        {"Жук", kOutside, std::nullopt},    // Cyrillic: 1251 only
        {"ä", std::nullopt, kOutside},      // 1251 would best-fit it to "a"
        {"€uro", kOutside, kOutside},       // 0x80 in 1252, 0x88 in 1251
        {"Њ", kOutside, kOutside},          // 0x8C in 1251
        {"…", kOutside, kOutside},          // 0x85 in both
        {"«ё»", kOutside, std::nullopt},    // ё: 1251 only
        {"日本", kOutside, kOutside},       // in neither
        {"a?b", LeftOut::kQuestionMark, LeftOut::kQuestionMark},
        {"tab\there", LeftOut::kControlCharacter, LeftOut::kControlCharacter},
        {"\xff", LeftOut::kInvalidUtf8, LeftOut::kInvalidUtf8},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LeftOut> want = codePage == 1252 ? c.in1252 : c.in1251;
        EXPECT_EQ(BadCharacterIn(c.name, CodePage::kSystemAnsi), want);
        EXPECT_EQ(HasBadCharacters(c.name), want.has_value());  // the system's rules by default
        // The fixed Windows-1252 table answers as before, whatever the system runs with.
        EXPECT_EQ(BadCharacterIn(c.name, CodePage::kWindows1252), c.in1252);
    }
}

}  // namespace
}  // namespace tessaloom
