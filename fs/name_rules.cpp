/*
 * Screens folder names for the walk. Length is counted against the limits in bytes or in
 * characters, then each character is checked against a code page. Under UTF-8 rules the decoded
 * character is tested directly; under the other pages it is first mapped to a single-byte code.
 * LeftOutText supplies the message for each reason.
 */
#include "fs/name_rules.h"

#include "fs/code_page.h"

namespace tessaloom {

// A system ANSI page that is itself UTF-8 is checked with the UTF-8 rules.
std::optional<LeftOut> BadCharacterIn(std::string_view name, CodePage codePage) {
    if (codePage == CodePage::kSystemAnsi && SystemAnsiIsUtf8()) {
        codePage = CodePage::kUtf8;
    }
    std::size_t at = 0;
    while (at < name.size()) {
        // DecodeNext must move `at` forward, or the loop never ends; an empty result marks bytes
        // that do not decode.
        const std::optional<char32_t> character = DecodeNext(name, at);
        if (codePage == CodePage::kUtf8) {
            if (!character) {
                return LeftOut::kInvalidUtf8;
            }
            const char32_t c = *character;
            // Refuses C0 controls, DEL and the C1 range 0x7F–0x9F; for example U+0085 gives
            // kControlCharacter.
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                return LeftOut::kControlCharacter;
            }
            if (c == U'?') {
                return LeftOut::kQuestionMark;
            }
            continue;
        }
        // `character` may be empty here, and the mapping functions receive it as it is.
        const int code = codePage == CodePage::kSystemAnsi ? SystemAnsiCode(character)
                                                           : Windows1252Code(character);
        if (code < 32 || code == 127) {
            return LeftOut::kControlCharacter;
        }
        // Codes 128 to 159 are refused as lying outside the code page.
        if (code >= 128 && code <= 159) {
            return LeftOut::kOutsideCodePage;
        }
        // This code is sorted by the decoded character: undecodable bytes give kInvalidUtf8, a
        // real '?' gives kQuestionMark, and any other character gives kOutsideCodePage.
        if (code == kQuestionMarkCode) {
            if (!character) {
                return LeftOut::kInvalidUtf8;
            }
            return *character == U'?' ? LeftOut::kQuestionMark : LeftOut::kOutsideCodePage;
        }
    }
    return std::nullopt;
}

// Any exception from the screen counts as a bad name.
bool HasBadCharacters(std::string_view name, CodePage codePage) {
    try {
        return BadCharacterIn(name, codePage).has_value();
    } catch (...) {
        return true;
    }
}

std::optional<LeftOut> FolderNameProblem(std::string_view name, const NameRules& rules) {
    // Length is tested first, so an overlong name is reported as kNameTooLong even when it also
    // holds bad characters.
    if (LengthUnder(rules.limits, name) > rules.limits.longestName) {
        return LeftOut::kNameTooLong;
    }
    return BadCharacterIn(name, rules.codePage);
}

bool IsWalkableFolderName(std::string_view name, const NameRules& rules) {
    // Also refuses any '?' and the "." and ".." entries.
    return !FolderNameProblem(name, rules) && name.find('?') == std::string_view::npos &&
           name != "." && name != "..";
}

std::size_t LengthUnder(const PathLimits& limits, std::string_view text) {
    // With countBytes set, a two-byte UTF-8 character counts 2; otherwise CharacterCount decides
    // the length.
    return limits.countBytes ? text.size() : CharacterCount(text);
}

std::string_view LeftOutText(LeftOut reason) {
    switch (reason) {
        case LeftOut::kControlCharacter:
            return "a control character in the folder's name";
        case LeftOut::kInvalidUtf8:
            return "the folder's name is not valid UTF-8";
        case LeftOut::kOutsideCodePage:
            return "a character of the folder's name has no code in the code page";
        case LeftOut::kQuestionMark:
            return "a '?' in the folder's name";
        case LeftOut::kNameTooLong:
            return "the folder's name is too long";
        case LeftOut::kPathTooLong:
            return "the folder's path is too long to walk below it";
        case LeftOut::kCannotList:
            return "the folder cannot be listed";
        case LeftOut::kLinkLoop:
            return "a link to a folder walked already (a link loop)";
        case LeftOut::kUnreadableFile:
            return "the file cannot be opened for reading";
        case LeftOut::kNotAFile:
            return "not a regular file (a FIFO, socket, device or broken link)";
        case LeftOut::kTildeName:
            return "the name starts with '~' (a temporary file)";
        case LeftOut::kHiddenFile:
            return "a hidden file (its name starts with a dot)";
    }
    // Reached only for a value outside the listed reasons.
    return "left out";
}

}  // namespace tessaloom
