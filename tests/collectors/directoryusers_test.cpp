// Directory users as filter values, against the test slapd: the match the
// report uses, the error sub-report of a failing directory, and the filter
// lists of a consolidation member.

#include "core/ADServerConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/SortedReportDataCollection.h"
#include "SlapdTest.h"
#include "TestWinCollector.h"

#include <boost/variant/get.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kGroups = ",ou=Groups,dc=corp,dc=test)";

class DirectoryUsersTest : public SlapdTest {
protected:
    void SetUp() override {
        SlapdTest::SetUp();
        m_server.SetDescription("Corp DC");
        m_server.SetADServer("127.0.0.1");
        m_server.SetADPort(Server().ldapPort);
        (void)m_server.SetUsername(slapdpeer::kBindDn);
        (void)m_server.SetPassword(slapdpeer::kBindPassword);
    }

    CADServerConfigItem m_server;
    TestWinCollector m_collector;
};

TEST_F(DirectoryUsersTest, MatchTable) {
    struct Case {
        const char* what;
        std::vector<std::string> start;
        std::string filter;
        std::string excludes;
        std::vector<std::string> values;
    } cases[] = {
        // Numbers in names sort as numbers; the empty start value goes.
        {"group members", {""}, "(memberOf=cn=Staff" + kGroups, "",
         {"alice", "bob", "jose.diaz", "user2", "user10"}},
        {"exclude list", {""}, "(memberOf=cn=Staff" + kGroups, "bob;user10", {"alice", "jose.diaz", "user2"}},
        {"merged with the include list", {"zed", "alice"}, "(memberOf=cn=Sales" + kGroups, "", {"alice", "bob", "zed"}},
        {"case kept", {""}, "(sAMAccountName=carol)", "", {"Carol"}},
        {"nobody", {""}, "(sAMAccountName=nobody)", "", {"No matching User found in Active Directory"}},
        {"an OR of groups", {""}, "(|(memberOf=cn=Sales" + kGroups + "(memberOf=cn=Staff" + kGroups + ")", "",
         {"alice", "bob", "jose.diaz", "user2", "user10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReportConfigItem item;
        item.SetFilterExcludeString(c.excludes);
        std::vector<std::string> values = c.start;
        CSortedReportDataCollection report;
        const CStatus status = m_collector.LookupDirectoryUsers(values, item, &report, c.filter, m_server);
        EXPECT_EQ(status.Code(), 0) << status.Text().CStr();
        EXPECT_EQ(values, c.values);
        EXPECT_TRUE(report.SubReports().empty());
    }
}

TEST_F(DirectoryUsersTest, MoreThanOnePage) {
    CReportConfigItem item;
    std::vector<std::string> values;
    const CStatus status = m_collector.LookupDirectoryUsers(values, item, nullptr, "(memberOf=cn=BulkGroup" + kGroups,
                                                            m_server);
    EXPECT_EQ(status.Code(), 0) << status.Text().CStr();
    ASSERT_EQ(values.size(), 2100u);
    EXPECT_EQ(values.front(), "bulk0001");
    EXPECT_EQ(values.back(), "bulk2100");
}

// Every user is one statistics query: past the server's MaxUsers the list is
// cut, the log says so and the report carries an error entry.
TEST_F(DirectoryUsersTest, UsersBoundedByTheServersMaximum) {
    struct Case {
        uint32_t maxUsers;
        size_t values;
        bool cut;
    } cases[] = {
        {500, 500, true},
        {2000, 2000, true},  // a full first page, more behind it
        {2100, 2100, false}, // exactly all of them: nothing left out
        {0, 2100, false},    // the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxUsers);
        m_server.SetMaxUsers(c.maxUsers);
        CReportConfigItem item;
        std::vector<std::string> values;
        CSortedReportDataCollection report;
        const CStatus status =
            m_collector.LookupDirectoryUsers(values, item, &report, "(memberOf=cn=BulkGroup" + kGroups, m_server);
        EXPECT_EQ(status.Code(), 0) << status.Text().CStr();
        EXPECT_EQ(values.size(), c.values);
        if (!c.cut) {
            EXPECT_TRUE(report.SubReports().empty());
            continue;
        }
        ASSERT_EQ(report.SubReports().size(), 1u);
        const auto& errors = *report.SubReports().begin()->second;
        EXPECT_EQ(errors.GetTypeCode(), 9);
        EXPECT_EQ(boost::get<IntStringPair>(errors.GetHeading()), IntStringPair(2, "Corp DC"));
        ASSERT_EQ(errors.ItemCount(), 1u);
        const auto& row = static_cast<const CErrorReportDataItem&>(*errors.Items().front());
        EXPECT_THAT(row.GetText(), HasSubstr("more than " + std::to_string(c.maxUsers) + " users"));
    }
}

TEST_F(DirectoryUsersTest, FailureBecomesErrorSubReport) {
    struct Case {
        const char* what;
        bool useSSL;
        int port;
        std::string password;
        const char* message;
    } cases[] = {
        {"wrong password", false, Server().ldapPort, "wrong", "The user name or password is incorrect."},
        {"server down", true, 1, slapdpeer::kBindPassword, "The server is not operational."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.SetUseSSL(c.useSSL);
        m_server.SetADPort(c.port);
        (void)m_server.SetPassword(c.password);
        CReportConfigItem item;
        std::vector<std::string> values = {"kept"};
        CSortedReportDataCollection report;
        const CStatus status = m_collector.LookupDirectoryUsers(values, item, &report, "(cn=*)", m_server);
        EXPECT_EQ(status.Code(), 2);
        EXPECT_THAT(status.Text().CStr(), StartsWith(std::string("AD Server error message '") + c.message));
        EXPECT_EQ(values, std::vector<std::string>{"kept"});

        ASSERT_EQ(report.SubReports().size(), 1u);
        const auto& errors = *report.SubReports().begin()->second;
        EXPECT_EQ(errors.GetTypeCode(), 9);
        EXPECT_EQ(errors.GetKind(), 2);
        EXPECT_EQ(boost::get<IntStringPair>(errors.GetHeading()), IntStringPair(2, "Corp DC"));
        ASSERT_EQ(errors.ItemCount(), 1u);
        const auto& row = static_cast<const CErrorReportDataItem&>(*errors.Items().front());
        EXPECT_EQ(row.GetCategory(), 5);
        EXPECT_THAT(row.GetText(), HasSubstr(c.message));
        EXPECT_EQ("AD Server error message '" + row.GetText() + "'", status.Text().CStr());

        // Without a report only the status tells.
        EXPECT_EQ(m_collector.LookupDirectoryUsers(values, item, nullptr, "(cn=*)", m_server).Code(), 2);
    }
}

TEST_F(DirectoryUsersTest, MergeFilterLists) {
    CReportConfigItem directory, plain, merged, top;
    directory.SetId("1");
    directory.SetAdQueryFilter("(memberOf=cn=Sales" + kGroups);
    plain.SetId("2");
    plain.SetFilterString("x;y");
    merged.SetId("3");
    merged.SetMergeMultiFilter(true);
    merged.SetAdQueryFilter("(memberOf=cn=Staff" + kGroups);
    top.SetId("4");
    top.SetTopDataFilter(10);
    const std::vector<CReportConfigItem*> items = {&directory, &plain, &merged, &top};

    TopDataMap topData;
    for (const char* text : {"carol|5|0", "dave|3|0"}) {
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(text);
        topData["4"].push_back(row);
    }
    m_collector.m_pReportConfigList = &items;
    m_collector.SetTopDataFilter(&topData);

    CSortedReportDataCollection report;
    MergeFilterMap lists;
    // 2 users; x and y; one merged report; 2 top users.
    EXPECT_EQ(m_collector.BuildMergeFilterLists(&m_server, &report, lists), 2 + 2 + 1 + 2);
    EXPECT_THAT(lists[&directory], ElementsAre("alice", "bob"));
    EXPECT_EQ(lists.count(&plain), 0u);
    EXPECT_THAT(lists[&merged], ElementsAre("alice", "bob", "jose.diaz", "user2", "user10"));
    EXPECT_THAT(lists[&top], ElementsAre("carol", "dave"));
    EXPECT_TRUE(report.SubReports().empty());

    // Without a server the directory items keep only their own values.
    lists.clear();
    EXPECT_EQ(m_collector.BuildMergeFilterLists(nullptr, &report, lists), 1 + 2 + 1 + 2);
    EXPECT_EQ(lists.size(), 1u);

    // A failing server: one error sub-report per directory item, no values.
    lists.clear();
    (void)m_server.SetPassword("wrong");
    EXPECT_EQ(m_collector.BuildMergeFilterLists(&m_server, &report, lists), 1 + 2 + 1 + 2);
    EXPECT_EQ(lists.size(), 1u);
    EXPECT_EQ(report.SubReports().count(2), 2u);
}

TEST(HostLookup, ResolveHostToIPv4) {
    TestWinCollector collector;
    EXPECT_EQ(collector.ResolveHostToIPv4("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(collector.ResolveHostToIPv4("localhost"), "127.0.0.1");
    EXPECT_EQ(collector.ResolveHostToIPv4("127.0.0.1:807"), "");
    EXPECT_EQ(collector.ResolveHostToIPv4("no-such-host.invalid"), "");
    EXPECT_EQ(collector.ResolveHostToIPv4(""), "");
}

}  // namespace

namespace {

// A consolidation group plans its filter lists without a report: a lookup
// that succeeds but is cut at the server's MaxUsers still hands its notice
// on, so that the group's report says the list is not complete.
TEST_F(DirectoryUsersTest, GroupPlanKeepsTheNoticeOfACutList) {
    struct Case {
        const char* what;
        std::string filter;
        uint32_t maxUsers;
        size_t values;
        const char* notice;  // null: no sub-report for the item
    } cases[] = {
        {"cut at the maximum", "(memberOf=cn=BulkGroup" + kGroups, 500, 500,
         "matches more than 500 users (the server's MaxUsers); the report covers the first 500 only"},
        {"all users fit", "(memberOf=cn=Sales" + kGroups, 500, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.SetMaxUsers(c.maxUsers);
        CReportConfigItem item;
        item.SetId("1");
        item.SetAdQueryFilter(c.filter);
        const std::vector<CReportConfigItem*> items = {&item};
        m_collector.m_pReportConfigList = &items;

        MergeFilterMap lists;
        DirectoryErrorMap notices;
        (void)m_collector.BuildMergeFilterLists(&m_server, nullptr, lists, &notices);
        EXPECT_EQ(lists[&item].size(), c.values);
        if (c.notice == nullptr) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.count(&item), 1u);
        const CReportData& errors = *notices.at(&item);
        EXPECT_EQ(errors.GetKind(), 2);
        EXPECT_EQ(boost::get<IntStringPair>(errors.GetHeading()), IntStringPair(2, "Corp DC"));
        ASSERT_EQ(errors.ItemCount(), 1u);
        EXPECT_THAT(static_cast<const CErrorReportDataItem&>(*errors.Items().front()).GetText(),
                    HasSubstr(c.notice));
    }
}

}  // namespace
