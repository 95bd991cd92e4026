// Statistics, error and headline rows: the parsers of every line format,
// merge, key comparison and order.

#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "report/WireNumbers.h"
#include "core/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace {

using Parser = void (CKVFReportDataItem::*)(CBasicString);

struct ParseCase {
    const char* what;
    Parser parser;
    const char* line;
    const char* name;
    // A refused id also leaves 0 here. 4294967313 is 2^32 + 17, so cutting it to 32 bits would
    // pass it off as id 17.
    int id;
    int number;
    // In the range formats the first range fills counters 1 and 3 and the second fills 2 and 4, so
    // 1200-5000;40-90 gives 1200, 40, 5000, 90. Formats with two counters ignore the part after
    // the hyphen: 300-9 counts as 300.
    int64_t counter1, counter2, counter3, counter4;
    bool ipAddress;
};

// Each case starts from a fresh row, so 0 also stands for a field that the format doesn't carry.
// Empty fields vanish before positions are counted: ;bob;7;3 leaves bob, 7 and 3, the first of
// them is dropped as the slot 15 format demands, and the name becomes 7 with 3 as counter 1. In
// 3;17|mail;1200-5000;40-90 the leading 3 goes unused, and 17 and mail are id and name.
const ParseCase kParseCases[] = {
    {"name and two counters", &CKVFReportDataItem::SetText, "alice|10|20", "alice", 0, 0, 10, 20, 0, 0, false},
    {"placeholder", &CKVFReportDataItem::SetText, "#", "#", 0, 0, 0, 0, 0, 0, false},
    {"missing counter is 0", &CKVFReportDataItem::SetText, "alice|10", "alice", 0, 0, 10, 0, 0, 0, false},
    {"empty line", &CKVFReportDataItem::SetText, "", "", 0, 0, 0, 0, 0, 0, false},
    {"leading and inner empty fields skipped", &CKVFReportDataItem::SetText, "|bob||5|6", "bob", 0, 0, 5, 6, 0, 0,
     false},
    {"leading digits only", &CKVFReportDataItem::SetText, "host|12-7|x", "host", 0, 0, 12, 0, 0, 0, false},
    {"negative count refused, plus sign and blanks", &CKVFReportDataItem::SetText, "host| -5|+3", "host", 0, 0, 0, 3,
     0, 0, false},
    {"huge number saturates", &CKVFReportDataItem::SetText, "host|99999999999999999999|1", "host", 0, 0, INT64_MAX,
     1, 0, 0, false},
    {"IPv4 name", &CKVFReportDataItem::SetText, "10.1.2.3|7|8", "10.1.2.3", 0, 0, 7, 8, 0, 0, true},
    {"IPv6 name", &CKVFReportDataItem::SetText, "2001:db8::1|1|2", "2001:db8::1", 0, 0, 1, 2, 0, 0, true},
    {"not quite an address", &CKVFReportDataItem::SetText, "10.1.2|1|2", "10.1.2", 0, 0, 1, 2, 0, 0, false},

    {"slot 15", &CKVFReportDataItem::ParseNameValues, "9;bob;7;3", "bob", 0, 0, 7, 3, 0, 0, false},
    {"slot 15 empty first field skipped", &CKVFReportDataItem::ParseNameValues, ";bob;7;3", "7", 0, 0, 3, 0, 0, 0,
     false},
    {"slot 15 address", &CKVFReportDataItem::ParseNameValues, "1;192.168.0.1;7;3", "192.168.0.1", 0, 0, 7, 3, 0, 0,
     true},

    {"slot 16", &CKVFReportDataItem::ParseIdNameRanges, "3;17|mail;1200-5000;40-90", "mail", 17, 0, 1200, 40, 5000,
     90, false},
    {"slot 16 renderer line", &CKVFReportDataItem::ParseIdNameRanges, "1;3|Encrypted;100-250;2-5", "Encrypted", 3, 0,
     100, 2, 250, 5, false},
    {"slot 16 id beyond 32 bits refused", &CKVFReportDataItem::ParseIdNameRanges, "3;4294967313|x;1-2;3-4", "x", 0, 0,
     1, 3, 2, 4, false},
    {"slot 16 missing sub-fields", &CKVFReportDataItem::ParseIdNameRanges, "3;17;1200", "", 17, 0, 1200, 0, 0, 0,
     false},

    {"slot 17", &CKVFReportDataItem::ParseIdNameValues, "1;5|chat;300-9;20-4", "chat", 5, 0, 300, 20, 0, 0, false},
    {"slot 17 name ends at the hyphen", &CKVFReportDataItem::ParseIdNameValues, "1;5|chat-x;300-9;20-4", "chat", 5, 0,
     300, 20, 0, 0, false},
    {"slot 20 as slot 17", &CKVFReportDataItem::ParseIdNameValues2, "1;5|chat;300-9;20-4", "chat", 5, 0, 300, 20, 0,
     0, false},

    {"slot 18", &CKVFReportDataItem::ParseNumberNameValues, "42;10.0.0.1;7-1;8-2", "10.0.0.1", 0, 42, 7, 8, 0, 0,
     true},
    {"slot 18 number beyond 32 bits refused", &CKVFReportDataItem::ParseNumberNameValues, "4294967338;n;1;2", "n", 0,
     0, 1, 2, 0, 0, false},

    {"slot 19", &CKVFReportDataItem::ParseIdNameNumberRanges, "1;7|web;3;100-1000;5-50", "web", 7, 3, 100, 5, 1000,
     50, false},
    {"slot 19 missing number fields", &CKVFReportDataItem::ParseIdNameNumberRanges, "1;7|web", "web", 7, 0, 0, 0, 0,
     0, false},
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ParseCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ReportRowsParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ReportRowsParse, FieldsOfTheLine) {
    const ParseCase& c = GetParam();
    CKVFReportDataItem row;
    (row.*c.parser)(CBasicString(c.line));
    EXPECT_STREQ(row.GetText().CStr(), c.line);
    EXPECT_STREQ(row.GetName().CStr(), c.name);
    EXPECT_EQ(row.GetId(), c.id);
    EXPECT_EQ(row.GetNumber(), c.number);
    EXPECT_EQ(row.GetCounter1(), c.counter1);
    EXPECT_EQ(row.GetCounter2(), c.counter2);
    EXPECT_EQ(row.GetCounter3(), c.counter3);
    EXPECT_EQ(row.GetCounter4(), c.counter4);
    EXPECT_EQ(row.IsNameIpAddress(), c.ipAddress);
    // The parsers don't choose a report kind: a new row has kind 0, and parsing leaves it there.
    EXPECT_EQ(row.GetKind(), 0);
}

// The generator turns the description into a test name, so "slot 15" becomes slot_15. The names
// must stay unique after this replacement, because GoogleTest refuses duplicates: two descriptions
// that differ only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Lines, ReportRowsParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 // isalnum is undefined for negative values other than EOF, and a
                                 // plain char above 127 can be negative, hence the cast.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A reply line may carry a zero byte: the line keeps it, a field is read up
// to it, and it separates nothing.
TEST(ReportRows, StatisticsLineWithAZeroByte) {
    struct Case {
        // Built with an explicit length, since a std::string made from a C string alone would end
        // at the zero byte.
        std::string line;
        const char* name;
        int64_t counter1, counter2;
    };
    // In the third case the middle field holds one zero byte, so it isn't empty and isn't skipped:
    // it reads as 0, and 7 stays counter 2. In the second case the number ends at the zero byte,
    // so the 9 behind it doesn't turn 1 into 19.
    const Case cases[] = {
        {std::string("ali\0ce|3|4", 10), "ali", 3, 4},
        {std::string("bob|1\0009|5", 9), "bob", 1, 5},
        {std::string("carol|\0|7", 9), "carol", 0, 7},
        {std::string("\0|2|3", 5), "", 2, 3},
    };
    for (const Case& c : cases) {
        CKVFReportDataItem row;
        CBasicString line;
        line.Assign(c.line.data(), 0, static_cast<int>(c.line.size()));
        row.SetText(line);
        // Compared by length, because a C string comparison would end at the zero byte and miss a
        // lost tail.
        EXPECT_EQ(std::string(row.Text().CStr(), static_cast<size_t>(row.Text().Length())), c.line);
        EXPECT_STREQ(row.GetName().CStr(), c.name) << c.name;
        EXPECT_EQ(row.GetCounter1(), c.counter1) << c.name;
        EXPECT_EQ(row.GetCounter2(), c.counter2) << c.name;
        EXPECT_FALSE(row.IsNameIpAddress());
    }
}

// A parser doesn't clear the row first. This matters to a caller that parses into the same row
// twice: values from the earlier line survive unless the new format covers them.
TEST(ReportRows, ParserLeavesFieldsOutsideItsFormat) {
    CKVFReportDataItem row;
    row.SetKind(24);
    row.SetCounter3(77);
    row.SetCounter4(88);
    row.ParseIdNameValues("1;5|chat;300-9;20-4");
    EXPECT_EQ(row.GetCounter3(), 77);
    EXPECT_EQ(row.GetCounter4(), 88);
    EXPECT_EQ(row.GetKind(), 24);
    // A later parse replaces what its own format covers, the address flag included.
    row.SetText("10.0.0.9|1|2");
    EXPECT_TRUE(row.IsNameIpAddress());
    row.SetText("name|1|2");
    EXPECT_FALSE(row.IsNameIpAddress());
    // The id 5 from the first parse is still there after two SetText calls, since that format has
    // no id field.
    EXPECT_EQ(row.GetId(), 5);
}

// Merge adds counters 1 and 2 (5 + 10 and 7 + 20) and keeps the row's own counters 3 and 4,
// whatever the other row holds. The text is rebuilt as name, counter 1 and counter 2, so
// afterwards it no longer has the semicolon format it was parsed from.
TEST(ReportRows, MergeAddsTheFirstTwoCountersAndRewritesTheText) {
    CKVFReportDataItem row;
    row.ParseIdNameRanges("1;9|alice;5-100;7-200");
    CKVFReportDataItem other;
    other.ParseIdNameRanges("2;9|alice;10-1000;20-2000");
    row.Merge(&other);
    EXPECT_EQ(row.GetCounter1(), 15);
    EXPECT_EQ(row.GetCounter2(), 27);
    EXPECT_EQ(row.GetCounter3(), 100);
    EXPECT_EQ(row.GetCounter4(), 200);
    EXPECT_EQ(row.GetId(), 9);
    EXPECT_STREQ(row.GetText().CStr(), "alice|15|27");

    // Sums stop at the largest count instead of wrapping to a negative one.
    CKVFReportDataItem big;
    big.SetText("x|9223372036854775807|0");
    CKVFReportDataItem one;
    one.SetText("x|1|0");
    big.Merge(&one);
    EXPECT_EQ(big.GetCounter1(), INT64_MAX);
    EXPECT_STREQ(big.GetText().CStr(), "x|9223372036854775807|0");
    // A null row is accepted and changes nothing.
    big.Merge(nullptr);
    EXPECT_EQ(big.GetCounter1(), INT64_MAX);
}

// The key is id and name, and case matters: mail and Mail differ. Counters are not part of it. The
// order looks at counter 1 alone and puts the larger first, so rows with equal counters have no
// order even when their keys differ. Neither test can stand in for the other.
TEST(ReportRows, StatisticsKeysAndOrder) {
    auto make = [](const char* line) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->ParseIdNameRanges(line);
        return row;
    };
    const auto a = make("1;5|mail;10-0;1-0");
    const auto sameKey = make("2;5|mail;99-0;1-0");
    const auto otherId = make("1;6|mail;10-0;1-0");
    const auto otherName = make("1;5|Mail;10-0;1-0");
    const CErrorReportDataItem error(3, "mail", "");
    struct Case {
        const CReportDataItem* other;
        bool sameKey;
        bool less;
    } cases[] = {
        {sameKey.get(), true, false},   // 10 after 99
        {otherId.get(), false, false},  // equal counters keep no order
        {otherName.get(), false, false},
        {a.get(), true, false},
        {&error, false, true},  // counter 1 of any row class counts
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a->IsSameKey(c.other), c.sameKey);
        EXPECT_EQ(a->IsLess(c.other), c.less);
    }
    EXPECT_TRUE(sameKey->IsLess(a.get()));
    // Rows with the same key must hash alike, or a hash table would miss the match. The counters
    // 10 and 99 differ here, so they can't go into the hash.
    EXPECT_EQ(a->KeyHash(), sameKey->KeyHash());
}

// Both constructors give kind 2. The one with a status keeps its code and leaves the second text
// empty; the one with two texts sets status code 2 by itself.
TEST(ReportRows, ErrorRowConstructors) {
    const CErrorReportDataItem withStatus(kErrorConnectionFailed, CStatus(12), "connect");
    EXPECT_EQ(withStatus.GetKind(), 2);
    EXPECT_EQ(withStatus.GetStatus().Code(), 12);
    EXPECT_EQ(withStatus.GetText(), "connect");
    EXPECT_EQ(withStatus.GetSecondText(), "");

    CErrorReportDataItem withTexts(kErrorRequestRefused, "request", "reply");
    EXPECT_EQ(withTexts.GetKind(), 2);
    EXPECT_EQ(withTexts.GetStatus().Code(), 2);
    EXPECT_EQ(withTexts.GetText(), "request");
    EXPECT_EQ(withTexts.GetSecondText(), "reply");
    withTexts.SetText("other request");
    EXPECT_EQ(withTexts.GetText(), "other request");
    withTexts.Merge(&withStatus);
    EXPECT_EQ(withTexts.GetText(), "other request");
}

// Error rows sort downwards by category, status code, text and second text, and the first
// difference decides. Status 14 with text a therefore comes before status 12 with text z.
TEST(ReportRows, ErrorKeysAndOrder) {
    struct Case {
        const char* what;
        CErrorReportDataItem a, b;
        bool sameKey;
        bool aBeforeB;
        bool bBeforeA;
    };
    // The last case compares the byte 0xC3 with z. Unsigned it is 195 against 122 and comes first;
    // as a signed char it would be -61 and the order would flip.
    const Case cases[] = {
        {"equal", {3, "t", "s"}, {3, "t", "s"}, true, false, false},
        {"second text differs", {3, "t", "z"}, {3, "t", "a"}, false, true, false},
        {"text decides before second text", {3, "a", "z"}, {3, "b", "a"}, false, false, true},
        {"category decides first", {4, "a", "a"}, {3, "z", "z"}, false, true, false},
        {"status code decides after category", {3, CStatus(14), "a"}, {3, CStatus(12), "z"}, false, true, false},
        {"bytes compare unsigned", {3, "\xc3\xa9", ""}, {3, "z", ""}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.IsSameKey(&c.b), c.sameKey);
        EXPECT_EQ(c.b.IsSameKey(&c.a), c.sameKey);
        EXPECT_EQ(c.a.IsLess(&c.b), c.aBeforeB);
        EXPECT_EQ(c.b.IsLess(&c.a), c.bBeforeA);
        if (c.sameKey) {
            EXPECT_EQ(c.a.KeyHash(), c.b.KeyHash());
        }
    }
    const CErrorReportDataItem error(3, "a", "b");
    CKVFReportDataItem statistics;
    // Null and rows of another class have neither match nor order here, whereas a statistics row
    // does compare its counter 1 with that of an error row.
    EXPECT_FALSE(error.IsSameKey(nullptr));
    EXPECT_FALSE(error.IsLess(nullptr));
    EXPECT_FALSE(error.IsSameKey(&statistics));
    EXPECT_FALSE(error.IsLess(&statistics));
}

// The key is the content plus the empty flag. A row comes first only if its content is larger and
// it is empty while the other isn't: category 5 empty stands before category 3 not empty, but with
// equal flags neither comes first. Rows without an order can thus have different keys.
TEST(ReportRows, HeadlineKeysAndOrder) {
    auto headline = [](CHeadlineReportDataItem row, bool empty) {
        row.SetEmpty(empty);
        return row;
    };
    struct Case {
        const char* what;
        CHeadlineReportDataItem a, b;
        bool sameKey;
        bool aBeforeB;
    };
    // The pair with text x counts as larger than category 9, and pairs compare by role before
    // text: a as kHeadlinePreparedBy stands before z as kHeadlinePreparedFor.
    const Case cases[] = {
        {"same category", headline(CHeadlineReportDataItem(5), false), headline(CHeadlineReportDataItem(5), false),
         true, false},
        {"same category, other empty flag", headline(CHeadlineReportDataItem(5), true),
         headline(CHeadlineReportDataItem(5), false), false, false},
        {"larger content and empty", headline(CHeadlineReportDataItem(5), true),
         headline(CHeadlineReportDataItem(3), false), false, true},
        {"larger content, same flag", headline(CHeadlineReportDataItem(5), false),
         headline(CHeadlineReportDataItem(3), false), false, false},
        {"pair after category", headline(CHeadlineReportDataItem("x", kHeadlineText), true),
         headline(CHeadlineReportDataItem(9), false), false, true},
        {"pairs by role", headline(CHeadlineReportDataItem("a", kHeadlinePreparedBy), true),
         headline(CHeadlineReportDataItem("z", kHeadlinePreparedFor), false), false, true},
        {"pairs by text", headline(CHeadlineReportDataItem("b", kHeadlineText), true),
         headline(CHeadlineReportDataItem("a", kHeadlineText), false), false, true},
        {"equal pairs", headline(CHeadlineReportDataItem("a", kHeadlinePreparedBy), false),
         headline(CHeadlineReportDataItem("a", kHeadlinePreparedBy), false), true, false},
        {"same text, other role", headline(CHeadlineReportDataItem("a", kHeadlinePreparedBy), false),
         headline(CHeadlineReportDataItem("a", kHeadlinePreparedFor), false), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.IsSameKey(&c.b), c.sameKey);
        EXPECT_EQ(c.a.IsLess(&c.b), c.aBeforeB);
        EXPECT_FALSE(c.b.IsLess(&c.a));
        if (c.sameKey) {
            EXPECT_EQ(c.a.KeyHash(), c.b.KeyHash());
        }
    }
    const CHeadlineReportDataItem pair("for Acme", kHeadlinePreparedFor);
    EXPECT_EQ(pair.GetKind(), 3);
    EXPECT_EQ(pair.GetContentForm(), 1);
    EXPECT_EQ(boost::get<IntStringPair>(pair.GetContent()), IntStringPair(kHeadlinePreparedFor, "for Acme"));
    EXPECT_FALSE(pair.IsEmpty());
    // The content is a variant, and boost::get on a value throws bad_get for the type it doesn't
    // hold. The content form, 1 for a pair and 0 for a category, tells which one to ask for.
    EXPECT_THROW(boost::get<int>(pair.GetContent()), boost::bad_get);
    const CHeadlineReportDataItem category(4);
    EXPECT_EQ(category.GetContentForm(), 0);
    EXPECT_EQ(boost::get<int>(category.GetContent()), 4);
    EXPECT_FALSE(category.IsSameKey(nullptr));
    EXPECT_FALSE(category.IsLess(nullptr));
    const CErrorReportDataItem error(3, "a", "b");
    EXPECT_FALSE(category.IsSameKey(&error));
}

// A counter that doesn't fit is clamped and its state says so, whereas an id that doesn't fit
// yields nothing. A clamped count is still a count, but a clamped or cut id would name another
// item.
TEST(WireNumbers, CountersAndIdsFitTheirFieldsOrAreRefused) {
    struct Case {
        const char* text;
        int64_t counter;
        EWireNumber state;
        std::optional<int32_t> id;
    };
    // 4294967298 is 2^32 + 2 and would become id 2 if cut to 32 bits. INT64_MAX is a plain number
    // and one more is saturated, both with the same value, so only the state tells them apart.
    // Text without a number gives id 0, which is not a refusal.
    const Case cases[] = {
        {"42", 42, EWireNumber::kNumber, 42},
        {" +7x", 7, EWireNumber::kNumber, 7},
        {"12-7", 12, EWireNumber::kNumber, 12},
        {"abc", 0, EWireNumber::kNoNumber, 0},
        {"-", 0, EWireNumber::kNoNumber, 0},
        {"-0", 0, EWireNumber::kNumber, 0},
        {"-5", 0, EWireNumber::kNegative, std::nullopt},
        {"2147483647", 2147483647, EWireNumber::kNumber, 2147483647},
        {"4294967298", 4294967298, EWireNumber::kNumber, std::nullopt},
        {"9223372036854775807", INT64_MAX, EWireNumber::kNumber, std::nullopt},
        {"9223372036854775808", INT64_MAX, EWireNumber::kSaturated, std::nullopt},
        {"18446744073709551616", INT64_MAX, EWireNumber::kSaturated, std::nullopt},
        {"99999999999999999999999999", INT64_MAX, EWireNumber::kSaturated, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const WireCounter counter = ParseWireCounter(c.text);
        EXPECT_EQ(counter.value, c.counter);
        EXPECT_EQ(counter.state, c.state);
        EXPECT_EQ(ReadWireId(c.text, "Id"), c.id);
    }
    EXPECT_EQ(SaturatingAdd(INT64_MAX, int64_t{1}), INT64_MAX);
    EXPECT_EQ(SaturatingAdd(INT64_MIN, int64_t{-1}), INT64_MIN);
    // Without the limit this sum would wrap round to 3.
    EXPECT_EQ(SaturatingAdd(UINT64_MAX - 1, uint64_t{5}), UINT64_MAX);
    EXPECT_EQ(SaturatingMultiply(UINT64_MAX / 2, uint64_t{3}), UINT64_MAX);
}

// Signed fields (levels, row values) keep their sign and stop at the limits.
TEST(WireNumbers, SignedLeadingNumbersKeepTheirSignAndSaturate) {
    struct Case {
        const char* text;
        int64_t value;
        std::optional<int32_t> small;
    };
    // The two functions treat missing digits differently: for abc the 64-bit one returns 0, just
    // as for a real zero, and the 32-bit one returns nothing. The limits are exact: -2147483648
    // still fits 32 bits, 2147483648 doesn't.
    const Case cases[] = {
        {" 12|30", 12, 12},
        {"+7x", 7, 7},
        {"-5", -5, -5},
        {"abc", 0, std::nullopt},
        {"-", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"-2147483648", -2147483648LL, INT32_MIN},
        {"2147483648", 2147483648LL, std::nullopt},
        {"99999999999999999999", INT64_MAX, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"-99999999999999999999", INT64_MIN, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingInt64(c.text), c.value);
        EXPECT_EQ(LeadingInt32(c.text), c.small);
    }
}

TEST(WireNumbers, WhatDoesNotFitIsLoggedWithAnEscapedExcerpt) {
    const std::filesystem::path log = std::filesystem::path(testing::TempDir()) / "wirenumbers.log";
    ASSERT_TRUE(CLogger::Open(log.c_str()));
    CKVFReportDataItem row;
    // Two counters in this line don't fit, and neither does the id in the next one, which makes
    // the three log lines counted below. The row whose values fit must add none.
    row.SetText("host|-5\x1b[31m|99999999999999999999");
    row.ParseIdNameRanges("3;4294967298|x;1-2;3-4");
    CKVFReportDataItem fits;
    fits.SetText("host|5|6");
    // Closed before the file is read back, so that no line is still waiting in a buffer.
    CLogger::Close();
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    const std::string lines = text.str();
    EXPECT_NE(lines.find("Counter \"-5\\x1B[31m\" is negative"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Counter \"99999999999999999999\" is too large: counted as 9223372036854775807"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Id \"4294967298\" is out of range"), std::string::npos) << lines;
    // The raw escape byte must not reach the log, because a terminal showing the file would obey
    // it. It appears there as the four characters \x1B.
    EXPECT_EQ(lines.find('\x1b'), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    std::filesystem::remove(log);
}

}  // namespace

