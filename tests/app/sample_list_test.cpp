// Tests of the stored sample list's scrambling: the Windows-1252 codes it works on, the
// unscrambling rule with its wrap by 255, the inverse that writes the list, and texts far longer
// than a 16-bit counter could walk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/sample_list.h"
#include "app/settings.h"

namespace tessaloom {
namespace {

// Builds a QString with one UTF-16 unit per code, so each code must fit in 16 bits.
QString FromCodes(const std::vector<int>& codes) {
    QString text;
    for (int code : codes) {
        text.append(QChar(static_cast<char16_t>(code)));
    }
    return text;
}

// The reverse of FromCodes: lists each UTF-16 unit's value, so expectations compare numbers
// instead of text.
std::vector<int> Units(const QString& text) {
    std::vector<int> units;
    for (QChar character : text) {
        units.push_back(character.unicode());
    }
    return units;
}

// ---------------------------------------------------------------------------------------------
// The code page

struct CodeCase {
    const char* name;
    char16_t character;
    int code;
};

// Prints only the case name, so failure messages and parameter descriptions stay short.
void PrintTo(const CodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DescrambleTextCodes : public ::testing::TestWithParam<CodeCase> {};

// Covers ASCII, the 128–159 block where the code page places other characters, the Latin-1 range
// from 160, and characters outside the code page, which give 63.
TEST_P(DescrambleTextCodes, GivesTheWindows1252Code) {
    EXPECT_EQ(Windows1252Code(QChar(GetParam().character)), GetParam().code);
}

// U+0081 keeps code 129 because the code page leaves that slot unused, while U+0080 gives 63
// because 128 belongs to the euro sign.
INSTANTIATE_TEST_SUITE_P(
    Characters, DescrambleTextCodes,
    ::testing::Values(
        CodeCase{"Nul", u'\0', 0}, CodeCase{"LetterA", u'a', 97}, CodeCase{"Delete", u'\x7f', 127},
        CodeCase{"Euro", u'\u20ac', 128}, CodeCase{"UnusedCode81", u'\u0081', 129},
        CodeCase{"EmDash", u'\u2014', 151}, CodeCase{"YWithDiaeresis", u'\u0178', 159},
        CodeCase{"NoBreakSpace", u'\u00a0', 160}, CodeCase{"EWithAcute", u'\u00e9', 233},
        CodeCase{"SmallYWithDiaeresis", u'\u00ff', 255}, CodeCase{"AMacronOutside", u'\u0100', 63},
        CodeCase{"C1ControlTakenByEuro", u'\u0080', 63}, CodeCase{"CjkOutside", u'\u4e2d', 63}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

// FromWindows1252 and Windows1252Code are inverses over all 256 codes, so each code has exactly
// one character.
TEST(DescrambleTextCodePage, EveryCodeComesBackFromItsCharacter) {
    for (int code = 0; code <= 255; ++code) {
        EXPECT_EQ(Windows1252Code(FromWindows1252(code)), code) << "code " << code;
    }
    EXPECT_EQ(FromWindows1252(128), QChar(u'\u20ac'));
    EXPECT_EQ(FromWindows1252(233), QChar(u'\u00e9'));
}

// ---------------------------------------------------------------------------------------------
// Unscrambling

struct DescrambleCase {
    const char* name;
    std::vector<int> stored;  // character codes (Unicode)
    std::vector<int> key;
    std::vector<int> plain;
};

void PrintTo(const DescrambleCase& c, std::ostream* out) {
    *out << c.name;
}

class DescrambleTextTable : public ::testing::TestWithParam<DescrambleCase> {};

// Subtracts each key code from the stored code, using the key cyclically, and adds 255 when the
// difference is zero or below. The result is then read as a code page code: 226 − 98 gives 128,
// the euro sign.
TEST_P(DescrambleTextTable, SubtractsTheKeyCyclicallyAndWrapsBy255) {
    const DescrambleCase& c = GetParam();
    EXPECT_EQ(Units(DescrambleText(FromCodes(c.stored), FromCodes(c.key))), c.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DescrambleTextTable,
    ::testing::Values(
        // 50 − 60 = −10, plus 255.
        DescrambleCase{"KeyCodeAboveStoredWraps", {50}, {60}, {245}},
        DescrambleCase{"EqualCodesGive255", {98}, {98}, {255}},
        DescrambleCase{"DifferenceOfOneStays", {99}, {98}, {1}},
        // "£" (163) with "b" (98) is "A".
        DescrambleCase{
            "LetterUnderBrindlex", {163}, {'b', 'r', 'i', 'n', 'd', 'l', 'e', 'x'}, {65}},
        // Character 3 of a two-letter key is unscrambled with key character 1 again.
        DescrambleCase{"KeyUsedCyclically", {99, 99, 99, 99, 99}, {97, 98}, {2, 1, 2, 1, 2}},
        // 226 − 98 = 128, the euro sign's code.
        DescrambleCase{"ResultInTheHighCodes", {226}, {98}, {0x20AC}},
        // The stored euro sign counts as 128: 128 − 98 = 30.
        DescrambleCase{"StoredHighCode", {0x20AC}, {98}, {30}},
        // A stored character outside the code page counts as "?" (63): 63 − 98 + 255 = 220.
        DescrambleCase{"StoredCharacterOutsideCodePage", {0x0100}, {98}, {220}},
        DescrambleCase{"EmptyText", {}, {98, 114}, {}}),
    [](const ::testing::TestParamInfo<DescrambleCase>& info) {
        return std::string(info.param.name);
    });

// Codes 1 to 255 must scramble to codes in 1..255 and come back exactly. Code 0 is left out
// because unscrambling never yields 0: a difference of 0 becomes 255.
TEST(DescrambleText, UndoesScrambleTextForEveryCode) {
    QString plain;
    for (int code = 1; code <= 255; ++code) {
        plain.append(FromWindows1252(code));
    }
    for (const char* key : {"brindlex", "b", "\xfe", "~~~"}) {
        const QString keyText = QString::fromLatin1(key);
        const QString stored = ScrambleText(plain, keyText);
        ASSERT_EQ(stored.size(), plain.size());
        EXPECT_NE(stored, plain) << key;
        for (QChar character : stored) {
            const int code = Windows1252Code(character);
            EXPECT_GE(code, 1) << key;
            EXPECT_LE(code, 255) << key;
        }
        EXPECT_EQ(DescrambleText(stored, keyText), plain) << key;
    }
}

TEST(DescrambleText, ScrambleTextAddsTheKeyAndWrapsBy255) {
    // 65 + 98 = 163; 200 + 98 = 298, less 255 = 43; 157 + 98 = 255 stays.
    EXPECT_EQ(Units(ScrambleText(FromCodes({65, 200, 0x009D}), QStringLiteral("b"))),
              (std::vector<int>{163, 43, 255}));
}

// The lengths around the end of a signed 16-bit counter and well past it.
class DescrambleTextLength : public ::testing::TestWithParam<int> {};

// Lengths just below, at and past 32767 check that the whole text is handled. The callback passed
// as the third argument must run once for each character.
TEST_P(DescrambleTextLength, HandlesTheWholeTextAndLetsEventsRunOncePerCharacter) {
    const int length = GetParam();
    QString plain;
    const QString pieces = QStringLiteral("/home/user/Samples/sample1.wav|");
    for (int i = 0; i < length; ++i) {
        plain.append(pieces.at(i % pieces.size()));
    }
    // The same key the application stores the sample list with.
    const QString key = QString::fromLatin1(kSampleListKey);
    const QString stored = ScrambleText(plain, key);
    int eventPasses = 0;
    const QString result = DescrambleText(stored, key, [&] { ++eventPasses; });
    EXPECT_EQ(result.size(), length);
    // Comparing inside EXPECT_TRUE keeps a failure message from printing both long texts.
    EXPECT_TRUE(result == plain);
    EXPECT_EQ(eventPasses, length);
}

// Length 0 checks that an empty text never calls the callback.
INSTANTIATE_TEST_SUITE_P(Lengths, DescrambleTextLength,
                         ::testing::Values(0, 1, 9, 32766, 32767, 32768, 40000, 65536));

}  // namespace
}  // namespace tessaloom

// ---------------------------------------------------------------------------------------------
// The list stored on a first start

namespace tessaloom {
namespace {

struct FirstStartCase {
    const char* name;
    bool samplesThere;
    std::optional<QString> storedBefore;  // nullopt: the key is absent
    bool expectStored;
};

void PrintTo(const FirstStartCase& c, std::ostream* out) {
    *out << c.name;
}

class StoreSampleListIfAbsentTest : public ::testing::TestWithParam<FirstStartCase> {};

// Each case runs in its own process (ctest runs the tests one by one), so the store's location is
// set before the store is first used.
TEST_P(StoreSampleListIfAbsentTest, StoresTheShippedSamplesOnlyWhenNoListIsStored) {
    const FirstStartCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Points the store into this case's temporary folder, so each case starts with no stored list.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    const QString program = home.path() + QStringLiteral("/program");
    if (c.samplesThere) {
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("/Samples")));
        // The sample files only need to exist, so four bytes each are enough.
        for (const char* name : kShippedSamples) {
            QFile file(program + QLatin1Char('/') + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
    }
    // An empty QString is saved as a value, so EmptyListStored checks that an existing empty list
    // also stops the store.
    if (c.storedBefore) {
        SaveSetting(QStringLiteral("Snapshot"), *c.storedBefore);
    }

    // The return value says whether the list was stored.
    EXPECT_EQ(StoreSampleListIfAbsent(program), c.expectStored);

    // The stored value is the scrambled list: the two sample paths, each starting with the program
    // folder, joined by '|'.
    if (c.expectStored) {
        ASSERT_TRUE(HasSetting(QStringLiteral("Snapshot")));
        const QString plain = DescrambleText(GetSetting(QStringLiteral("Snapshot")),
                                             QString::fromLatin1(kSampleListKey));
        EXPECT_EQ(plain.toStdString(), (program + QStringLiteral("/Samples/sample1.wav|") +
                                        program + QStringLiteral("/Samples/sample2.wav"))
                                           .toStdString());
    } else if (c.storedBefore) {
        EXPECT_EQ(GetSetting(QStringLiteral("Snapshot")).toStdString(),
                  c.storedBefore->toStdString());
    } else {
        // With the samples missing, nothing is stored and no key is created.
        EXPECT_FALSE(HasSetting(QStringLiteral("Snapshot")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstStart, StoreSampleListIfAbsentTest,
    ::testing::Values(FirstStartCase{"KeyAbsent", true, std::nullopt, true},
                      FirstStartCase{"ListAlreadyStored", true, QStringLiteral("xyz"), false},
                      FirstStartCase{"EmptyListStored", true, QString(), false},
                      FirstStartCase{"SamplesMissing", false, std::nullopt, false}),
    [](const ::testing::TestParamInfo<FirstStartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaloom
