#pragma once

// CSortedReportDataCollection: one report of a document, drawn as one
// section of the PDF: its sub-reports keyed by kind (ascending; sub-reports of
// equal kind in the order they were added), the report time, the appliance's
// application-icon serial number and the report data item it was collected
// for. Sub-reports are shared; the item is borrowed from the configuration.
//
// Used by one report job's thread at a time.

#include "mp2string/mp2string.h"
#include "report/ReportData.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CConsolidationConfigItem;
class CReportConfigItem;

class CSortedReportDataCollection {
public:
    using SubReportMap = std::multimap<int, std::shared_ptr<CReportData>>;

    CSortedReportDataCollection() = default;
    CSortedReportDataCollection(const CSortedReportDataCollection&) = delete;
    CSortedReportDataCollection& operator=(const CSortedReportDataCollection&) = delete;

    // Stamps the report's icon serial number on the sub-report and files it
    // under its kind, after the sub-reports of that kind already there. A
    // null sub-report is dropped.
    void Add(std::shared_ptr<CReportData> subReport);

    SubReportMap& SubReports() { return m_subReports; }
    const SubReportMap& SubReports() const { return m_subReports; }

    void SetReportTime(const struct tm& time) { m_reportTime = time; }
    const struct tm& GetReportTime() const { return m_reportTime; }
    int GetIconSerial() const { return m_nIconSerial; }
    void SetIconSerial(int serial) { m_nIconSerial = serial; }
    CReportConfigItem* GetReportConfigItem() const { return m_pReportConfigItem; }
    void SetReportConfigItem(CReportConfigItem* item) { m_pReportConfigItem = item; }
    const CBasicString& GetFirstText() const { return m_strFirstText; }
    void SetFirstText(const CBasicString& text) { m_strFirstText = text; }
    const CBasicString& GetSecondText() const { return m_strSecondText; }
    void SetSecondText(const CBasicString& text) { m_strSecondText = text; }
    // A consolidation group's report: the group and the filter entry it
    // shows, so that later members find it by what it is, not where it lies.
    const CConsolidationConfigItem* GetConsolidation() const { return m_pConsolidation; }
    const std::string& GetConsolidationEntry() const { return m_strConsolidationEntry; }
    void SetConsolidation(const CConsolidationConfigItem* group, std::string entry) {
        m_pConsolidation = group;
        m_strConsolidationEntry = std::move(entry);
    }

private:
    CBasicString m_strFirstText;
    CBasicString m_strSecondText;
    struct tm m_reportTime {};
    SubReportMap m_subReports;
    int m_nIconSerial = 0;
    CReportConfigItem* m_pReportConfigItem = nullptr;  // not owned
    const CConsolidationConfigItem* m_pConsolidation = nullptr;  // not owned
    std::string m_strConsolidationEntry;
};
