#pragma once

// CReportCollection: everything collected for one document: its reports in
// the order the collectors appended them, the document's layout and directory
// server (borrowed from the configuration), the time the last source's
// collection began, and what an application-risk report carries. The reports
// are shared, so a post-processor or renderer may keep one.
//
// Used by one report job's thread at a time.

#include "report/SortedReportDataCollection.h"

#include <ctime>
#include <list>
#include <memory>
#include <string>

class CADServerConfigItem;
class CCustomizationConfigItem;

class CReportCollection {
public:
    using ReportList = std::list<std::shared_ptr<CSortedReportDataCollection>>;

    CReportCollection() = default;
    CReportCollection(const CReportCollection&) = delete;
    CReportCollection& operator=(const CReportCollection&) = delete;

    ReportList& Reports() { return m_reports; }
    const ReportList& Reports() const { return m_reports; }

    CCustomizationConfigItem* GetLayout() const { return m_pLayout; }
    void SetLayout(CCustomizationConfigItem* layout) { m_pLayout = layout; }
    CADServerConfigItem* GetDirectoryServer() const { return m_pDirectoryServer; }
    void SetDirectoryServer(CADServerConfigItem* server) { m_pDirectoryServer = server; }
    const struct tm& GetReportTime() const { return m_reportTime; }
    void SetReportTime(const struct tm& time) { m_reportTime = time; }
    // 0 an ordinary report; 1 or 2 an application-risk report of the
    // R-Series or the T-Series line.
    int GetApplicationRiskReport() const { return m_nApplicationRiskReport; }
    void SetApplicationRiskReport(int value) { m_nApplicationRiskReport = value; }
    // Type of the last appliance source: 1 R-Series, 2 T-Series.
    int GetApplianceType() const { return m_nApplianceType; }
    void SetApplianceType(int type) { m_nApplianceType = type; }
    const std::string& GetPreparedBy() const { return m_strPreparedBy; }
    void SetPreparedBy(const std::string& text) { m_strPreparedBy = text; }
    const std::string& GetPreparedFor() const { return m_strPreparedFor; }
    void SetPreparedFor(const std::string& text) { m_strPreparedFor = text; }
    // The name of the document the collection is made for (for log lines).
    const std::string& GetDocumentName() const { return m_strDocumentName; }
    void SetDocumentName(const std::string& name) { m_strDocumentName = name; }

private:
    ReportList m_reports;
    CCustomizationConfigItem* m_pLayout = nullptr;     // not owned
    CADServerConfigItem* m_pDirectoryServer = nullptr;  // not owned
    struct tm m_reportTime {};
    int m_nApplicationRiskReport = 0;
    int m_nApplianceType = 1;
    std::string m_strPreparedBy;
    std::string m_strPreparedFor;
    std::string m_strDocumentName;
};
