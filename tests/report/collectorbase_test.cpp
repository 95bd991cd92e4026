/*
 * Checks the steps that collectors share, using FakeCollector to supply replies and directory
 * pages. One group of tests follows top entries from the request text through the reply to the
 * filter values, which are changed in place. Another builds report tables: the risk rating worked
 * out from a risk table already in the report, the headline, and the labels and settings of a
 * table. The last group merges directory accounts into the filter values and checks that a failure
 * leaves those values alone. Most tests run a table of cases with a new collector for each, so
 * recorded requests don't mix.
 */
#include "FakeCollector.h"

#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "transobj7/AppDB.h"

#include <gtest/gtest.h>

#include <boost/variant/get.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Node type 2 is the default because it is the one for which the cases below see a top entries
// request go out.
CReportConfigItem TopItem(int top, const std::string& excludes, int nodeType = 2) {
    CReportConfigItem item;
    item.SetCategory(nodeType);
    item.SetTopDataFilter(top);
    item.SetFilterExcludeString(excludes);
    return item;
}

// The text is "name|first counter|second counter", the same form as a row in a canned reply.
std::shared_ptr<CReportDataItem> Row(const char* text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(text);
    return row;
}

// The cast is unchecked, so use this only on tables whose rows are all CKVFReportDataItem.
std::vector<std::string> Texts(const CReportData& report) {
    std::vector<std::string> texts;
    for (const auto& row : report.Items()) {
        texts.emplace_back(static_cast<const CKVFReportDataItem&>(*row).GetText().CStr());
    }
    return texts;
}

}  // namespace

// The collector is destroyed through a pointer to its base class, which is defined only if that
// base has a virtual destructor.
TEST(CollectorBase, DeletedThroughInterface) {
    std::unique_ptr<CDataCollector> collector = std::make_unique<FakeCollector>();
    CReportCollection collection;
    collector->AddCollectData(&collection);
    EXPECT_EQ(collection.Reports().size(), 1u);
}

// The count asked for is the top number plus the number of exclude entries, so that enough names
// remain after the exclusions. For a merge the top number is first multiplied by ten. In the small
// cases the text asks for five more: 10 + 3 + 5 = 18 for a member, 100 + 3 + 5 = 108 for a merge.
// The large member count gets no such extra: 214748365 + 1 = 214748366. Ten times that top number
// is 2147483650, above the 32-bit limit, so it is clamped to 2147483647.
TEST(CollectorBase, TopEntriesRequest) {
    struct Case {
        const char* name;
        int top;
        const char* excludes;
        int nodeType;
        bool merging;
        const char* expectedUserTable;  // null: nothing is sent
    };
    const Case cases[] = {
        {"member request", 10, "a;b;c", 2, false, " user 18 "},
        {"consolidation merge", 10, "a;b;c", 2, true, " user 108 "},
        // An empty exclude text parses to one empty entry, which is counted too.
        {"no excludes", 5, "", 2, false, " user 11 "},
        {"no top filter", 0, "", 2, false, nullptr},
        {"negative top: no top filter", -1, "", 2, true, nullptr},
        {"large top for a member", 214748365, "", 2, false, " user 214748366 "},
        {"large top merged: clamped", 214748365, "", 2, true, " user 2147483647 "},
        {"largest top: clamped", INT32_MAX, "a;b", 2, false, " user 2147483647 "},
        {"application risk item", 25, "", 6, false, nullptr},
        {"url category item", 25, "", 3, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        CReportConfigItem item = TopItem(c.top, c.excludes, c.nodeType);
        item.SetTimeUnit(2);
        item.SetTimeOffset(3);
        item.SetTimeSpan(4);
        std::vector<std::string> values{""};
        if (c.merging) {
            // No reply is queued, so the list is empty even though a request may have gone out;
            // the request text is what counts here.
            EXPECT_TRUE(collector.QueryTopEntries(&item, true).empty());
        } else {
            collector.QueryTopDataFilter(&item, values);
        }
        if (c.expectedUserTable == nullptr) {
            EXPECT_TRUE(collector.requests.empty());
            EXPECT_EQ(values, std::vector<std::string>{""});
            continue;
        }
        ASSERT_EQ(collector.requests.size(), 1u);
        const std::string& request = collector.requests[0];
        // Time unit 2 is "weeks", followed by offset 3 and span 4 as set above.
        EXPECT_EQ(request.rfind("stat2 weeks 3 4 tables ", 0), 0u) << request;
        EXPECT_NE(request.find(c.expectedUserTable), std::string::npos) << request;
        EXPECT_EQ(request.find("filter"), std::string::npos) << request;
    }
}

// Runs the whole way from reply to filter values. In the first case "#" is dropped without using
// up the single top place and bob is excluded, which leaves alice. The lone empty value means
// unfiltered: it gives way once a name is found, and stays when the users table is missing or
// holds only excluded names. Values configured beforehand stay in front of the new ones.
TEST(CollectorBase, TopEntriesBecomeFilterValues) {
    struct Case {
        const char* name;
        const char* reply;
        int top;
        const char* excludes;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"placeholder and exclude", "+OK\n--user\n#|0|0\nalice|9|1\nbob|8|1\n.\n", 1, "bob", {""}, {"alice"}},
        {"cut to top", "+OK\n--app\nweb|1|1\n--user\nalice|9|1\nbob|8|1\ncarol|7|1\n.\n", 2, "", {""},
         {"alice", "bob"}},
        {"configured values kept", "+OK\n--user\nalice|9|1\n.\n", 3, "", {"dave"}, {"dave", "alice"}},
        {"no users table", "+OK\n--app\nweb|1|1\n.\n", 3, "", {""}, {""}},
        {"only excluded users", "+OK\n--user\nbob|8|1\n.\n", 3, "bob", {""}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        collector.replies.push_back(c.reply);
        CReportConfigItem item = TopItem(c.top, c.excludes);
        std::vector<std::string> values = c.before;
        collector.QueryTopDataFilter(&item, values);
        EXPECT_EQ(values, c.after);
    }
}

// The placeholder is removed from the middle of the list too, not just from its start. A failed
// request gives an empty list, which callers can't tell from a reply without users.
TEST(CollectorBase, TopEntriesDropPlaceholdersAndFailures) {
    FakeCollector collector;
    collector.replies.push_back("+OK\n--user\nalice|9|1\n#|0|0\nbob|8|1\n.\n");
    CReportConfigItem item = TopItem(3, "");
    TopEntryList entries = collector.QueryTopEntries(&item, false);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(CDataCollector::GetItemName(entry));
    EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob"}));

    FakeCollector failing;
    failing.failRequests = true;
    EXPECT_TRUE(failing.QueryTopEntries(&item, false).empty());
}

// Tests the filtering step without a request. An empty value is removed only when it comes first
// and a name is there to replace it: {"y", ""} plus x becomes {"y", "", "x"}. Names keep the order
// of the entries; they aren't sorted.
TEST(CollectorBase, ApplyTopDataFilter) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        int top;
        const char* excludes;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"leading placeholder dropped", {"#", "alice", "bob"}, 1, "bob", {""}, {"alice"}},
        {"no names keep the unfiltered value", {"#"}, 5, "", {""}, {""}},
        {"exclusions keep order", {"c", "a", "b"}, 5, "a", {}, {"c", "b"}},
        {"non-empty first value stays", {"x"}, 5, "", {"y", ""}, {"y", "", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TopEntryList entries;
        for (const char* name : c.entries) entries.push_back(Row((std::string(name) + "|1|1").c_str()));
        CReportConfigItem item = TopItem(c.top, c.excludes);
        std::vector<std::string> values = c.before;
        CDataCollector::ApplyTopDataFilter(entries, &item, values);
        EXPECT_EQ(values, c.after);
    }
}

// A placeholder is a statistics row whose name is exactly "#". Headline and error items with the
// same text must not match, or real content would be dropped. A headline item holding a number has
// an empty name.
TEST(CollectorBase, PlaceholderOnlyForStatisticsRows) {
    EXPECT_TRUE(CDataCollector::IsPlaceholderItem(Row("#|0|0")));
    EXPECT_FALSE(CDataCollector::IsPlaceholderItem(Row("#a|0|0")));
    EXPECT_FALSE(CDataCollector::IsPlaceholderItem(std::make_shared<CHeadlineReportDataItem>("#", kHeadlineText)));
    EXPECT_FALSE(CDataCollector::IsPlaceholderItem(std::make_shared<CErrorReportDataItem>(0, "#", "")));
    EXPECT_EQ(CDataCollector::GetItemName(std::make_shared<CHeadlineReportDataItem>(2)), "");
}

// The rating is the average level weighted by count: (1*30 + 3*10 + 4*10) / 50 = 2.0. If the first
// counters add up to 0, the second ones are used: (2*10 + 4*30) / 40 = 3.5. Levels 0 and 5 are
// ignored, and with nothing left to weigh the result is "0.0".
TEST(CollectorBase, RiskRating) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        const char* rating;
    };
    // 4294967298 is 2^32 + 2, so cutting it to 32 bits would turn it into level 2 and give 1.9
    // instead of 1.0. In the case near the limit the two counts already overflow a signed 64-bit
    // sum, yet the average must still be 3.0.
    const Case cases[] = {
        {"first counters", {"1|30|0", "3|10|0", "4|10|0"}, "2.0"},
        {"second counters when the first are 0", {"2|0|10", "4|0|30"}, "3.5"},
        {"levels out of range ignored", {"5|100|100", "0|50|50"}, "0.0"},
        {"level not a number", {"high|10|10", "2|10|0"}, "2.0"},
        {"negative count counts 0", {"4|-50|0", "1|10|0"}, "1.0"},
        {"level beyond 32 bits is no level", {"4294967298|90|0", "1|10|0"}, "1.0"},
        {"counts near the limit", {"4|9223372036854775807|0", "2|9223372036854775807|0"}, "3.0"},
        {"empty table", {}, "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        CSortedReportDataCollection report;
        auto risk = std::make_shared<CReportData>(2);
        // The kind is set before the table is added, since the report's tables are looked up by
        // kind.
        risk->SetKind(kKindRisk);
        for (const char* text : c.rows) risk->AddItem(Row(text));
        report.Add(risk);

        collector.CollectRiskRating(&report);
        ASSERT_EQ(report.SubReports().count(kKindRiskRating), 1u);
        const CReportData& rating = *report.SubReports().find(kKindRiskRating)->second;
        EXPECT_EQ(rating.GetTypeCode(), 2);
        EXPECT_EQ(boost::get<std::string>(rating.GetHeading()), "Risk Rating");
        EXPECT_EQ(Texts(rating), std::vector<std::string>{c.rating});
    }
}

// The report shares the risk table with the test, so changing its rows after Add affects the next
// call. The first call gives 4.0; the second has to replace that table, not add another one under
// the same kind.
TEST(CollectorBase, RiskRatingReplacedOnSecondCall) {
    FakeCollector collector;
    CSortedReportDataCollection report;
    auto risk = std::make_shared<CReportData>(2);
    risk->SetKind(kKindRisk);
    risk->AddItem(Row("4|10|0"));
    report.Add(risk);

    collector.CollectRiskRating(&report);
    risk->Clear();
    risk->AddItem(Row("2|10|0"));
    collector.CollectRiskRating(&report);

    ASSERT_EQ(report.SubReports().count(kKindRiskRating), 1u);
    EXPECT_EQ(Texts(*report.SubReports().find(kKindRiskRating)->second), std::vector<std::string>{"2.0"});
}

// A null report is accepted, and a report without a risk table gets no rating table, not even one
// reading "0.0".
TEST(CollectorBase, RiskRatingNeedsRiskTable) {
    FakeCollector collector;
    collector.CollectRiskRating(nullptr);
    CSortedReportDataCollection report;
    collector.CollectRiskRating(&report);
    EXPECT_TRUE(report.SubReports().empty());
}

// The first row holds the node type as a number, the second the text. The filter value is used for
// types 2, 7 and 10, unless it is empty or the filters are merged; then the description takes its
// place. Type 6 has no text row, while types 9 and 42 show the description even when a value is
// given.
TEST(CollectorBase, Headline) {
    struct Case {
        const char* name;
        int nodeType;
        const char* value;
        bool merge;
        const char* text;  // "" means no second row
    };
    const Case cases[] = {
        {"user value", 2, "alice", false, "alice"},
        {"user merged", 2, "alice", true, "Top users"},
        {"user without value", 2, "", false, "Top users"},
        {"address value", 7, "10.0.0.1", false, "10.0.0.1"},
        {"property value", 10, "Encrypted", false, "Encrypted"},
        {"usage and risk has none", 6, "alice", false, ""},
        {"security uses description", 9, "alice", false, "Top users"},
        {"unknown type uses description", 42, "alice", false, "Top users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        CReportConfigItem item;
        item.SetCategory(c.nodeType);
        item.SetDescription("Top users");
        item.SetMergeMultiFilter(c.merge);
        std::shared_ptr<CReportData> headline = collector.AddHeadlineItems(item, c.value);
        EXPECT_EQ(headline->GetTypeCode(), 8);
        EXPECT_EQ(headline->GetKind(), kKindHeadline);
        const auto& rows = headline->Items();
        ASSERT_EQ(rows.size(), std::string(c.text).empty() ? 1u : 2u);
        const auto& first = static_cast<const CHeadlineReportDataItem&>(*rows.front());
        EXPECT_EQ(first.GetContentForm(), 0);
        EXPECT_EQ(boost::get<int>(first.GetContent()), c.nodeType);
        if (rows.size() == 2) {
            const auto& second = static_cast<const CHeadlineReportDataItem&>(*rows.back());
            EXPECT_EQ(boost::get<IntStringPair>(second.GetContent()), IntStringPair(kHeadlineText, c.text));
        }
    }
}

// The loop runs once for a single appliance and once for a member of a group. The application
// database and its time stamp come from the appliance both times; the malicious files come from
// the group when there is one.
TEST(CollectorBase, TableLabelsAndSettings) {
    CApplianceConfigItem appliance;
    appliance.SetAddress("192.0.2.7:807");
    auto database = std::make_shared<CT7AppDB>();
    appliance.SetApplicationDatabase(42, database);
    CConsolidationConfigItem group;

    for (bool member : {false, true}) {
        SCOPED_TRACE(member);
        FakeCollector collector;
        collector.m_pApplianceConfig = &appliance;
        collector.m_pConsolidationConfig = member ? &group : nullptr;
        CReportConfigItem item;
        item.SetType(kReportTypeFirewallHistory);

        auto table = std::make_shared<CReportData>(item.GetType());
        collector.PrepareReportData(*table, 13, 15);
        EXPECT_EQ(table->GetKind(), 13);
        EXPECT_EQ(table->GetEntryCount(), 15);
        EXPECT_EQ(table->GetApplicationDatabase(), database);
        EXPECT_EQ(table->GetApplicationDatabaseTimeStamp(), 42);
        // Pointers are compared: the table refers to the list inside the configuration object, so
        // that object has to outlive the table.
        EXPECT_EQ(table->GetMaliciousFiles(), member ? &group.MaliciousFiles() : &appliance.MaliciousFiles());

        CSortedReportDataCollection report;
        // AddSubReport works on the shared table itself, so the heading and second text can be
        // read through the test's own pointer afterwards.
        collector.AddSubReport(item, report, table);
        ASSERT_EQ(report.SubReports().count(13), 1u);
        EXPECT_EQ(boost::get<std::string>(table->GetHeading()), "Appliance 192.0.2.7:807");
        EXPECT_EQ(table->GetSecondText(), "Report Type: Firewall History");
    }
}

// Accounts from all pages are merged with the values already there, then sorted with numbers
// compared as numbers: user2 comes before user10, which plain text order would reverse. Sorting
// spans pages, so user2 from the second page lands between user1 and user3. If nobody is found,
// the list gets kNoMatchingAdUser instead of staying empty. The expected result is the "no more
// rows" code, which here marks a search that ran to its end.
TEST(CollectorBase, DirectoryUsers) {
    // Entries are keyed by display name, so two names with one account stay separate in the page
    // and the repeat has to be removed by the code under test.
    const auto users = [](std::vector<std::pair<const char*, const char*>> entries) {
        ADEntryMap page;
        for (const auto& [name, account] : entries) page[name].sAMAccountName = account;
        return page;
    };
    struct Case {
        const char* name;
        std::vector<ADEntryMap> pages;
        const char* excludes;
        std::vector<std::string> before;
        std::vector<std::string> after;
        HRESULT result;
    };
    const Case cases[] = {
        {"sorted by number, repeats removed",
         {users({{"User Ten", "user10"}, {"User Two", "user2"}, {"User Two B", "user2"}})}, "", {}, {"user2", "user10"},
         kHrAdsNoMoreRows},
        {"excluded user removed",
         {users({{"User Ten", "user10"}, {"User Two", "user2"}, {"User Two B", "user2"}})}, "user10", {}, {"user2"},
         kHrAdsNoMoreRows},
        {"nobody found", {}, "", {}, {kNoMatchingAdUser}, kHrAdsNoMoreRows},
        {"leading empty value removed", {users({{"b", "bob"}})}, "", {"", "alice"}, {"alice", "bob"},
         kHrAdsNoMoreRows},
        {"paged past a full page", {users({{"a", "user1"}, {"b", "user3"}}), users({{"c", "user2"}})}, "", {},
         {"user1", "user2", "user3"}, kHrAdsNoMoreRows},
    };
    CADServerConfigItem server;
    server.SetADServer("dc.example.test");
    server.SetADPort(636);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        collector.directory.pages = c.pages;
        CReportConfigItem item;
        item.SetFilterExcludeString(c.excludes);
        std::vector<std::string> values = c.before;
        EXPECT_EQ(collector.MatchActiveDirectoryUsers(server, item, "(memberOf=CN=Staff)", values), c.result);
        EXPECT_EQ(values, c.after);
        EXPECT_EQ(collector.directory.receivedFilter, "(memberOf=CN=Staff)");
        EXPECT_EQ(collector.directory.connectedServer, "dc.example.test");
        EXPECT_EQ(collector.directory.connectedPort, 636);
        EXPECT_TRUE(collector.directory.disconnected);
    }
}

// Values change only after the whole search has succeeded. When the second page fails, user9 from
// the first page must not appear in the list.
TEST(CollectorBase, DirectoryFailuresLeaveValues) {
    const HRESULT kLogonFailure = static_cast<HRESULT>(0x8007052Eu);
    const HRESULT kServerDown = static_cast<HRESULT>(0x8007203Au);
    struct Case {
        const char* name;
        HRESULT connect;
        size_t failPage;
        bool haveClient;
        HRESULT result;
    };
    const Case cases[] = {
        {"bind refused", kLogonFailure, 0, true, kLogonFailure},
        {"search fails", 0, 1, true, kServerDown},
        {"second page fails", 0, 2, true, kServerDown},
        {"no directory client", 0, 0, false, kHrPointer},
    };
    CADServerConfigItem server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        collector.haveDirectory = c.haveClient;
        collector.directory.connectResult = c.connect;
        // 0 matches no page, because the fake compares with page numbers from 1; the first and
        // last cases therefore fail for their own reasons.
        collector.directory.failSearchAtPage = c.failPage;
        collector.directory.searchFailure = kServerDown;
        ADEntryMap page;
        page["x"].sAMAccountName = "user9";
        // Two pages are needed so that the first answers "page full" and the search goes on to the
        // second.
        collector.directory.pages = {page, page};
        CReportConfigItem item;
        std::vector<std::string> values{"keep"};
        EXPECT_EQ(collector.MatchActiveDirectoryUsers(server, item, "(cn=*)", values), c.result);
        EXPECT_EQ(values, std::vector<std::string>{"keep"});
    }
}
