#pragma once

// The application-risk report's five statistics queries, shared by both
// model lines: their filter terms and the treatment of their reply lines.
// Queries 1, 3, 4 and 5 open a section sub-report per table of the reply;
// query 2 merges its rows into the tables of the first report; query 3 drops
// the "domain" rows named by an IP address.
//
// A parser lives for one reply on the collector's thread; the reports are
// borrowed.

#include <array>
#include <memory>
#include <string>

class CReportCollection;
class CReportConfigItem;
class CStatus;
class CReportData;
class CSortedReportDataCollection;
class CWinDataCollector;

// The filter terms of queries 1 to 5, as each line sends them.
inline constexpr std::array<const char*, 5> kMarketingTermsRSeries = {"risk 4", "risk 3", "", " proto 1007",
                                                                      "appProp 4096"};
inline constexpr std::array<const char*, 5> kMarketingTermsTSeries = {"risk,4", "risk,3", "", "proto,1007",
                                                                      ",appProp,4096"};

// The status and appliance-errors sub-reports of a failed connection (a
// statistics report, or the first report of a marketing run).
void AddConnectionFailure(CSortedReportDataCollection& report, const std::string& description,
                          const CStatus& status);
// The item's prepared-by and prepared-for texts into the collection and the
// headline sub-report into the first report.
void AddMarketingHeadline(CReportCollection& collection, CSortedReportDataCollection& report,
                          const CReportConfigItem& item);

class CMarketingReplyParser {
public:
    // `query` counts from 1; `report` receives the sections, `firstReport`
    // holds the tables that query 2 merges into.
    CMarketingReplyParser(CWinDataCollector& collector, const CReportConfigItem& item, int query,
                          CSortedReportDataCollection& report, CSortedReportDataCollection& firstReport,
                          bool withIpsRules, bool anonymize);
    // Treats one reply line; false once the reply has ended.
    bool Line(const std::string& line);
    // Files the open section; call when the reply ends in any way.
    void End();

private:
    CWinDataCollector& m_collector;
    const CReportConfigItem& m_item;
    int m_nQuery;
    CSortedReportDataCollection& m_report;
    CSortedReportDataCollection& m_firstReport;
    bool m_bWithIpsRules;
    bool m_bAnonymize;
    bool m_bEnded = false;
    std::shared_ptr<CReportData> m_pCurrent;
};
