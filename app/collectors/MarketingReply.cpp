/*
 * Turns the reply lines of an application-risk query into report sections, and builds the
 * sub-reports for the headline and for a failed connection. The parser is a small state machine: a
 * "--" heading selects the current section, the lines after it become rows of that section, and a
 * line starting with "." ends the reply. A section is filed through the collector when the next
 * heading arrives or when End runs, so the caller must call End even if the reply breaks off.
 * Query 2 differs: it looks its sections up in the first report, which must therefore be filled
 * before.
 */
#include "collectors/MarketingReply.h"

#include "collectors/ErrorSubReport.h"
#include "collectors/ReplyRowBound.h"
#include "collectors/WinDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"
#include "report/ErrorReportDataItem.h"
#include "report/HeadlineReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "support/StringHelpers.h"

namespace {

// Compared with the kind that MapColumnToReportKind gives for a heading; rows of this kind named
// by an IP address are left out in query 3.
constexpr int kDomainKind = 11;

}  // namespace

// The description serves twice, as the heading of the status sub-report and in the source pair of
// the error sub-report; the status itself travels in the error item.
void AddConnectionFailure(CSortedReportDataCollection& report, const std::string& description,
                          const CStatus& status) {
    auto statusReport = std::make_shared<CReportData>(kReportDataTypeStatus);
    statusReport->SetKind(kKindStatus);
    statusReport->SetHeading(description);
    statusReport->SetSecondText(std::string());
    report.Add(statusReport);
    report.Add(MakeErrorSubReport(IntStringPair(kErrorSourceAppliance, description),
                                  std::make_shared<CErrorReportDataItem>(kErrorConnectionFailed, status, "")));
}

void AddMarketingHeadline(CReportCollection& collection, CSortedReportDataCollection& report,
                          const CReportConfigItem& item) {
    collection.SetPreparedBy(item.GetReportPrepBy());
    collection.SetPreparedFor(item.GetReportPrepFor());
    auto headline = std::make_shared<CReportData>(kReportDataTypeHeadline);
    headline->SetKind(kKindHeadline);
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>(item.GetReportPrepBy(), kHeadlinePreparedBy));
    headline->AddItem(std::make_shared<CHeadlineReportDataItem>(item.GetReportPrepFor(), kHeadlinePreparedFor));
    headline->SetHeading(std::string("TODO MARKETING_REPORT_TITLE"));
    report.Add(headline);
}

CMarketingReplyParser::CMarketingReplyParser(CWinDataCollector& collector, const CReportConfigItem& item, int query,
                                             CSortedReportDataCollection& report,
                                             CSortedReportDataCollection& firstReport, bool withIpsRules,
                                             bool anonymize)
    : m_collector(collector),
      m_item(item),
      m_nQuery(query),
      m_report(report),
      m_firstReport(firstReport),
      m_bWithIpsRules(withIpsRules),
      m_bAnonymize(anonymize) {}

bool CMarketingReplyParser::Line(const std::string& line) {
    if (m_bEnded) return false;
    // This test and the next must precede the row handling, or protocol markers would be stored as
    // rows of the open section.
    if (line.rfind("$.", 0) == 0) return true;
    if (!line.empty() && line[0] == '.') {
        End();
        return false;
    }
    if (line.rfind("--", 0) == 0) {
        const std::string keyword = TableHeadingKeyword(line);
        const int kind = CDataCollector::MapColumnToReportKind(keyword, 0, nullptr, nullptr);
        if (m_nQuery == 2) {
            // The second reply adds to the first reply's tables; a table the
            // first reply did not have takes no rows.
            const auto found = m_firstReport.SubReports().find(kind);
            m_pCurrent = found != m_firstReport.SubReports().end() ? found->second : nullptr;
            return true;
        }
        // The previous section is complete once a new heading arrives, so it is filed here; the
        // last one has no heading after it and is left to End.
        if (m_pCurrent) m_collector.AddSubReport(m_item, m_report, m_pCurrent);
        m_pCurrent = std::make_shared<CReportData>(m_item.GetType());
        m_pCurrent->SetKind(kind);
        m_pCurrent->SetAnonymize(m_bAnonymize);
        const CApplianceConfigItem* appliance = m_collector.m_pApplianceConfig;
        if (appliance != nullptr) {
            m_pCurrent->SetApplicationDatabase(appliance->GetApplicationDatabase(),
                                               static_cast<int64_t>(appliance->GetApplicationDatabaseTimeStamp()));
            if (m_bWithIpsRules) {
                m_pCurrent->SetIpsRulesTable(appliance->GetIpsRulesTable(),
                                             static_cast<int64_t>(appliance->GetIpsRulesTimeStamp()));
            }
        }
        return true;
    }
    // Covers rows before the first heading and, in query 2, rows of a table that the first report
    // lacks; they are skipped while reading goes on.
    if (!m_pCurrent) return true;
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(CBasicString(TrimmedWhitespace(line).c_str()));
    if (m_nQuery == 2) {
        m_pCurrent->MergeItem(row);
    } else if (m_nQuery == 3 && m_pCurrent->GetKind() == kDomainKind && row->IsNameIpAddress()) {
        return true;
    } else {
        m_pCurrent->AddItem(row);
    }
    return true;
}

void CMarketingReplyParser::End() {
    m_bEnded = true;
    // In query 2 the current section already belongs to the first report, so filing it here would
    // add it a second time.
    if (m_nQuery != 2 && m_pCurrent) m_collector.AddSubReport(m_item, m_report, m_pCurrent);
    m_pCurrent.reset();
}
