/*
 * Checks win::to_utf8 and win::to_utf16 against tables of expected encodings. Valid text converts
 * both ways, and each unpaired surrogate or malformed UTF-8 sequence becomes a single replacement
 * character instead of causing a failure.
 */
#include "win/utf.hpp"

#include <gtest/gtest.h>

namespace {

// One conversion case: a label that is printed on failure, the UTF-16 input and the UTF-8 output
// expected from it.
struct Utf8Case {
    const char* name;
    std::wstring utf16;
    std::string utf8;
};

TEST(Utf, ToUtf8) {
    const Utf8Case cases[] = {
        {"ascii", L"Adobe After Effects 2024", "Adobe After Effects 2024"},
        {"accented", L"Extens\u00e3o", "Extens\xc3\xa3o"},
        {"surrogate pair", L"\xD83D\xDE80", "\xF0\x9F\x9A\x80"},
        {"lone high", std::wstring(L"a\xD800z"), "a\xEF\xBF\xBDz"},
        {"lone low", std::wstring(L"\xDC00"), "\xEF\xBF\xBD"},
        {"high at end", std::wstring(L"x\xDBFF"), "x\xEF\xBF\xBD"},
        {"two highs then low", std::wstring(L"\xD800\xD800\xDC00"), "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"empty", L"", ""},
    };
    // The case name is streamed into the assertion, so a failure names its row instead of only
    // showing the bytes.
    for (const auto& c : cases) EXPECT_EQ(win::to_utf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf, ToUtf16RoundTripsAndReplacesInvalid) {
    EXPECT_EQ(win::to_utf16("Extens\xc3\xa3o \xE2\x9C\x93 \xF0\x9F\x9A\x80"), L"Extens\u00e3o \u2713 \xD83D\xDE80");
    EXPECT_EQ(win::to_utf16("a\xFFz"), L"a\xFFFDz");
    EXPECT_EQ(win::to_utf16("\xC3"), L"\xFFFD");          // truncated sequence
    EXPECT_EQ(win::to_utf16("\xC0\xAF"), L"\xFFFD");      // overlong
    EXPECT_EQ(win::to_utf16("\xED\xA0\x80"), L"\xFFFD");  // encoded surrogate
}

}  // namespace
