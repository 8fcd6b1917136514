/*
 * Converts between UTF-16 and UTF-8 by hand, one code point at a time: each direction decodes its
 * input into a char32_t, puts U+FFFD in place of anything malformed, and passes the value to the
 * append helper for the other encoding.
 */
#include "win/utf.hpp"

#include <cstdint>

namespace win {
namespace {

// Encodes one code point in 1 to 4 bytes chosen by its range, so U+00E9 gives 0xC0|(0xE9>>6)=0xC3,
// then 0x80|0x29=0xA9; both callers pass only values up to 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Above U+FFFF the value is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
// 0xD800+0x3D=0xD83D and 0xDC00+0x200=0xDE00.
void append_utf16(std::wstring& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
}

constexpr char32_t replacement = 0xFFFD;

bool is_high(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Written out instead of WideCharToMultiByte: that call either fails on an
// unpaired surrogate (WC_ERR_INVALID_CHARS) or, depending on the Windows
// version, drops or replaces it; the result here must not depend on that.
std::string to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // Only a high unit directly followed by a low one forms a pair: D83D DE00 gives
        // 0x10000+(0x3D<<10)+0x200=0x1F600, and the loop then skips the low unit.
        if (is_high(c) && i + 1 < text.size() && is_low(text[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (is_high(c) || is_low(c)) {
            append_utf8(out, replacement);
        } else {
            append_utf8(out, char32_t(c));
        }
    }
    return out;
}

std::wstring to_utf16(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t b = byte(i);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b < 0x80) {
            len = 1, cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            append_utf16(out, replacement);
            ++i;
            continue;
        }
        std::size_t n = 1;
        for (; n < len && i + n < text.size() && (byte(i + n) & 0xC0) == 0x80; ++n) {
            cp = (cp << 6) | (byte(i + n) & 0x3F);
        }
        // Rejects truncated sequences, overlong forms (C0 80 decodes to 0, below the minimum
        // 0x80), values past U+10FFFF and encoded surrogates; advancing by n keeps the byte that
        // cut a sequence short, so E2 82 41 yields U+FFFD then 'A'.
        if (n < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            append_utf16(out, replacement);
            i += n;
            continue;
        }
        append_utf16(out, cp);
        i += len;
    }
    return out;
}

}  // namespace win
