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

private:
    CBasicString m_strFirstText;
    CBasicString m_strSecondText;
    struct tm m_reportTime {};
    SubReportMap m_subReports;
    int m_nIconSerial = 0;
    CReportConfigItem* m_pReportConfigItem = nullptr;  // not owned
};
