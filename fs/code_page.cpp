/*
 * Decodes UTF-8 one code point at a time and maps each code point to a code in Windows-1252 or in
 * the system's ANSI code page, which is how names are screened against those code pages.
 * DecodeNext moves the caller's index forward. The code functions take its optional result as it
 * is, and an absent character maps to 63. CharacterCount runs DecodeNext over a whole string. On
 * Windows the ANSI mapping is asked of the system, and elsewhere it falls back to Windows-1252.
 */
#include "fs/code_page.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaloom {

std::optional<char32_t> DecodeNext(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // For these leads the second byte's range is narrowed: after E0 it must be A0 or higher,
        // which refuses overlong forms, and after ED it must be 9F or lower, which refuses
        // surrogates such as ED A0 80.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or higher to refuse overlong four-byte forms, and F4 stops at 8F so nothing
        // past U+10FFFF decodes.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // Leads C0, C1, F5 to FF and stray continuation bytes leave length 0, and a sequence cut off
    // by the end of the text is refused too. Only one byte is skipped, so decoding resumes at the
    // next byte.
    if (length == 0 || at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        ++at;
        return std::nullopt;
    }
    // Keeps the lead's payload bits, for example C3 A4 gives (0x03 << 6) | 0x24 = 0xE4.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    at += length;
    return value;
}

int Windows1252Code(std::optional<char32_t> character) {
    if (!character) {
        return kQuestionMarkCode;
    }
    const char32_t c = *character;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return kQuestionMarkCode;
}

char32_t Windows1252Character(int code) {
    if (code >= 0x80 && code <= 0x9F) {
        return kWindows1252High[static_cast<std::size_t>(code - 0x80)];
    }
    return static_cast<char32_t>(code);
}

int SystemAnsiCode(std::optional<char32_t> character) {
#ifdef _WIN32
    if (!character) {
        return kQuestionMarkCode;
    }
    const char32_t c = *character;
    if (c < 0x80) {
        return static_cast<int>(c);  // every ANSI code page keeps ASCII
    }
    wchar_t wide[2];
    int units = 1;
    // Code points above U+FFFF become a UTF-16 pair, for example U+1F600 gives D83D DE00.
    if (c >= 0x10000) {
        wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        units = 2;
    } else {
        wide[0] = static_cast<wchar_t>(c);
    }
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                          sizeof bytes, nullptr, &usedDefault);
    // With best fit turned off, a character the code page lacks sets usedDefault instead of being
    // replaced by a similar letter.
    if (count <= 0 || usedDefault) {
        return kQuestionMarkCode;
    }
    const auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(bytes[i])); };
    if (count == 1) {
        return byte(0);
    }
    return count == 2 ? byte(0) * 256 + byte(1) : kQuestionMarkCode;
#else
    return Windows1252Code(character);
#endif
}

bool SystemAnsiIsUtf8() {
#ifdef _WIN32
    return GetACP() == CP_UTF8;
#else
    return false;
#endif
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    // Each DecodeNext call moves at forward by at least one byte, so the loop ends and every call
    // counts one character.
    for (std::size_t at = 0; at < text.size(); ++count) {
        DecodeNext(text, at);
    }
    return count;
}

}  // namespace tessaloom
