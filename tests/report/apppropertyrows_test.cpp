// Application property rows: per-property totals of the application rows and
// the statistics rows made of them.

#include "report/AppPropertyRows.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The counters of one application. Bit n of the mask stands for property n + 1, so 0x5 means
// properties 1 and 3.
struct Amounts {
    uint32_t mask;
    int64_t first;
    int64_t second;
};

// The text reads "position;property|name;first-sum;second-sum". counter1 and counter2 are the
// property's own totals; counter3 and counter4 are the sums over the properties and repeat in each
// row.
struct ExpectedRow {
    const char* text;
    int id;
    const char* name;
    int64_t counter1, counter2, counter3, counter4;
};

struct Case {
    const char* what;
    std::vector<Amounts> amounts;
    std::vector<ExpectedRow> rows;
};

// The sums add up property totals, not applications: in the first case the application with mask
// 0x5 counts under both properties, so 150 + 100 gives 250 and 3 + 2 gives 5. Bit 15 is property
// 16, which has no name: it gets no row, but its 40 still raises the sum to 50. A mask with only
// bits from the twentieth up adds nothing, not even to NONE.
const Case kCases[] = {
    {"two properties of one application",
     {{0x5, 100, 2}, {0x1, 50, 1}},
     {{"1;1|Bandwidth Consuming;150-250;3-5", 1, "Bandwidth Consuming", 150, 3, 250, 5},
      {"2;3|Encrypted;100-250;2-5", 3, "Encrypted", 100, 2, 250, 5}}},
    {"empty mask", {{0, 10, 1}}, {{"1;0|NONE;10-10;1-1", 0, "NONE", 10, 1, 10, 1}}},
    {"unnamed property counts only in the totals",
     {{1u << 15, 40, 4}, {0x1, 10, 1}},
     {{"1;1|Bandwidth Consuming;10-50;1-5", 1, "Bandwidth Consuming", 10, 1, 50, 5}}},
    {"bits above the nineteenth are ignored",
     {{1u << 19, 40, 4}, {0x80000001u, 10, 1}},
     {{"1;1|Bandwidth Consuming;10-10;1-1", 1, "Bandwidth Consuming", 10, 1, 10, 1}}},
    {"last named property",
     {{1u << 12, 7, 1}},
     {{"1;13|SaaS / IaaS;7-7;1-1", 13, "SaaS / IaaS", 7, 1, 7, 1}}},
    {"equal totals by property number",
     {{0x6, 5, 1}},
     {{"1;2|Time/Productivity Consuming;5-10;1-2", 2, "Time/Productivity Consuming", 5, 1, 10, 2},
      {"2;3|Encrypted;5-10;1-2", 3, "Encrypted", 5, 1, 10, 2}}},
    {"no applications", {}, {}},
};

// The copy taken before AddPropertyRows shows that making rows leaves the totals as they were. The
// size check has to be an ASSERT, because the loop indexes the expected rows by the number of
// actual ones.
TEST(ReportContainersPropertyRows, RowsPerProperty) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        AppPropertyTotals totals;
        for (const Amounts& a : c.amounts) AddPropertyCounters(totals, a.mask, a.first, a.second);
        const AppPropertyTotals before = totals;
        CReportData report(2);
        AddPropertyRows(totals, report);
        EXPECT_EQ(totals, before);
        ASSERT_EQ(report.ItemCount(), c.rows.size());
        size_t i = 0;
        for (const auto& item : report.Items()) {
            const auto row = std::dynamic_pointer_cast<CKVFReportDataItem>(item);
            ASSERT_NE(row, nullptr);
            const ExpectedRow& e = c.rows[i++];
            EXPECT_STREQ(row->GetText().CStr(), e.text);
            EXPECT_EQ(row->GetId(), e.id);
            EXPECT_STREQ(row->GetName().CStr(), e.name);
            EXPECT_EQ(row->GetCounter1(), e.counter1);
            EXPECT_EQ(row->GetCounter2(), e.counter2);
            EXPECT_EQ(row->GetCounter3(), e.counter3);
            EXPECT_EQ(row->GetCounter4(), e.counter4);
            EXPECT_EQ(row->GetKind(), 61);
        }
    }
}

// An empty mask collects under key 0. Bit 18 is the highest that counts and lands under key 19,
// although that property has no name in the rows.
TEST(ReportContainersPropertyRows, CountersPerPropertyNumber) {
    AppPropertyTotals totals;
    AddPropertyCounters(totals, 0x5, 100, 2);
    AddPropertyCounters(totals, 0x1, 50, 1);
    AddPropertyCounters(totals, 0, 3, 3);
    AddPropertyCounters(totals, 1u << 18, 9, 9);
    const AppPropertyTotals expected = {{0, {3, 3}}, {1, {150, 3}}, {3, {100, 2}}, {19, {9, 9}}};
    EXPECT_EQ(totals, expected);
}

// Rows are appended: the earlier row has to stay in front as the same object, not as a copy. Mask
// 0x8 is bit 3, so property 4.
TEST(ReportContainersPropertyRows, RowsFollowExistingRows) {
    CReportData report(2);
    auto existing = std::make_shared<CKVFReportDataItem>();
    existing->SetText("earlier|1|1");
    report.AddItem(existing);
    AppPropertyTotals totals;
    AddPropertyCounters(totals, 0x8, 4, 4);
    AddPropertyRows(totals, report);
    ASSERT_EQ(report.ItemCount(), 2u);
    EXPECT_EQ(report.Items().front(), existing);
    EXPECT_STREQ(std::static_pointer_cast<CKVFReportDataItem>(report.Items().back())->GetName().CStr(), "Tunneling");
}

}  // namespace
