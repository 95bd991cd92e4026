/*
 * Table-driven checks that version text splits into four signed int fields, and that two versions
 * are ordered by the first field that differs.
 */
#include "support/KVVersion.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(KVVersion, Parse) {
    struct Case {
        const char* text;
        const char* delimiters;
        int expected[4];
    };
    // An empty field still holds its place as zero, so "6..3" gives 6, 0, 3, 0, and a fifth field
    // is dropped. 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic;
    // expecting INT_MAX catches that.
    const Case cases[] = {
        {"6.1", ".", {6, 1, 0, 0}},
        {"6..3", ".", {6, 0, 3, 0}},
        {"7.0.1.2.9", ".", {7, 0, 1, 2}},
        {"6.1-2", ".-", {6, 1, 2, 0}},
        {"6a.1", ".", {6, 1, 0, 0}},
        {"", ".", {0, 0, 0, 0}},
        {nullptr, ".", {0, 0, 0, 0}},
        {" 8.2", ".", {8, 2, 0, 0}},
        {"-1.5", ".", {-1, 5, 0, 0}},
        {"x.y", ".", {0, 0, 0, 0}},
        {"+3.\t4", ".", {3, 4, 0, 0}},
        // Fields come from the appliance: out of range saturates.
        {"2147483647.2147483648.-2147483648.-2147483649", ".", {INT_MAX, INT_MAX, INT_MIN, INT_MIN}},
        {"99999999999.1", ".", {INT_MAX, 1, 0, 0}},
        {"6.18446744073709551617", ".", {6, INT_MAX, 0, 0}},
        {"1.-99999999999999999999999999", ".", {1, INT_MIN, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting from nines exposes any field Parse leaves unwritten, even for null or empty
        // text.
        CKVVersion v(9, 9, 9, 9);
        v.Parse(c.text, c.delimiters);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.Field(i), c.expected[i]) << (c.text ? c.text : "(null)") << " field " << i;
    }
}

TEST(KVVersion, Compare) {
    struct Case {
        CKVVersion a;
        CKVVersion b;
        int expected;
    };
    // In the second row 1 against 0 decides, so the trailing nines must not count.
    const Case cases[] = {
        {{6, 1, 0, 0}, {6, 1, 0, 1}, -1},
        {{6, 1, 0, 0}, {6, 0, 9, 9}, 1},
        {{6, 1, 0, 0}, {6, 1, 0, 0}, 0},
        {{7, 0, 0, 0}, {6, 9, 9, 9}, 1},
        {{-1, 0, 0, 0}, {0, 0, 0, 0}, -1},  // signed fields
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Compare(c.b), c.expected) << c.a.ToString().CStr() << " vs " << c.b.ToString().CStr();
        // Swapping the operands must flip the sign exactly, and equal versions stay 0.
        EXPECT_EQ(c.b.Compare(c.a), -c.expected);
    }
    // Four distinct values reveal fields stored or printed out of order.
    CKVVersion v;
    v.Set(1, 2, 3, 4);
    EXPECT_STREQ(v.ToString().CStr(), "1.2.3.4");
}

}  // namespace
