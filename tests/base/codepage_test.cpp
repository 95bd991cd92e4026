/*
 * Exercises the conversions between UTF-8, wide and ANSI strings, and the repair of broken UTF-8.
 * The directions treat faults differently: decoding UTF-8 rejects the whole text and gives an
 * empty string, encoding puts U+FFFD in place of each bad element, and ToValidUtf8 replaces only
 * the bad parts. Wide strings hold one code point per element, whatever the function names say, so
 * the tests need a wchar_t of 32 bits.
 */
#include "support/CodePage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Makes bytes visible in failure messages: "\xC3\xA9" becomes "C3 A9 ". The loop variable is
// unsigned because a negative char would print as eight digits and not fit the buffer of two
// digits, a blank and the 0.
std::string Hex(const std::string& s) {
    std::string out;
    char buffer[4];
    for (unsigned char c : s) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    return out;
}

TEST(CodePage, Utf8ToWide) {
    // The accepted cases sit at the edges of the valid ranges, such as U+D7FF and U+E000 on either
    // side of the surrogates and U+10FFFF at the top. An empty result stands for both rejection
    // and empty input, so the table can't tell these apart.
    const struct {
        std::string utf8;
        std::wstring wide;  // empty: rejected
    } cases[] = {
        {"plain", L"plain"},
        {"\xC3\xA9", L"\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9D\x84\x9E", std::wstring(1, static_cast<wchar_t>(0x1D11E))},  // one element, not a surrogate pair
        {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
        {"\xEF\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0xFFFF))},
        {"\xED\x9F\xBF", std::wstring(1, static_cast<wchar_t>(0xD7FF))},
        {"\xEE\x80\x80", std::wstring(1, static_cast<wchar_t>(0xE000))},
        {"\xC2\x80", std::wstring(1, static_cast<wchar_t>(0x80))},
        {"a\xE6\x97\xA5\xE6\x9C\xAC", L"a\u65E5\u672C"},
        {"", L""},
        {"\xFF", L""},                  // lone 0xFF
        {"ok\xFF", L""},                // valid text before the fault does not survive
        {"\x80", L""},                  // stray continuation byte
        {"\xC0\xAF", L""},              // overlong "/"
        {"\xC1\xBF", L""},              // overlong
        {"\xE0\x80\xAF", L""},          // overlong 3-byte form
        {"\xF0\x80\x80\xAF", L""},      // overlong 4-byte form
        {"\xED\xA0\x80", L""},          // encoded surrogate U+D800
        {"\xED\xBF\xBF", L""},          // encoded surrogate U+DFFF
        {"\xF4\x90\x80\x80", L""},      // U+110000
        {"\xF5\x80\x80\x80", L""},
        {"\xE2\x82", L""},              // truncated at the end
        {"\xE2\x82z", L""},             // truncated inside
        {"\xC3", L""},
        {"\xF0\x9D\x84", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide) << Hex(c.utf8);
        // The pointer form stops at the first 0; no case contains one, so both forms must agree.
        EXPECT_EQ(Utf8ToUtf16(c.utf8.c_str()), c.wide) << Hex(c.utf8);
        // ANSI is UTF-8 here, reached through the wide form.
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.wide.empty() ? std::string() : c.utf8) << Hex(c.utf8);
    }
}

TEST(CodePage, WideToUtf8) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"plain", "plain"},
        {L"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {std::wstring(1, static_cast<wchar_t>(0x7F)), "\x7F"},
        {std::wstring(1, static_cast<wchar_t>(0x7FF)), "\xDF\xBF"},
        {std::wstring(1, static_cast<wchar_t>(0x800)), "\xE0\xA0\x80"},
        {std::wstring(1, static_cast<wchar_t>(0x10000)), "\xF0\x90\x80\x80"},
        {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        // What cannot be represented becomes U+FFFD.
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {std::wstring(1, static_cast<wchar_t>(0xDFFF)), "\xEF\xBF\xBD"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
        {std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD"},
        {std::wstring{L'a', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'b'}, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8) << Hex(c.utf8);
        EXPECT_EQ(Utf16ToUtf8(c.wide.c_str()), c.utf8) << Hex(c.utf8);
        EXPECT_EQ(Utf16ToAnsi(c.wide), c.utf8) << Hex(c.utf8);
    }
}

TEST(CodePage, CountsAndNullPointers) {
    EXPECT_EQ(Utf8ToUtf16("abc", 0), L"");
    EXPECT_EQ(Utf8ToUtf16("abc", 2), L"ab");
    // An explicit count carries the text past an embedded 0.
    EXPECT_EQ(Utf8ToUtf16("a\0b", 3), std::wstring(L"a\0b", 3));
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9", 1), L"");  // the count cuts the sequence
    EXPECT_EQ(Utf16ToUtf8(L"abc", 0), "");
    EXPECT_EQ(Utf16ToUtf8(L"a\0b", 3), std::string("a\0b", 3));
    EXPECT_EQ(Utf8ToAnsi("abc", 0), "");
    EXPECT_EQ(Utf16ToAnsi(L"abc", 1), "a");
    EXPECT_EQ(Utf8ToUtf16(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(Utf16ToUtf8(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(Utf8ToUtf16(nullptr, 5), L"");
}

TEST(CodePage, EveryCodePointRoundTrips) {
    std::wstring all;
    // Covers 1112064 code points, all but the 2048 surrogates, which would come back as U+FFFD.
    // The string starts with U+0000, so only the forms that know the length can convert it.
    for (wchar_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) all.push_back(cp);
    }
    const std::string utf8 = Utf16ToUtf8(all);
    EXPECT_EQ(Utf8ToUtf16(utf8), all);
    EXPECT_EQ(Utf8ToAnsi(utf8), utf8);
}

TEST(CodePage, ToValidUtf8ReplacesEachIllFormedPart) {
    // A sequence cut short is one part and gets one mark: E2 82 is a valid beginning. In E0 80 AF
    // the 80 may not follow E0, so E0 is a part by itself and the two stray bytes after it are one
    // each, three marks in all. The literal before "b" is split because b would be read as a
    // further hex digit.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {"a\xC0\xAF" "b", "a\uFFFD\uFFFDb"},              // overlong "/"
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},          // overlong three-byte "/"
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},          // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", "\uFFFD"},                          // cut at the end
        {"\xE2\x82x", "\uFFFDx"},                        // cut before an ASCII byte
        {"\x80\xBF", "\uFFFD\uFFFD"},                     // stray continuation bytes
        {"\xFF", "\uFFFD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // Comparing the hex forms makes a failure show the bytes of both sides.
    for (const auto& c : cases) EXPECT_EQ(Hex(ToValidUtf8(c.text)), Hex(c.expected)) << Hex(c.text);
}

}  // namespace

