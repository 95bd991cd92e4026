/*
 * Checks the text of statistics requests built from a configuration item, and the way back from a
 * reply keyword to a report kind. BuildStatQuery writes the tables of one pass and names the next
 * pass; BuildQueryFilter writes the matching filter; AddDataToCollection runs the passes and sends
 * the joined text, which the fake collector records. Pass 0 covers the general tables, and passes
 * 1 to 4 cover the IPS, virus, ATD and botnet groups. The pass number has to travel with a reply,
 * because a keyword such as user occurs in several passes and its kind depends on the pass.
 */
#include "FakeCollector.h"

#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "transobj7/AppDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// An item that asks for no table at all.
CReportConfigItem EmptyItem(int nodeType = 2) {
    // A new item already asks for tables, as the first worked example shows, so the counts have to
    // be cleared. The section flags are left as the constructor set them.
    CReportConfigItem item;
    item.SetCategory(nodeType);
    for (const auto& field : kReportCountFields) item.SetCount(field.count, 0);
    return item;
}

// For tests that look only at the text: next is thrown away, and because pass is a copy here, a
// pass number moved on by BuildStatQuery is lost too.
std::string Query(FakeCollector& collector, const CReportConfigItem& item, int level, int pass = 0) {
    int next = 0;
    return collector.BuildStatQuery(item, "days 7 7 ", ' ', level, pass, next);
}

bool Skipped(const FakeCollector& collector, const std::string& keyword) {
    return collector.SkippedColumns().count(keyword) != 0;
}

}  // namespace

TEST(StatQuery, WorkedExampleUserActivityRSeries) {
    FakeCollector collector;
    collector.featureLevel = 3;
    // The counts stay at their defaults. The request asks for 15 rows per table, which is a
    // default of 10 plus the 5 that are added on the way out.
    CReportConfigItem item;
    item.SetCategory(2);
    item.SetFilterString("alice");
    auto report = std::make_shared<CSortedReportDataCollection>();
    CReportCollection collection;
    ASSERT_TRUE(collector.AddDataToCollection(false, &item, "alice", report, &collection).IsOk());

    // A fatal check, since the next one reads the first element. No security group has a count, so
    // a single request is enough.
    ASSERT_EQ(collector.requests.size(), 1u);
    EXPECT_EQ(collector.requests[0],
              "stat2 days 7 7 tables app 15 proto 15 cat 15 risk 15 user 15 urlcats 15 domain 15 target 15 src 15 "
              "geosrc 15 geodst 15 filter user YWxpY2U= \n");
}

TEST(StatQuery, WorkedExampleSecurityTSeries) {
    FakeCollector collector;
    CReportConfigItem item = EmptyItem(9);
    item.SetTimeUnit(0);
    item.SetTimeOffset(24);
    item.SetTimeSpan(24);
    // A general count goes out with 5 added, 10 as 15. The group counts set below go out
    // unchanged, 5 as 5.
    item.SetCount(EReportCount::Ips, 10);
    item.SectionFlags().m_nIpsUsers = 5;
    item.SectionFlags().m_virus.m_nUsers = 5;

    struct Call {
        int pass;
        const char* query;
        const char* filter;
        int next;
    };
    // Each pass names the next one that has something to ask for. ATD and botnet are empty here,
    // so pass 2 leads straight to 5, past the last group.
    const Call calls[] = {
        {0, "stat2,hours,24,24,tables,ips,15", "", 1},
        {1, "stat2,hours,24,24,tables,user,5", ",filter,flags,active,flags,blocked,flags,7,flags,64", 2},
        {2, "stat2,hours,24,24,tables,user,5", ",filter,flags,active,flags,blocked,flags,7,flags,8", 5},
    };
    int pass = 0;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.pass);
        ASSERT_EQ(pass, call.pass);
        int next = -1;
        // The table part has to be built before the filter. It takes pass by reference and may
        // move it past empty groups, and the filter must describe the group whose tables were
        // really written.
        EXPECT_EQ(collector.BuildStatQuery(item, "hours,24,24,", ',', 2, pass, next), call.query);
        EXPECT_EQ(collector.BuildQueryFilter(item, "", nullptr, ',', 2, pass), call.filter);
        EXPECT_EQ(next, call.next);
        pass = next;
    }
}

TEST(StatQuery, CountRules) {
    struct Case {
        const char* name;
        std::function<void(CReportConfigItem&)> setup;
        int level;
        const char* expectedQuery;  // "" when nothing is sent
        const char* skipped;        // a keyword expected in the skipped set, or null
    };
    // Up to 65529 a general count gets 5 added, and 65530 goes out as it is, so the sum stays
    // within 65535. Content with categories asks for more rows, 400 for 100, but 16383 gets only
    // the 5. The two reputation counts are added and multiplied by ten, so 3 and 4 give 70, and
    // 6553 ends at 65535. The severities flag alone, without a count, asks for 65535 ips rows.
    const Case cases[] = {
        {"below limit gets +5", [](auto& i) { i.SetCount(EReportCount::Application, 65529); }, 3,
         "stat2 days 7 7 tables app 65534", nullptr},
        {"limit sent unchanged", [](auto& i) { i.SetCount(EReportCount::Application, 65530); }, 3,
         "stat2 days 7 7 tables app 65530", nullptr},
        {"content without categories", [](auto& i) { i.SetCount(EReportCount::FileContent, 100); }, 2,
         "stat2 days 7 7 tables content 105", nullptr},
        {"content with categories",
         [](auto& i) {
             i.SetCount(EReportCount::FileContent, 100);
             i.SetCount(EReportCount::FileContentCategories, 3);
         },
         2, "stat2 days 7 7 tables content 400", nullptr},
        {"large content with categories",
         [](auto& i) {
             i.SetCount(EReportCount::FileContent, 16383);
             i.SetCount(EReportCount::FileContentCategories, 1);
         },
         2, "stat2 days 7 7 tables content 16388", nullptr},
        {"reputation times ten",
         [](auto& i) {
             i.SetCount(EReportCount::ReputationBotnet, 3);
             i.SetCount(EReportCount::ReputationSpyware, 4);
         },
         3, "stat2 days 7 7 tables reputation 70", nullptr},
        {"reputation capped", [](auto& i) { i.SetCount(EReportCount::ReputationBotnet, 6553); }, 3,
         "stat2 days 7 7 tables reputation 65535", nullptr},
        {"reputation below level 3", [](auto& i) { i.SetCount(EReportCount::ReputationBotnet, 1); }, 2, "",
         "reputation"},
        {"ips from severities", [](auto& i) { i.SectionFlags().m_bIpsSeverities = true; }, 2,
         "stat2 days 7 7 tables ips 65535", nullptr},
        {"ips at level 1 skipped", [](auto& i) { i.SectionFlags().m_bIpsSeverities = true; }, 1, "", "ips"},
        {"agent at level 1 skipped", [](auto& i) { i.SetCount(EReportCount::UserAgent, 4); }, 1, "", "agent"},
        {"appProp keyword",
         [](auto& i) { i.SetCount(EReportCount::AppProperties, 7); }, 2, "stat2 days 7 7 tables appProp 12", nullptr},
        {"level 2 tables in order",
         [](auto& i) {
             // Set in the reverse of the order in the request, which shows that the builder fixes
             // the order of the tables, not the caller.
             i.SetCount(EReportCount::Virus, 1);
             i.SetCount(EReportCount::Atd, 2);
             i.SetCount(EReportCount::Ips, 3);
             i.SetCount(EReportCount::UserAgent, 4);
         },
         2, "stat2 days 7 7 tables agent 9 ips 8 atd 7 virus 6", nullptr},
        {"nothing asked", [](auto&) {}, 3, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        CReportConfigItem item = EmptyItem();
        c.setup(item);
        EXPECT_EQ(Query(collector, item, c.level), c.expectedQuery);
        // A table left out for its level and a table nobody asked for both give an empty query.
        // Only the set of skipped keywords tells the two apart.
        if (c.skipped != nullptr) {
            EXPECT_TRUE(Skipped(collector, c.skipped));
        } else {
            EXPECT_TRUE(collector.SkippedColumns().empty());
        }
    }
}

TEST(StatQuery, SecurityPasses) {
    struct Case {
        const char* name;
        std::function<void(CReportConfigItem&)> setup;
        int level;
        std::vector<int> passes;
        std::vector<std::string> tables;  // the table part of each request
    };
    // Empty groups cost no request: with only botnet counts set, the passes go from 0 directly to
    // 4. The IPS group has no count for domains and uses that of the sources, so 6 sources also
    // ask for 6 domains. Botnet needs level 3; at level 2 its pass doesn't run at all, and only
    // the general request remains.
    const Case cases[] = {
        {"botnet only falls through to pass 4",
         [](auto& i) {
             i.SetCount(EReportCount::Application, 10);
             i.SectionFlags().m_botnet.m_nUsers = 3;
         },
         3, {0, 4}, {"app 15", "user 3"}},
        {"ips and botnet",
         [](auto& i) {
             i.SetCount(EReportCount::Application, 10);
             i.SectionFlags().m_nIpsUsers = 2;
             i.SectionFlags().m_botnet.m_nApplications = 4;
             i.SectionFlags().m_botnet.m_nUserAgents = 5;
         },
         3, {0, 1, 4}, {"app 15", "user 2", "app 4 agent 5"}},
        {"ips domain takes the sources count",
         [](auto& i) {
             i.SectionFlags().m_nIpsSources = 6;
             i.SectionFlags().m_nIpsGeoSources = 1;
         },
         2, {1}, {"src 6 domain 6 geosrc 1"}},
        {"group order",
         [](auto& i) {
             CSectionFlagSet& g = i.SectionFlags().m_atd;
             // Distinct numbers show which field feeds which keyword. The fields start with users,
             // destinations and geo destinations, but the request starts with app, which is field
             // 7.
             g = {1, 2, 3, 4, 5, 6, 7, 8, 9};
         },
         2, {3}, {"app 7 geosrc 5 proto 6 src 4 domain 8 user 1 dst 2 geodst 3 agent 9"}},
        {"botnet below level 3 is skipped",
         [](auto& i) {
             i.SetCount(EReportCount::Application, 10);
             i.SectionFlags().m_botnet.m_nUsers = 3;
         },
         2, {0}, {"app 15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollector collector;
        collector.featureLevel = c.level;
        CReportConfigItem item = EmptyItem(9);
        c.setup(item);
        auto report = std::make_shared<CSortedReportDataCollection>();
        CReportCollection collection;
        ASSERT_TRUE(collector.AddDataToCollection(false, &item, "", report, &collection).IsOk());
        EXPECT_EQ(collector.passes, c.passes);
        ASSERT_EQ(collector.requests.size(), c.tables.size());
        for (size_t i = 0; i < c.tables.size(); ++i) {
            const std::string& request = collector.requests[i];
            const std::string prefix = "stat2 days 7 7 tables " + c.tables[i];
            // Only the start is compared, because the filter follows the tables. If the request is
            // shorter than the prefix, substr returns what there is and the comparison fails
            // without an exception.
            EXPECT_EQ(request.substr(0, prefix.size()), prefix) << request;
            EXPECT_EQ(request.back(), '\n');
        }
    }
}

TEST(StatQuery, SkippedSecurityGroupIsRecorded) {
    FakeCollector collector;
    CReportConfigItem item = EmptyItem(9);
    item.SectionFlags().m_botnet.m_nUsers = 3;
    // Starts at pass 1, finds groups 1 to 3 empty and moves on to 4. There the level is too low,
    // so the query stays empty, the keyword is recorded as skipped and next reports the end.
    int pass = 1;
    int next = 0;
    EXPECT_EQ(collector.BuildStatQuery(item, "days 7 7 ", ' ', 2, pass, next), "");
    EXPECT_EQ(pass, 4);
    EXPECT_EQ(next, kStatPassDone);
    EXPECT_TRUE(Skipped(collector, "user"));
}

TEST(StatQuery, FilterClause) {
    auto database = std::make_shared<CT7AppDB>();
    CBasicString line("1234|0|0|0|0|0|Facebook|3|4|0|||0|0||0");
    ASSERT_TRUE(database->ParseLine(line).IsOk());
    // Called once the lines are parsed and before the database is used for lookups.
    database->LinkHierarchy();

    struct Case {
        const char* name;
        int nodeType;
        const char* value;
        int flag;
        int level;
        int pass;
        const char* firmware;  // "" unknown
        const char* expected;
        const char* logged;  // a fragment of the expected log line, or null
    };
    const Case cases[] = {
        {"user", 2, "alice", 0, 3, 0, "", " filter user YWxpY2U=", nullptr},
        {"user empty", 2, "", 0, 3, 0, "", "", nullptr},
        {"url category", 3, "Business", 0, 3, 0, "", " filter urlcats 7", nullptr},
        {"url category unknown", 3, "Nothing such", 0, 3, 0, "", "", nullptr},
        {"application category", 4, "Uncategorized", 0, 3, 0, "", " filter cat 0", nullptr},
        {"application any case", 5, "facebook", 0, 3, 0, "", " filter app 1234", nullptr},
        {"application unknown", 5, "Nope", 0, 3, 0, "", "", nullptr},
        {"address", 7, "10.0.0.1", 0, 3, 0, "", " filter src 10.0.0.1", nullptr},
        {"network below level 4", 7, "10.0.0.0/8", 0, 3, 0, "", " filter src 10.0.0.0/8", "Srcnet Filter"},
        {"network at level 4", 7, "10.0.0.0/8", 0, 4, 0, "", " filter srcnet 10.0.0.0/8", nullptr},
        {"ipv6 network", 7, "fe80::/10", 0, 4, 0, "", " filter srcnet fe80::/10", nullptr},
        {"address with extra tokens", 7, "10.0.0.1 flags 7", 0, 4, 0, "", "", "not an address"},
        {"address with line feed", 7, "10.0.0.1\nstat", 0, 4, 0, "", "", "not an address"},
        {"prefix too long", 7, "::1/129", 0, 4, 0, "", "", "not an address"},
        {"host name", 7, "host.example", 0, 4, 0, "", "", "not an address"},
        {"property", 10, "Encrypted", 0, 3, 0, "", " filter appProp 4", nullptr},
        {"last property", 10, "SaaS / IaaS", 0, 3, 0, "", " filter appProp 4096", nullptr},
        {"property NONE", 10, "NONE", 0, 3, 0, "", "", nullptr},
        {"security item value ignored", 9, "alice", 0, 3, 0, "", "", nullptr},
        {"flags new firmware", 9, "", 3, 3, 0, "GWAY-6.1.0.0", " filter flags active flags blocked flags 3", nullptr},
        {"flags old firmware", 9, "", 3, 3, 0, "GWAY-6.0.2.1", " filter flags active flags blocked", nullptr},
        {"flags unknown firmware", 9, "", 3, 3, 0, "", " filter flags active flags blocked flags 3", nullptr},
        {"blocked only", 9, "", 2, 3, 0, "", " filter flags blocked flags 2", nullptr},
        {"warned counts as active", 9, "", 4, 3, 0, "", " filter flags active flags 4", nullptr},
        {"reputation flag low level", 9, "", 128, 2, 0, "", " filter flags 128", "ignoring it"},
        {"flags after user term", 2, "alice", 1, 3, 0, "", " filter user YWxpY2U= flags active flags 1", nullptr},
        {"pass 1", 9, "", 3, 3, 1, "", " filter flags active flags blocked flags 7 flags 64", nullptr},
        {"pass 2", 9, "", 0, 3, 2, "", " filter flags active flags blocked flags 7 flags 8", nullptr},
        {"pass 3", 9, "", 0, 3, 3, "", " filter flags active flags blocked flags 7 flags 48", nullptr},
        {"pass 4 low level", 9, "", 0, 2, 4, "", " filter flags active flags blocked flags 7 flags 128",
         "Reputation Filter is not available on this box\n"},
        {"other pass", 9, "", 3, 3, 5, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CApplianceConfigItem appliance;
        appliance.ParseFirmwareVersion(c.firmware);
        FakeCollector collector;
        // The collector gets a plain pointer to the configuration. It is declared before the
        // collector and so is destroyed after it.
        collector.m_pApplianceConfig = &appliance;
        CReportConfigItem item = EmptyItem(c.nodeType);
        item.SetFlag(c.flag);
        EXPECT_EQ(collector.BuildQueryFilter(item, c.value, database.get(), ' ', c.level, c.pass), c.expected);
        if (c.logged != nullptr) {
            ASSERT_EQ(collector.logLines.size(), 1u);
            EXPECT_NE(collector.logLines[0].find(c.logged), std::string::npos) << collector.logLines[0];
        } else {
            EXPECT_TRUE(collector.logLines.empty());
        }
    }
}

TEST(StatQuery, LongUserValueStaysOnOneLine) {
    FakeCollector collector;
    CReportConfigItem item = EmptyItem(2);
    // Base64 turns 57 bytes into exactly 76 characters, the length at which MIME encoders break
    // the line. A break would cut the request in two, so the lengths on both sides are tried: 56
    // and 57 give 76 characters, 58 gives 80 and 200 gives 268.
    for (size_t length : {56u, 57u, 58u, 200u}) {
        const std::string value(length, 'x');
        const std::string filter = collector.BuildQueryFilter(item, value, nullptr, ' ', 3, 0);
        EXPECT_EQ(filter.find_first_of("\r\n"), std::string::npos) << length;
        EXPECT_EQ(filter.size(), std::string(" filter user ").size() + (length + 2) / 3 * 4);
    }
}

TEST(StatQuery, ReplyKeywordKinds) {
    // Every count distinct, so the count each keyword reports names its field.
    CReportConfigItem item;
    // Numbered by position in the table, so inserting or moving an entry in kReportCountFields
    // shifts the counts expected below.
    for (int i = 0; i < kReportCountKinds; ++i) item.SetCount(kReportCountFields[i].count, 100 + i);
    CReportSectionFlags& flags = item.SectionFlags();
    flags.m_nIpsUsers = 1;
    flags.m_nIpsDestinations = 2;
    flags.m_nIpsGeoDestinations = 3;
    flags.m_nIpsSources = 4;
    flags.m_nIpsGeoSources = 5;
    flags.m_virus = {11, 12, 13, 14, 15, 16, 17, 18, 19};
    flags.m_atd = {21, 22, 23, 24, 25, 26, 27, 28, 29};
    flags.m_botnet = {31, 32, 33, 34, 35, 36, 37, 38, 39};

    struct Case {
        const char* keyword;
        int pass;
        int kind;
        unsigned count;
    };
    // The IPS pass shares its kinds with the general table and changes only the count: user is 9
    // in both, with 103 or 1. Virus, ATD and botnet have kinds of their own, 9 apart: user is 33,
    // 42 and 51. Keywords that a group doesn't know, such as ips in pass 4, fall back to the
    // general table. Case matters, so appprop is found but appProp is not, although the request
    // spells it that way.
    const Case cases[] = {
        // General table (pass 0).
        {"app", 0, 5, 100}, {"proto", 0, 6, 101}, {"cat", 0, 7, 110}, {"risk", 0, 8, 109},
        {"user", 0, 9, 103}, {"urlcats", 0, 10, 105}, {"domain", 0, 11, 102}, {"target", 0, 12, 104},
        {"src", 0, 13, 106}, {"geosrc", 0, 14, 107}, {"geodst", 0, 15, 108}, {"agent", 0, 22, 115},
        {"virus", 0, 23, 111}, {"ips", 0, 24, 113}, {"atd", 0, 25, 112}, {"appprop", 0, 61, 114},
        {"content", 0, 62, 116}, {"reputation", 0, 64, 119}, {"dst", 0, 0, 7777}, {"appProp", 0, 0, 7777},
        {"USER", 0, 0, 7777}, {"bogus", 0, 0, 7777},
        // Pass 1: the IPS group; other keywords fall back to the general table.
        {"user", 1, 9, 1}, {"dst", 1, 21, 2}, {"geodst", 1, 15, 3}, {"src", 1, 13, 4}, {"geosrc", 1, 14, 5},
        {"domain", 1, 11, 4}, {"app", 1, 5, 100}, {"proto", 1, 6, 101}, {"agent", 1, 22, 115},
        // Pass 2: Virus.
        {"user", 2, 33, 11}, {"dst", 2, 34, 12}, {"geodst", 2, 35, 13}, {"src", 2, 36, 14}, {"geosrc", 2, 37, 15},
        {"domain", 2, 40, 18}, {"app", 2, 38, 17}, {"proto", 2, 39, 16}, {"agent", 2, 41, 19},
        // Pass 3: ATD.
        {"user", 3, 42, 21}, {"dst", 3, 43, 22}, {"geodst", 3, 44, 23}, {"src", 3, 45, 24}, {"geosrc", 3, 46, 25},
        {"domain", 3, 49, 28}, {"app", 3, 47, 27}, {"proto", 3, 48, 26}, {"agent", 3, 50, 29},
        // Pass 4: Botnet.
        {"user", 4, 51, 31}, {"dst", 4, 52, 32}, {"geodst", 4, 53, 33}, {"src", 4, 54, 34}, {"geosrc", 4, 55, 35},
        {"domain", 4, 58, 38}, {"app", 4, 56, 37}, {"proto", 4, 57, 36}, {"agent", 4, 59, 39},
        {"ips", 4, 24, 113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " pass " + std::to_string(c.pass));
        // A marker that no field holds. An unknown keyword returns kind 0 and must leave the count
        // untouched, so 7777 has to survive.
        unsigned count = 7777;
        EXPECT_EQ(CDataCollector::MapColumnToReportKind(c.keyword, c.pass, &item, &count), c.kind);
        EXPECT_EQ(count, c.count);
        // The kind depends on keyword and pass alone, so a caller that needs no count may pass
        // null for both the item and the count.
        EXPECT_EQ(CDataCollector::MapColumnToReportKind(c.keyword, c.pass, nullptr, nullptr), c.kind);
    }
}

// The count reported for a reply is the larger of the two, 9 here, whereas the request is sized by
// their sum.
TEST(StatQuery, ReputationCountIsTheLarger) {
    CReportConfigItem item;
    item.SetCount(EReportCount::ReputationBotnet, 3);
    item.SetCount(EReportCount::ReputationSpyware, 9);
    unsigned count = 0;
    EXPECT_EQ(CDataCollector::MapColumnToReportKind("reputation", 0, &item, &count), 64);
    EXPECT_EQ(count, 9u);
}

TEST(StatQuery, LocaleOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Digits compare as numbers, so user2 comes before user10, although byte order would put the 1
    // first. The result is a strict less: equal strings give false, and the empty string comes
    // before a.
    const Case cases[] = {
        {"user2", "user10", true}, {"user10", "user2", false}, {"alice", "bob", true},
        {"bob", "bob", false},     {"", "a", true},            {"a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareStringsLocale(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}
