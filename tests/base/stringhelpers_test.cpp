/*
 * Checks the string helpers against fixed inputs, mostly as tables whose rows give an input, its
 * arguments and the exact result. The helpers that edit in place get a fresh copy of the row's
 * text, so rows do not depend on each other. Many inputs sit on boundaries: bytes inside a
 * multi-byte character, empty texts, empty sets, and removals that create new matches.
 */
#include "support/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringHelpers, Utf8Substr) {
    const std::string ae = "a\xC3\xA9";  // a, then the two bytes of e-acute
    // Byte offsets: x is 0, a three-byte character fills 1 to 3, y is 4, a four-byte character
    // fills 5 to 8, z is 9.
    const std::string mixed = "x\xE2\x82\xACy\xF0\x9D\x84\x9Ez";
    // A start inside a character moves forward, an end inside one moves back, and both arguments
    // are updated. For mixed with 2 and 4, the start goes from 2 to 4, the end from 6 to 5,
    // leaving "y" with count 1.
    const struct {
        std::string text;
        size_t start;
        size_t count;
        std::string expected;
        size_t newStart;
        size_t newCount;
    } cases[] = {
        {ae, 2, 1, "", 3, 0},
        {ae, 0, 2, "a", 0, 1},
        {ae, 0, 3, ae, 0, 3},
        {ae, 1, 2, "\xC3\xA9", 1, 2},
        {ae, 1, 1, "", 1, 0},
        {ae, 0, 99, ae, 0, 3},
        {ae, 0, std::string::npos, ae, 0, 3},
        {ae, 2, std::string::npos, "", 3, 0},
        {ae, 3, 1, "", 3, 0},
        {ae, 7, 1, "", 3, 0},  // a start past the end gives the empty text
        {mixed, 2, 4, "y", 4, 1},
        {mixed, 1, 5, "\xE2\x82\xAC" "y", 1, 4},
        {mixed, 5, 4, "\xF0\x9D\x84\x9E", 5, 4},
        {mixed, 5, 3, "", 5, 0},
        {mixed, 5, 5, "\xF0\x9D\x84\x9E" "z", 5, 5},
        {"", 0, 5, "", 0, 0},
    };
    for (const auto& c : cases) {
        size_t start = c.start;
        size_t count = c.count;
        EXPECT_EQ(Utf8Substr(c.text, start, count), c.expected) << c.text << " " << c.start << "," << c.count;
        EXPECT_EQ(start, c.newStart) << c.text << " " << c.start << "," << c.count;
        EXPECT_EQ(count, c.newCount) << c.text << " " << c.start << "," << c.count;
        // The by-value form gives the same text and leaves its arguments alone.
        const size_t fixedStart = c.start;
        // Const arguments cannot bind to non-const references, so this call selects the by-value
        // form.
        const size_t fixedCount = c.count;
        EXPECT_EQ(Utf8Substr(c.text, fixedStart, fixedCount), c.expected);
    }
    EXPECT_EQ(Utf8Substr(ae, 0, 2), "a");
}

TEST(StringHelpers, ToLowerTouchesAsciiLettersOnly) {
    // The bytes C3 89 are an upper-case accented letter and must stay as they are. '@' and '[' are
    // the direct ASCII neighbours of A and Z, so a range that is one too wide shows up here.
    std::string s = "MiXeD 123 \xC3\x89T\xC3\x89 [Z@]";
    ToLower(s);
    EXPECT_EQ(s, "mixed 123 \xC3\x89t\xC3\x89 [z@]");
}

TEST(StringHelpers, Trim) {
    enum Op { kTrim, kLeft, kRight, kWhitespace };
    // The set is a group of single characters, not a sequence: "+-" strips "-+a+-" down to "a". An
    // empty or null set strips nothing; the whitespace rows do not use theirs.
    const struct {
        Op op;
        std::string text;
        const char* set;
        std::string expected;
    } cases[] = {
        {kTrim, "xxabcxx", "x", "abc"},
        {kTrim, "  a b  ", " ", "a b"},
        {kTrim, "-+a+-", "+-", "a"},
        {kTrim, "aaa", "a", ""},
        {kTrim, "", " ", ""},
        {kTrim, "abc", "", "abc"},
        {kTrim, "abc", nullptr, "abc"},
        {kLeft, "   ", " ", ""},
        {kLeft, "  a  ", " ", "a  "},
        {kLeft, "abc", "x", "abc"},
        {kRight, "   ", " ", ""},
        {kRight, "  a  ", " ", "  a"},
        {kRight, "a\r\n", "\r\n", "a"},
        {kWhitespace, "\t\r\n value \r\n", nullptr, "value"},
        {kWhitespace, " \t\r\n", nullptr, ""},
        {kWhitespace, "a\tb", nullptr, "a\tb"},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        switch (c.op) {
            case kTrim: Trim(s, c.set); break;
            case kLeft: TrimLeft(s, c.set); break;
            case kRight: TrimRight(s, c.set); break;
            case kWhitespace: TrimWhitespace(s); break;
        }
        EXPECT_EQ(s, c.expected) << "op " << c.op << " on '" << c.text << "'";
    }
}

TEST(StringHelpers, EraseAll) {
    // The leftmost match goes first. In "ababaa" that leaves "baa"; removing the "aba" at offset 2
    // instead would leave another "aba" and end empty.
    const struct {
        std::string text;
        std::string what;
        std::string expected;
    } cases[] = {
        {"aabb", "ab", ""},          // the removal creates a new occurrence
        {"xaaabbby", "ab", "xy"},
        {"abab", "ab", ""},
        {"a-b-c", "-", "abc"},
        {"hello", "xyz", "hello"},
        {"hello", "", "hello"},       // nothing to remove
        {"", "a", ""},
        {"aaa", "aa", "a"},
        {"abcabcab", "abc", "ab"},
        {"ababaa", "aba", "baa"},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        EraseAll(s, c.what);
        EXPECT_EQ(s, c.expected) << c.text << " - " << c.what;
    }
}

TEST(StringHelpers, Split) {
    using V = std::vector<std::string>;
    const struct {
        std::string text;
        const char* delimiters;
        bool keepEmpty;
        V expected;
    } cases[] = {
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,,b", ",", false, {"a", "b"}},
        {"a,", ",", true, {"a", ""}},
        {"a,", ",", false, {"a"}},
        {",a", ",", true, {"", "a"}},
        {"", ",", true, {""}},
        {"", ",", false, {}},
        {",,", ",", true, {"", "", ""}},
        {",,", ",", false, {}},
        {"a b;c", " ;", false, {"a", "b", "c"}},
        {"a b;;c", " ;", true, {"a", "b", "", "c"}},
        {"abc", "", true, {"abc"}},
    };
    for (const auto& c : cases) {
        // The old element must be gone afterwards: Split replaces the contents and does not
        // append.
        V fields = {"stale"};
        Split(c.text, fields, c.delimiters, c.keepEmpty);
        EXPECT_EQ(fields, c.expected) << "'" << c.text << "' keepEmpty " << c.keepEmpty;
    }
}

TEST(StringHelpers, UIntToString) {
    EXPECT_EQ(UIntToString(0), "0");
    EXPECT_EQ(UIntToString(807), "807");
    // The largest 32-bit unsigned value, which a signed conversion would print as -1.
    EXPECT_EQ(UIntToString(4294967295u), "4294967295");
}

TEST(StringHelpers, EscapedExcerpt) {
    // Backslashes are doubled so that a literal one cannot be mistaken for an escape. The limit
    // counts input bytes: ten bytes with limit 4 leave 6 to report. The split literals keep the
    // hex escape from swallowing the "e" of "evil".
    const struct {
        std::string bytes;
        size_t limit;
        std::string expected;
    } cases[] = {
        {"plain text 123", 80, "plain text 123"},
        {"bell\a\x1B[2J\r\n", 80, "bell\\x07\\x1B[2J\\x0D\\x0A"},
        {"\xE2\x80\xAE" "evil", 80, "\\xE2\\x80\\xAEevil"},  // right-to-left override
        {"back\\slash", 80, "back\\\\slash"},
        {std::string("nul\0", 4), 80, "nul\\x00"},
        {"abcdefghij", 4, "abcd... (6 more bytes)"},
        {"", 80, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapedExcerpt(c.bytes, c.limit), c.expected) << c.bytes;
}

}  // namespace

