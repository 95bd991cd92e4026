// VPN usage and tunnel-availability rows: reply lines, refused lines with
// their exact texts, merge, keys and order.

#include "report/KVFReportDataItem.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks the two VPN report rows from the outside. Each table of reply lines goes through Refusal
// first for the error text, and lines that are accepted are then built again so that their parsed
// fields can be compared. The later tests start from rows that parse and exercise key comparison,
// merging, ordering and SetText. The constants hold the exact messages, one per class for a wrong
// number of fields and one for a field that is not a number, so a changed wording fails here.
constexpr const char* kUsageFormat = "unexpected data format in CVpnUsageReportDataItem::CVpnUsageReportDataItem";
constexpr const char* kUsageNumber =
    "not able to parse numeric data in CVpnUsageReportDataItem::CVpnUsageReportDataItem";
constexpr const char* kTunnelFormat =
    "unexpected data format in CVpnTunnelAvailabilityReportDataItem::CVpnTunnelAvailabilityReportDataItem";
constexpr const char* kTunnelNumber =
    "not able to parse numeric data in CVpnTunnelAvailabilityReportDataItem::CVpnTunnelAvailabilityReportDataItem";

// The text of the std::invalid_argument the constructor throws, or "" when it
// accepts the line.
template <typename Row>
std::string Refusal(const std::string& line) {
    try {
        // Building the row is the whole check, the object itself is dropped. An exception of
        // another type is not caught here and ends the running test as a failure.
        Row row(line);
        return "";
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

struct UsageCase {
    const char* line;
    const char* error;  // "" when accepted
    const char* name;
    int64_t duration, count, part1, part2;
};

// A trailing bar counts as one more, empty field: "alice|1|2|3|4|" has six fields and gets the
// format error, while "alice|1|2|3|" has the right five and fails on the empty number. Leading
// digits are enough, so "12abc" reads as 12, but a value too large for the field is refused rather
// than clamped. An empty name is accepted.
const UsageCase kUsageCases[] = {
    {"alice | 3600 | 12 | 1000 | 2000", "", "alice", 3600, 12, 1000, 2000},
    {"\tbob\r|1|2|3|4\r\n", "", "bob", 1, 2, 3, 4},
    {"|1|2|3|4", "", "", 1, 2, 3, 4},
    {"carol|12abc|1|1|1", "", "carol", 12, 1, 1, 1},
    {"dave|-5|1|1|1", "", "dave", -5, 1, 1, 1},
    {"alice|3600|12|1000", kUsageFormat, "", 0, 0, 0, 0},
    {"alice|1|2|3|4|", kUsageFormat, "", 0, 0, 0, 0},
    {"", kUsageFormat, "", 0, 0, 0, 0},
    {"alice|x|12|1000|2000", kUsageNumber, "", 0, 0, 0, 0},
    {"alice|1|2|3|", kUsageNumber, "", 0, 0, 0, 0},
    {"alice|99999999999999999999|1|1|1", kUsageNumber, "", 0, 0, 0, 0},
    {"alice|1||3|4", kUsageNumber, "", 0, 0, 0, 0},
};

TEST(ReportRowsVpn, UsageLines) {
    for (const UsageCase& c : kUsageCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Refusal<CVpnUsageReportDataItem>(c.line), c.error);
        // A refused line has no row to compare, and building one below would throw out of the loop
        // and skip the remaining cases.
        if (*c.error != '\0') continue;
        const CVpnUsageReportDataItem row(c.line);
        EXPECT_EQ(row.GetName(), c.name);
        EXPECT_EQ(row.GetDuration(), c.duration);
        EXPECT_EQ(row.GetCounter2(), c.count);
        EXPECT_EQ(row.GetTrafficPart1(), c.part1);
        EXPECT_EQ(row.GetTrafficPart2(), c.part2);
        // Counter1 is derived from both traffic parts: the first line gives 1000 + 2000 = 3000.
        EXPECT_EQ(row.GetCounter1(), c.part1 + c.part2);
        EXPECT_EQ(row.GetCounter3(), 0);
        EXPECT_EQ(row.GetCounter4(), 0);
        EXPECT_EQ(row.GetKind(), 0);
    }
}

struct TunnelCase {
    const char* line;
    const char* error;
    const char* name;
    float availability;
};

// The number is in thousandths, so 99500 becomes 99.5 and "98000.7xyz" becomes 98.0007 with its
// tail ignored. 1e50 is well formed but beyond the range of a float, and is refused like text.
const TunnelCase kTunnelCases[] = {
    {"tunnel-a|99500", "", "tunnel-a", 99.5f},
    {" tunnel-b | 0 ", "", "tunnel-b", 0.0f},
    {"tunnel-c|98000.7xyz", "", "tunnel-c", 98.0007f},
    {"tunnel-a", kTunnelFormat, "", 0},
    {"tunnel-a|1|2", kTunnelFormat, "", 0},
    {"tunnel-a|abc", kTunnelNumber, "", 0},
    {"tunnel-a|", kTunnelNumber, "", 0},
    {"tunnel-a|1e50", kTunnelNumber, "", 0},
};

TEST(ReportRowsVpn, TunnelLines) {
    for (const TunnelCase& c : kTunnelCases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Refusal<CVpnTunnelAvailabilityReportDataItem>(c.line), c.error);
        if (*c.error != '\0') continue;
        const CVpnTunnelAvailabilityReportDataItem row(c.line);
        EXPECT_EQ(row.GetName(), c.name);
        EXPECT_FLOAT_EQ(row.GetAvailability(), c.availability);
        EXPECT_EQ(row.GetCounter1(), 0);
    }
}

TEST(ReportRowsVpn, UsageRowsOfOneNameAddUp) {
    CVpnUsageReportDataItem row("alice|3600|12|1000|2000");
    const CVpnUsageReportDataItem other("alice|60|3|10|20");
    ASSERT_TRUE(row.IsSameKey(&other));
    // Merge adds field by field: 3600 + 60, 12 + 3, 1000 + 10 and 2000 + 20. Counter1 has to stay
    // the sum of the parts, 3000 + 30.
    row.Merge(&other);
    EXPECT_EQ(row.GetDuration(), 3660);
    EXPECT_EQ(row.GetCounter2(), 15);
    EXPECT_EQ(row.GetCounter1(), 3030);
    EXPECT_EQ(row.GetTrafficPart1(), 1010);
    EXPECT_EQ(row.GetTrafficPart2(), 2020);

    // Rows of another class neither match nor merge.
    CKVFReportDataItem statistics;
    // The foreign row carries the same name, so a comparison by name alone would wrongly match it.
    statistics.SetText("alice|5|5");
    EXPECT_FALSE(row.IsSameKey(&statistics));
    EXPECT_FALSE(row.IsLess(&statistics));
    row.Merge(&statistics);
    EXPECT_EQ(row.GetCounter1(), 3030);
    EXPECT_FALSE(row.IsSameKey(nullptr));
}

TEST(ReportRowsVpn, UsageOrderAndKeys) {
    // More traffic sorts first, so the row with 100 is "less" than the one with 10. A row is not
    // less than itself, which sorting relies on, and names that differ only in case are different
    // keys.
    const CVpnUsageReportDataItem big("a|0|0|100|0");
    const CVpnUsageReportDataItem small("b|0|0|10|0");
    const CVpnUsageReportDataItem otherCase("A|0|0|10|0");
    EXPECT_TRUE(big.IsLess(&small));
    EXPECT_FALSE(small.IsLess(&big));
    EXPECT_FALSE(big.IsLess(&big));
    EXPECT_FALSE(big.IsSameKey(&otherCase));
}

// Availability of a tunnel after its rows were merged in the given order.
float MergedAvailability(std::initializer_list<const char*> thousandths) {
    std::vector<CVpnTunnelAvailabilityReportDataItem> rows;
    for (const char* value : thousandths) rows.emplace_back(std::string("tunnel-a|") + value);
    // Merging starts once the vector is complete, because growing it would move the rows. At least
    // one value is required, since the result is read from rows[0].
    for (size_t i = 1; i < rows.size(); ++i) rows[0].Merge(&rows[i]);
    return rows[0].GetAvailability();
}

TEST(ReportRowsVpn, TunnelKeepsTheLowestMeasuredAvailability) {
    struct Case {
        std::initializer_list<const char*> values;
        float expected;
    } cases[] = {
        {{"99500", "98000"}, 98.0f},
        {{"99500", "98000", "0"}, 98.0f},
        {{"97000", "99000"}, 97.0f},
        // A first row without a measurement takes the first real value.
        {{"0", "98000"}, 98.0f},
        {{"10", "98000", "99000"}, 98.0f},
        {{"5", "0"}, 0.005f},
        {{"0", "11"}, 0.011f},
    };
    // A zero never lowers a measured value: 99.5, 98, 0 ends at 98. A first value of 10 (0.01)
    // still gives way to 98, while 11 (0.011) is taken over a first 0.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(MergedAvailability(c.values), c.expected);
}

TEST(ReportRowsVpn, TunnelMergeTakesTheCountersWithTheValue) {
    CVpnTunnelAvailabilityReportDataItem row("t|99000");
    CVpnTunnelAvailabilityReportDataItem lower("t|50000");
    lower.SetCounter1(7);
    lower.SetCounter4(9);
    row.Merge(&lower);
    EXPECT_EQ(row.GetCounter1(), 7);
    EXPECT_EQ(row.GetCounter4(), 9);
    CVpnTunnelAvailabilityReportDataItem higher("t|60000");
    higher.SetCounter1(100);
    // The higher availability loses, and its counter of 100 is neither copied nor added: the 7
    // that came with 50.0 stays.
    row.Merge(&higher);
    EXPECT_EQ(row.GetCounter1(), 7);
    EXPECT_TRUE(higher.IsLess(&row));
    EXPECT_FALSE(row.IsLess(&higher));
}

TEST(ReportRowsVpn, SetTextReplacesTheWholeRowOrNothing) {
    CVpnUsageReportDataItem usage("alice|1|2|3|4");
    // The kind is not part of the text, so a non-zero value shows whether SetText resets it. A
    // successful call does; the failed call further down must leave both name and kind alone.
    usage.SetKind(68);
    usage.SetText("bob|10|20|30|40");
    EXPECT_EQ(usage.GetName(), "bob");
    EXPECT_EQ(usage.GetDuration(), 10);
    EXPECT_EQ(usage.GetCounter1(), 70);
    EXPECT_EQ(usage.GetKind(), 0);

    usage.SetKind(68);
    try {
        usage.SetText("carol|x|1|1|1");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), kUsageNumber);
    }
    EXPECT_EQ(usage.GetName(), "bob");
    EXPECT_EQ(usage.GetKind(), 68);

    CVpnTunnelAvailabilityReportDataItem tunnel("t|99000");
    tunnel.SetKind(67);
    tunnel.SetText("u|50000");
    EXPECT_EQ(tunnel.GetName(), "u");
    EXPECT_FLOAT_EQ(tunnel.GetAvailability(), 50.0f);
    EXPECT_EQ(tunnel.GetKind(), 0);
    EXPECT_THROW(tunnel.SetText("u"), std::invalid_argument);
    EXPECT_EQ(tunnel.GetName(), "u");
}

}  // namespace
