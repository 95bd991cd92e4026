/*
 * Tests the string class through its visible results: text, length, reported capacity, token
 * position and return codes. Most tests run a table of cases through one operation, with special
 * positions, lengths and empty texts among the rows. Several follow state that outlasts a change
 * of text, namely the delimiter set and token position, or text that belongs to somebody else
 * until the string makes its own copy. The last part covers wildcard matching and printf-style
 * formatting, including failed conversions and arguments that point into the string being written.
 */
#include "mp2string/mp2string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(BasicString, FreshAndEmptiedStringsHoldTenBytes) {
    CBasicString s;
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 10);

    CBasicString t("some longer text than ten");
    // Empty() has two effects to tell apart: the token position goes back from 4 to 0 and the
    // buffer to 10 bytes, while the delimiters stay.
    t.SetDelimiter(',');
    t.SetTokenPosition(4);
    t.Empty();
    EXPECT_EQ(t.Capacity(), 10);
    EXPECT_EQ(t.TokenPosition(), 0);
    // The delimiter set survives Empty().
    t = "x,y";
    CBasicString token;
    ASSERT_EQ(t.NextToken(token), 0);
    EXPECT_STREQ(token.CStr(), "x");
}

// A negative position counts as 0 and a length of -1 means up to the end. A position right at the
// end gives an empty text, as does a length of 0.
TEST(BasicString, AssignTakesPositionAndLength) {
    struct Case {
        const char* source;
        int position;
        int length;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 1, -1, "bc"},
        {"abc", -5, 2, "ab"},
        {"abc", 0, 0, ""},
        {"abc", 3, -1, ""},
        {"abcdef", 2, 3, "cde"},
    };
    for (const Case& c : cases) {
        CBasicString s("previous");
        EXPECT_STREQ(s.Assign(c.source, c.position, c.length), c.expected) << c.source << " " << c.position;
        EXPECT_EQ(s.Length(), static_cast<int>(std::strlen(c.expected)));
    }
}

// The rule behind the table: with a new length n the buffer stays if n < capacity < n + 10,
// otherwise the capacity becomes n + 10. The strict comparison on the left keeps room for the
// terminator; the one on the right gives back a buffer that is too large.
TEST(BasicString, CapacityRuleGrowsAndShrinks) {
    struct Case {
        int startLength;  // builds a string of this length first
        int newLength;
        bool append;
        int expectedCapacity;
    };
    const Case cases[] = {
        {40, 3, false, 13},   // capacity 50, assign 3 -> shrinks to 13
        {0, 5, false, 10},    // 5 < 10 < 15: buffer stays
        {0, 25, false, 35},   // a 25-byte text
        {0, 9, false, 10},    // 9 < 10 < 19
        {0, 10, false, 20},   // 10 is not below capacity 10
        {25, 5, true, 35},    // 30 < 35 < 40: stays
        {25, 10, true, 45},   // 35 is not below 35
        {0, 0, false, 10},    // 0 < 10 but 10 < 10 is false -> 0 + 10
    };
    // A text with its length given takes the string's own room without a
    // call; the rule must come out the same.
    for (const bool withLength : {false, true}) {
        for (const Case& c : cases) {
            CBasicString s;
            // Brings the string to its starting capacity: 40 bytes give 50, 25 give 35, and 0
            // leaves the initial 10.
            s.Assign(std::string(c.startLength, 'a').c_str());
            const std::string more(c.newLength, 'b');
            const int length = withLength ? c.newLength : -1;
            if (c.append) {
                s.Append(more.c_str(), 0, length);
            } else {
                s.Assign(more.c_str(), 0, length);
            }
            EXPECT_EQ(s.Capacity(), c.expectedCapacity) << c.startLength << "+" << c.newLength << " " << withLength;
            EXPECT_EQ(std::string(s.CStr()), (c.append ? std::string(c.startLength, 'a') : "") + more);
            EXPECT_LT(s.Length(), s.Capacity());
        }
    }
}

// Each append of ten bytes reaches the old capacity exactly, so it is no longer below it and the
// rule gives length + 10 every time: 10 bytes against 10 lead to 20, 20 against 20 to 30.
TEST(BasicString, LongAppendsKeepTheReportedCapacityRule) {
    CBasicString s;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        s.Append("0123456789");
        expected += "0123456789";
        ASSERT_EQ(s.Capacity(), s.Length() + 10);
    }
    EXPECT_EQ(expected, s.CStr());
    s.Assign("abc");  // a big buffer given back on a small assign
    EXPECT_EQ(s.Capacity(), 13);
    EXPECT_STREQ(s.CStr(), "abc");
    CBasicString given;
    // 2000 bytes report a capacity of 2010. The three bytes "bcd" are below that, but 2010 is not
    // below 13, so the buffer shrinks to 13.
    given.Append(std::string(2000, 'x').c_str());
    given.Assign("abcdef", 1, 3);  // the same with the length given
    EXPECT_EQ(given.Capacity(), 13);
    EXPECT_STREQ(given.CStr(), "bcd");
}

TEST(BasicString, AssignmentOfNullAndOwnText) {
    CBasicString s("a;b");
    s.SetDelimiter(';');
    // The cast picks the const char* assignment. Null acts as an empty text and brings the
    // capacity back to 10.
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.CStr(), "");
    EXPECT_EQ(s.Capacity(), 10);
    s = "c;d";
    CBasicString token;
    ASSERT_EQ(s.NextToken(token), 0);  // delimiter set kept
    EXPECT_STREQ(token.CStr(), "c");

    // Assigning a string its own text must leave the buffer in place, so the pointer taken before
    // is still the current one.
    const char* before = s.CStr();
    s = s.CStr();
    EXPECT_EQ(s.CStr(), before);
    EXPECT_STREQ(s.CStr(), "c;d");
}

// The source lies in the buffer that is being written. "ab" doubles to "abab", its tail from index
// 3 adds "b", and three bytes from index 1 of "ababb" leave "bab". Clearing or overwriting the
// buffer before the source is read would break each of these.
TEST(BasicString, AppendingOwnTextOrPartOfIt) {
    CBasicString s("ab");
    s += s.CStr();
    EXPECT_STREQ(s.CStr(), "abab");
    s += s.CStr() + 3;
    EXPECT_STREQ(s.CStr(), "ababb");
    s.Assign(s.CStr(), 1, 3);
    EXPECT_STREQ(s.CStr(), "bab");
    // Enough text to force a reallocation while the source lives in the old buffer.
    CBasicString big(std::string(300, 'x').c_str());
    big += big.CStr();
    EXPECT_EQ(big.Length(), 600);
    EXPECT_EQ(std::string(big.CStr()), std::string(600, 'x'));
}

// A copy takes the text alone: its token position is 0 although the original stands at 1, and
// without delimiters NextToken returns -1.
TEST(BasicString, ConcatenationAndCopy) {
    CBasicString a("ab");
    a.SetDelimiter(',');
    a.SetTokenPosition(1);
    CBasicString copy(a);
    EXPECT_EQ(copy.TokenPosition(), 0);
    CBasicString token;
    EXPECT_EQ(copy.NextToken(token), -1);  // copies carry no delimiter set
    EXPECT_STREQ((a + CBasicString("cd")).CStr(), "abcd");
    EXPECT_STREQ(("x" + a).CStr(), "xab");
}

// Position and length choose the mode. With a length, that many bytes are compared from the
// position on; with a length of -1 the position acts as the number of leading bytes to compare;
// with both at -1 the whole texts count.
TEST(BasicString, CompareModes) {
    struct Case {
        const char* own;
        const char* other;
        int position;
        int length;
        int expectedSign;
    };
    const Case cases[] = {
        {"hello", "ell", 1, 3, 0},      // bounded compare at a position
        {"hello", "elx", 1, 3, -1},
        {"hello", "ell", -4, 3, 1},     // negative position counts as 0: "hel" vs "ell"
        {"hello", "help", 3, -1, 0},    // first three bytes of both
        {"hello", "hello", -1, -1, 0},  // whole texts
        {"abc", "abd", -1, -1, -1},
        {"abd", "abc", -1, -1, 1},
        {"\xe4", "a", -1, -1, 1},       // unsigned bytes
    };
    for (const Case& c : cases) {
        const int r = CBasicString(c.own).Compare(c.other, c.position, c.length);
        // Reduces the result to its sign, as the table fixes no magnitude; the exact values -1 and
        // 1 are checked for whole texts below.
        EXPECT_EQ((r > 0) - (r < 0), c.expectedSign) << c.own << " vs " << c.other;
    }
    EXPECT_EQ(CBasicString("b").Compare("a"), 1);  // whole-text compare is exactly -1/0/1
    EXPECT_EQ(CBasicString("a").Compare("zzz"), -1);
}

TEST(BasicString, EqualityAndOrder) {
    CBasicString a("abc");
    // Comparing a string with itself, or with its own character pointer as below, must give
    // equality like any other equal text.
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == CBasicString("abc"));
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a == a.CStr());
    EXPECT_TRUE(a != "abd");
    EXPECT_TRUE(CBasicString("Z") < CBasicString("a"));
    EXPECT_TRUE(CBasicString("a") < CBasicString("\xc3\xa4"));  // unsigned byte order
    EXPECT_FALSE(CBasicString("b") < CBasicString("b"));
}

// The two searches treat a negative start differently: Find begins at 0, so "b" from -3 is found
// at 1, while FindOneOf returns -1. A start at or beyond the end finds nothing in either.
// FindOneOf takes its argument as a set and gives the first position holding one of its bytes.
TEST(BasicString, FindAndFindOneOf) {
    const CBasicString abc("abc");
    EXPECT_EQ(abc.Find("b", 5), -1);
    EXPECT_EQ(abc.Find("b", -3), 1);
    EXPECT_EQ(abc.Find("b", 2), -1);
    EXPECT_EQ(abc.Find("bc"), 1);
    EXPECT_EQ(abc.Find("x"), -1);
    EXPECT_EQ(abc.FindOneOf("xc"), 2);
    EXPECT_EQ(abc.FindOneOf("ab", 1), 1);
    EXPECT_EQ(abc.FindOneOf("a", -1), -1);
    EXPECT_EQ(abc.FindOneOf("a", 4), -1);
    EXPECT_EQ(abc.FindOneOf("a", 3), -1);
}

// Counts beyond the end are cut to what is there, and a negative count means the whole rest. Mid
// also raises a negative position to 0 and gives an empty text for one past the end.
TEST(BasicString, Slices) {
    const CBasicString hello("hello");
    struct Case {
        CBasicString result;
        const char* expected;
    };
    const Case cases[] = {
        {hello.Mid(1, -1), "ello"}, {hello.Mid(4, 10), "o"},   {hello.Mid(9, 1), ""},
        {hello.Mid(-2, 2), "he"},   {hello.Mid(1, 2), "el"},   {hello.Left(-1), "hello"},
        {hello.Left(2), "he"},      {hello.Left(0), ""},       {hello.Left(6), "hello"},
        {hello.Right(99), "hello"}, {hello.Right(2), "lo"},    {hello.Right(-1), "hello"},
        {hello.Right(0), ""},       {CBasicString::FromInt(-7), "-7"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.result.CStr(), c.expected);
}

// Matches are taken from left to right without overlap, so "aaa" holds "aa" once and becomes "ba".
// An empty search text matches nothing instead of matching everywhere.
TEST(BasicString, Replace) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        int expectedCount;
        const char* expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},
        {"aaa", "aa", "b", 1, "ba"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"a.b.c", ".", "::", 2, "a::b::c"},
        {"abcabc", "abc", "", 2, ""},
    };
    for (const Case& c : cases) {
        CBasicString s(c.text);
        EXPECT_EQ(s.Replace(c.search, c.replacement), c.expectedCount) << c.text;
        EXPECT_STREQ(s.CStr(), c.expected);
        // After a replacement the capacity is length + 10, with no buffer kept as in Assign: "bb"
        // reports 12. Where nothing was replaced, the table makes no claim about it.
        if (c.expectedCount > 0) {
            EXPECT_EQ(s.Capacity(), s.Length() + 10);
        }
    }
}

TEST(BasicString, CaseAndTrim) {
    // The bytes 0xC3 0x84 are one UTF-8 letter. Changing either of them would damage the
    // character, so bytes outside ASCII must pass unchanged.
    CBasicString s("MiXeD \xc3\x84!");
    s.ToLower();
    EXPECT_STREQ(s.CStr(), "mixed \xc3\x84!");  // only A to Z change

    struct Case {
        const char* text;
        int side;  // 0 both, 1 left, 2 right
        const char* expected;
    };
    const Case cases[] = {
        {"  a b \t", 0, "a b"}, {"  a b \t", 1, "a b \t"}, {"  a b \t", 2, "  a b"},
        {" \t ", 0, ""},        {"", 0, ""},                {"x", 0, "x"},
    };
    for (const Case& c : cases) {
        CBasicString t(c.text);
        // Taken before trimming, because the shorter text must not set off the shrinking that a
        // short Assign can cause.
        const int capacity = t.Capacity();
        if (c.side == 0) t.Trim(" \t");
        if (c.side == 1) t.TrimLeft(" \t");
        if (c.side == 2) t.TrimRight(" \t");
        EXPECT_STREQ(t.CStr(), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(t.Length(), static_cast<int>(std::strlen(c.expected)));
        EXPECT_EQ(t.Capacity(), capacity);  // trimming keeps the buffer
    }
}

// Each case changes a string that merely points at the lender's bytes. Afterwards the lender must
// still hold its old text, and the string must keep its result once the lender is overwritten,
// which works only if the change made the string copy what it needs.
TEST(BasicString, BorrowedTextIsNeverWrittenAndOutlivesItsLender) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so the cases fit in a
        // simple array.
        void (*change)(CBasicString&);
        const char* expected;
    };
    const Case cases[] = {
        {"lower", [](CBasicString& s) { s.ToLower(); }, " ab c\n"},
        {"trim", [](CBasicString& s) { s.Trim(" \n"); }, "Ab C"},
        {"trim right", [](CBasicString& s) { s.TrimRight("\n"); }, " Ab C"},
        {"trim left", [](CBasicString& s) { s.TrimLeft(" "); }, "Ab C\n"},
        {"append", [](CBasicString& s) { s += "x"; }, " Ab C\nx"},
        {"append own part", [](CBasicString& s) { s.Append(s.CStr(), 1, 2); }, " Ab C\nAb"},
        {"assign own part", [](CBasicString& s) { s.Assign(s.CStr(), 1, 2); }, "Ab"},
        {"replace", [](CBasicString& s) { s.Replace("b", "bb"); }, " Abb C\n"},
        {"copy", [](CBasicString& s) { s = CBasicString(s); }, " Ab C\n"},
        {"move into", [](CBasicString& s) { CBasicString t(std::move(s)); s = "y"; s = std::move(t); }, " Ab C\n"},
        {"move out", [](CBasicString& s) { CBasicString t("z"); t = std::move(s); s = t; }, " Ab C\n"},
        {"empty", [](CBasicString& s) { s.Empty(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> lender(std::begin(" Ab C\n"), std::end(" Ab C\n"));
        CBasicString s("owned before");
        // The length leaves out the terminator. The string owned another text until now, which the
        // borrowed one replaces.
        s.Borrow(lender.data(), 6);
        // Copying from a borrowing string must yield an owned text; the last check reads this copy
        // after the lender's bytes are gone.
        CBasicString copy(s);
        EXPECT_TRUE(s.IsBorrowed());
        EXPECT_FALSE(copy.IsBorrowed());
        EXPECT_EQ(s.CStr(), lender.data());
        // The reported capacity is 6 + 10 as for an owned text, although the pointer check above
        // shows that no buffer was made.
        EXPECT_EQ(s.Capacity(), 16);
        c.change(s);
        EXPECT_STREQ(lender.data(), " Ab C\n");
        // Comes after the check of the lender and before the check of the string: a string still
        // pointing there would now read '#'.
        std::fill(lender.begin(), lender.end(), '#');  // the lender goes
        EXPECT_STREQ(s.CStr(), c.expected);
        EXPECT_EQ(s.Length(), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(copy.CStr(), " Ab C\n");
    }
}

// Collects the tokens until NextToken returns something other than 0. Each one is copied, since
// the same token string is filled again on the next call.
std::vector<std::string> Tokens(const char* text, const char* delimiters, bool keepEmpty) {
    CBasicString s(text);
    s.SetDelimiters(delimiters);
    std::vector<std::string> tokens;
    CBasicString token("untouched");
    while (s.NextToken(token, keepEmpty) == 0) tokens.emplace_back(token.CStr());
    return tokens;
}

// A delimiter ends a token rather than separating two: "a,b," yields no empty token at its end
// even when empty ones are kept, and ",,," yields three, not four. Without keepEmpty, runs of
// delimiters are skipped as one.
TEST(BasicString, Tokenizer) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* delimiters;
        bool keepEmpty;
        V expected;
    };
    const Case cases[] = {
        {",a,,b", ",", false, V{"a", "b"}},
        {",a,,b", ",", true, V{"", "a", "", "b"}},
        {"a,b,", ",", true, V{"a", "b"}},
        {"a,b,", ",", false, V{"a", "b"}},
        {",,,", ",", false, V{}},
        {",,,", ",", true, V{"", "", ""}},
        {"", ",", true, V{}},
        {"6.1-2", ".-", true, V{"6", "1", "2"}},
        {"one two\tthree", " \t", false, V{"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text, c.delimiters, c.keepEmpty), c.expected) << '"' << c.text << '"' << c.keepEmpty;
    }

    CBasicString s("a,b");
    CBasicString token("kept");
    // A call that finds no token returns -1 and leaves its output alone, both here without
    // delimiters and below at the end of the text, where "b" stays.
    EXPECT_EQ(s.NextToken(token), -1);  // no delimiter set
    EXPECT_STREQ(token.CStr(), "kept");
    s.SetDelimiter(',');
    ASSERT_EQ(s.NextToken(token), 0);
    ASSERT_EQ(s.NextToken(token), 0);
    EXPECT_EQ(s.NextToken(token), -1);
    EXPECT_STREQ(token.CStr(), "b");
    s.SetTokenPosition(0);  // restart
    ASSERT_EQ(s.NextToken(token), 0);
    EXPECT_STREQ(token.CStr(), "a");
}

// The tokenizer's state belongs to the string whatever its text: the shared
// empty text, a borrowed one, or a text replaced, emptied or moved.
TEST(BasicString, TokenizerStateStaysWithItsString) {
    // Drains the remaining tokens and packs them with the final position into one text, such as
    // "x;y;@4". After the last token the position is one past the length, so 3 bytes end at 4;
    // without delimiters it does not move and stays at 0.
    auto rest = [](CBasicString& s) {
        std::string out;
        CBasicString token;
        while (s.NextToken(token) == 0) out += std::string(token.CStr()) + ";";
        return out + "@" + std::to_string(s.TokenPosition());
    };
    // Static, so that the lambdas below can name it without a capture and still convert to
    // function pointers.
    static char lender[] = "k,l";
    const struct {
        const char* name;
        std::string (*run)(std::string (*rest)(CBasicString&));
        const char* expected;
    } cases[] = {
        {"position set on the empty text",
         [](auto r) {
             CBasicString s;
             s.SetTokenPosition(2);
             s.Assign("a,b,c");
             s.SetDelimiter(',');
             return r(s);
         },
         "b;c;@6"},
        {"delimiters set on the empty text",
         [](auto r) {
             CBasicString s;
             s.SetDelimiter(',');
             s = "x,y";
             return r(s);
         },
         "x;y;@4"},
        {"delimiters set on a borrowed text",
         [](auto r) {
             CBasicString s;
             s.Borrow(lender, 3);
             s.SetDelimiter(',');
             // Setting delimiters on a borrowed text makes the string take its own copy, seen by
             // the changed pointer.
             const bool copied = s.CStr() != lender;
             return r(s) + (copied ? " copied" : " borrowed");
         },
         "k;l;@4 copied"},
        {"emptied: the set stays, the position restarts",
         [](auto r) {
             CBasicString s("a,b");
             s.SetDelimiter(',');
             s.SetTokenPosition(2);
             s.Empty();
             const std::string position = std::to_string(s.TokenPosition());
             s = "p,q";
             return position + " " + r(s);
         },
         "0 p;q;@4"},
        {"replaced",
         [](auto r) {
             // The position is kept as a plain number when the text changes. In "AA,b,AA" position
             // 2 is the comma, whose empty token is skipped, so b comes next; the 7 bytes then end
             // at 8.
             CBasicString s("a,b,a");
             s.SetDelimiter(',');
             s.SetTokenPosition(2);
             s.Replace("a", "AA");
             return r(s);
         },
         "b;AA;@8"},
        {"a borrowed text given to a string with a set",
         [](auto r) {
             CBasicString s("unused");
             s.SetDelimiter(',');
             // Borrowing replaces the text but not the delimiters that were set before.
             s.Borrow(lender, 3);
             return r(s);
         },
         "k;l;@4"},
        {"moved in: the receiver keeps its set",
         [](auto r) {
             CBasicString s;
             s.SetDelimiter(',');
             CBasicString t("1,2");
             // Move assignment hands over the text alone. The receiver splits with its own comma,
             // and the giver, which has no delimiters, yields nothing.
             s = std::move(t);
             return r(s) + " " + r(t);
         },
         "1;2;@4 @0"},
        {"moved out: the giver keeps its set",
         [](auto r) {
             CBasicString s("3;4");
             s.SetDelimiter(';');
             CBasicString t("5;6");
             // The other direction: t receives "3;4" but no delimiters and so finds no token,
             // while s keeps its semicolon and can split the next text.
             t = std::move(s);
             s = "7;8";
             return r(t) + " " + r(s);
         },
         "@0 7;8;@4"},
        {"move construction takes the state along",
         [](auto r) {
             CBasicString s("m,n");
             s.SetDelimiter(',');
             s.SetTokenPosition(2);
             // Unlike move assignment, move construction carries the delimiters and the position
             // over: t goes on at n, and s is left without delimiters and at 0.
             CBasicString t(std::move(s));
             return r(t) + " " + r(s);
         },
         "n;@4 @0"},
    };
    // The plus sign turns the lambda into the function pointer that run expects.
    for (const auto& c : cases) EXPECT_EQ(c.run(+rest), c.expected) << c.name;
}

// A set needs one character to match, even when negated, so "[^a]" fails on an empty text. The
// first ']' closes the set: "[]" matches nothing, "[^]" any character, and "[]]" is an empty set
// followed by a bracket. A '-' right before the closing bracket stands for itself, and a set that
// is not closed fails.
TEST(BasicString, WildcardMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    const Case cases[] = {
        {"abc", "a*", 1},     {"abc", "*c", 1},      {"", "*", 1},          {"ab", "a?", 1},
        {"a", "a?", 0},       {"b", "[a-c]", 1},     {"b", "[^a-c]", 0},    {"", "[^a]", 0},
        {"x", "[]", 0},       {"x", "[^]", 1},       {"abc", "abc", 1},     {"abc", "abd", 0},
        {"abc", "ABC", 0},    {"abc", "a**c", 1},    {"abc", "*b*", 1},     {"abc", "*x*", 0},
        {"", "", 1},          {"a", "", 0},          {"", "a", 0},          {"", "?", 0},
        {"-", "[a-]", 1},     {"]", "[]]", 0},       {"a", "[a", 0},        {"ab", "a[b", 0},
        {"x1.log", "*.log", 1}, {"x.log.bak", "*.log", 0}, {"aXbXc", "a*b*c", 1},
        {"\xe4", "[\x80-z]", 1},  // signed ranges: 0xE4 lies between 0x80 and 'z'
        {"\xe4", "[a-z]", 0},
        {"abcabd", "*abd", 1}, {"mississippi", "m*iss*ppi", 1}, {"mississippi", "m*iss*ppx", 0},
        // A "*" reached with the text used up: the bytes behind each
        // terminator would complete the match if the matcher read past it.
        {"a\0b", "a*b", 0},  {"\0x", "*?", 0},     {"ab\0c", "ab*c", 0}, {"a", "a*", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.expected) << '"' << c.text << "\" ~ \"" << c.pattern << '"';
    }
}

TEST(BasicString, WildcardMatchBacktrackingStaysPolynomial) {
    // A pathological pattern must answer, not explode.
    const std::string text(200, 'a');
    // Each star can end at many places, and a matcher that retries every combination multiplies
    // these choices star by star before it learns that the b is missing. The second call has the b
    // and must match.
    EXPECT_EQ(WildcardMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*b"), 0);
    EXPECT_EQ(WildcardMatch((text + "b").c_str(), "*a*a*a*a*a*a*a*a*a*b"), 1);
}

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
CBasicString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
CBasicString Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Reaches the constructor that takes a va_list. The text is complete once it returns, so the
    // list can be closed before the string is handed back.
    CBasicString s(format, args);
    va_end(args);
    return s;
}

TEST(BasicString, Formatting) {
    EXPECT_STREQ(CBasicString("%d%%", 5).CStr(), "5%");
    EXPECT_STREQ(Formatted("%s-%d", "a", 3).CStr(), "a-3");

    // The result counts the two brackets as well, so 511 gives 513. The longer texts show that
    // nothing is cut off.
    for (int length : {511, 512, 1023, 1024, 5000}) {
        const std::string big(length, 'q');
        CBasicString s;
        EXPECT_EQ(s.Format("<%s>", big.c_str()), length + 2);
        EXPECT_EQ(std::string(s.CStr()), "<" + big + ">");
    }

    // A wide character the "C" locale cannot encode makes the formatter fail.
    const wchar_t unencodable[] = {0xe4, 0};
    // Format reports the failure twice, by a negative result and by an error text in the string.
    // The constructor has no result to return, so there the text alone shows it.
    CBasicString failed;
    EXPECT_LT(failed.Format("%ls", unencodable), 0);
    EXPECT_STREQ(failed.CStr(), "Error in lvprintf(). Cannot print.");
    EXPECT_STREQ(CBasicString("x%ls", unencodable).CStr(), "Error in lvprintf(). Cannot print.");
}

int CallLvprintf(CBasicString& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
int CallLvprintf(CBasicString& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = lvprintf(out, format, args);
    va_end(args);
    return n;
}

TEST(BasicString, LvprintfErrnoConversion) {
    // Copied into a std::string because a later strerror call may overwrite the text it returned.
    const std::string noEntry = std::strerror(ENOENT);
    struct Case {
        const char* format;
        std::string expected;
    };
    // "%m" becomes the text for the current errno. Percent signs have to be read in pairs from the
    // left: in "%%m" the first two form an escaped sign and the m is ordinary text.
    const Case cases[] = {
        {"open: %m", "open: " + noEntry},
        {"%m|%m", noEntry + "|" + noEntry},
        {"%%m", "%m"},          // an escaped percent sign is left alone
        {"100%% %m", "100% " + noEntry},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        CBasicString out("previous");
        // Set right before the call and after the output string is built, since library calls in
        // between may change errno.
        errno = ENOENT;
        const int n = CallLvprintf(out, c.format);
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.format;
        EXPECT_EQ(std::string(out.CStr()), c.expected) << c.format;
    }

    // Starts with a text so that the check can tell an emptied string from one left alone. Unlike
    // Format, lvprintf leaves no error text.
    CBasicString out("previous");
    const wchar_t unencodable[] = {0xe4, 0};
    EXPECT_LT(CallLvprintf(out, "%ls", unencodable), 0);
    EXPECT_STREQ(out.CStr(), "");  // emptied on failure

    // An argument may point into the output string itself.
    CBasicString self("abc");
    // Both arguments are read while the result is being built, so the old "abc" must survive until
    // all six bytes are formatted.
    EXPECT_EQ(self.Format("%s%s", self.CStr(), self.CStr()), 6);
    EXPECT_STREQ(self.CStr(), "abcabc");
}

}  // namespace
