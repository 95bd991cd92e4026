/*
 * Pins the text form of a report collection, which other collector tests compare with golden
 * files. The first test builds a collection by hand from a status part and a report part, attaches
 * a layout, an application database and a rules table, and compares the whole dump with one file.
 * The second shows what the dump prints for a collection nothing was set on. The values are chosen
 * to cover quoting, control characters, flags and more than one heading type.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "CollectorFixture.h"
#include "ReportDump.h"
#include "core/CustomizationConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/IPSRulesTable.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/VpnTunnelAvailabilityReportDataItem.h"
#include "report/VpnUsageReportDataItem.h"
#include "transobj7/AppDB.h"

namespace {

// The line is stored as the row's text as it stands; kind tells which table it is for and matches
// the kind of the CReportData it is added to, or 0 for the status lines.
std::shared_ptr<CKVFReportDataItem> StatRow(const char* line, int kind) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetKind(kind);
    row->SetText(line);
    return row;
}

// Takes calendar numbers and stores what struct tm wants: 2026 becomes 126 and March becomes 2.
// The weekday, the day of the year and the daylight-saving flag stay 0.
struct tm Time(int year, int month, int day, int hour, int minute, int second) {
    struct tm time {};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// A collection with every kind of row, heading and attached table.
TEST(ReportDump, HandBuiltCollectionMatchesItsGoldenFile) {
    CCustomizationConfigItem layout;
    layout.SetId("4");
    CReportConfigItem item;
    item.SetId("17");

    CReportCollection collection;
    collection.SetLayout(&layout);
    collection.SetReportTime(Time(2026, 3, 29, 1, 30, 0));
    collection.SetApplicationRiskReport(1);
    // The quotes here and the tab in the next text must come out in a form that keeps the dump's
    // one-line fields readable.
    collection.SetPreparedBy("Ops \"night\" shift");
    collection.SetPreparedFor("Board\tof directors");

    auto status = std::make_shared<CSortedReportDataCollection>();
    status->SetReportTime(collection.GetReportTime());
    status->SetIconSerial(7);
    auto box = std::make_shared<CReportData>(kReportDataTypeStatus);
    box->SetKind(1);
    box->SetHeading("rsim-appliance");
    box->SetSecondText("127.0.0.23");
    box->AddItem(StatRow("hostname=rsim", 0));
    box->AddItem(StatRow("release_info=Kovar GWAY-6.2.0.1", 0));
    status->Add(box);
    auto errors = std::make_shared<CReportData>(kReportDataTypeErrors);
    errors->SetKind(2);
    errors->SetHeading(IntStringPair(kErrorSourceAppliance, "Branch office"));
    errors->AddItem(std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed,
                                                           CStatus(2, "Could not connect to %s", "127.0.0.23:807"),
                                                           "Branch office"));
    // The 0x01 at the end checks that a control byte from an appliance reply is handled in error
    // rows too.
    errors->AddItem(std::make_shared<CErrorReportDataItem>(kErrorRequestRefused, "stat2 days 7 7", "- Unknown\x01"));
    status->Add(errors);
    collection.Reports().push_back(status);

    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetReportConfigItem(&item);
    report->SetIconSerial(9);
    report->SetFirstText("first");
    auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
    headline->SetKind(3);
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>(5));
    auto empty = std::make_shared<CHeadlineReportDataItem>("alice", kHeadlineText);
    // Set apart from the numbered headline above, so the dump has to show both forms of the row
    // and the empty mark.
    empty->SetEmpty(true);
    headline->AddItem(empty);
    report->Add(headline);
    auto apps = std::make_shared<CReportData>(kReportDataTypeAppId);
    apps->SetKind(5);
    apps->SetHeading("Appliance 127.0.0.23");
    apps->SetSecondText("Report Type: App-ID");
    apps->SetTimeRange(Time(2026, 3, 22, 0, 0, 0), Time(2026, 3, 29, 0, 0, 0));
    apps->SetAnonymize(true);
    apps->SetEntryCount(10);
    auto database = std::make_shared<CT7AppDB>();
    CBasicString appLine("1|0|0|0|0|0|Web Browsing Base|14|1|0||Plain web traffic|0|0||0");
    ASSERT_TRUE(database->ParseLine(appLine).IsOk());
    // The line has to be parsed before the hierarchy is linked, since linking works on the entries
    // the database already holds.
    database->LinkHierarchy();
    apps->SetApplicationDatabase(database, 1000);
    auto rules = std::make_shared<IPSRulesTable>();
    rules->ParseHeader("Rule_ID|Name|Severity|Category|Reference");
    rules->AddRow("1001|SQL injection|5|Web|CVE-2021-0001");
    rules->AddRow("1002|Port scan|2|Recon|");
    // Header first, then the rows, then the index: the index is built once both rules, 1001 and
    // 1002, are in the table.
    rules->BuildRuleIndex();
    apps->SetIpsRulesTable(rules, 2000);
    apps->AddItem(StatRow("HTTP Proxy|5000|120", 5));
    apps->AddItem(StatRow("10.0.0.5|300|9", 5));
    report->Add(apps);
    auto vpn = std::make_shared<CReportData>(kReportDataTypeVpn);
    vpn->SetKind(66);
    vpn->SetNotSupported(true);
    vpn->AddItem(std::make_shared<CVpnUsageReportDataItem>("HQ-Branch|86400|1|50000|70000"));
    auto tunnels = std::make_shared<CReportData>(kReportDataTypeVpn);
    tunnels->SetKind(67);
    tunnels->AddItem(std::make_shared<CVpnTunnelAvailabilityReportDataItem>("HQ-Branch|99500"));
    // Kind 67 goes in before kind 66, so the golden file also pins the order in which the dump
    // lists tables that were added the other way round.
    report->Add(tunnels);
    report->Add(vpn);
    collection.Reports().push_back(report);

    ExpectGolden("hand_built_collection.txt", DumpReportCollection(collection));
}

// A zeroed time prints as zeros throughout, not as the year 1900, and missing pointers print as
// "-". The appliance type is 1 although nothing set it.
TEST(ReportDump, EmptyCollection) {
    CReportCollection collection;
    EXPECT_EQ(DumpReportCollection(collection),
              "collection time=0000-00-00 00:00:00 risk=0 applianceType=1 layout=- directory=-\n"
              "  preparedBy=\"\" preparedFor=\"\" reports=0\n");
}

}  // namespace
