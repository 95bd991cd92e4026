#pragma once

// CVpnDataCollector: asks an appliance for the use of its VPN service and
// turns the replies into VPN sub-reports of the report being filled. It owns
// no connection: every command goes through the command channel of the
// appliance collector it borrows (SendCommand, ReadResponse, Log), which on
// the R-Series line is the open VPN service connection and on the T-Series
// line answers "- unknown command" to everything (so each section asked
// for becomes a not-supported sub-report).
//
// The dialogue: "getcommandlevel"; then one "getaccountinginfo" for the
// client versions (kind 70), client operating systems (69), client-to-site
// users (68) and site-to-site tunnels (66) whose entry counts are not 0;
// then "gets2savailability" for the tunnel availability (67). Sections the
// command level does not offer get an empty sub-report flagged as not
// supported. Rows the row classes refuse are logged and skipped.
//
// The collector, the report data item and the report are borrowed; an
// object serves one Collect call on the collecting thread.
// CWinVpnDataCollector supplies the query time range from the item's report
// window.

#include "status/Status.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class CDataCollector;
class CReportConfigItem;
class CReportData;
class CSortedReportDataCollection;

class CVpnDataCollector {
public:
    // Throws std::invalid_argument when `collector` is null.
    CVpnDataCollector(CDataCollector* collector, char separator);
    virtual ~CVpnDataCollector();
    CVpnDataCollector(const CVpnDataCollector&) = delete;
    CVpnDataCollector& operator=(const CVpnDataCollector&) = delete;

    // The time-range part of the commands; it ends with the separator.
    virtual std::string GetQueryTimeRange(const CReportConfigItem& item) = 0;
    virtual void SetReportTimeRange(const CReportConfigItem& item, CReportData& subReport) = 0;

    // The whole dialogue for `item` into `report`; `merging` for a member of
    // a consolidation group. Throws std::invalid_argument when either
    // pointer is null.
    [[nodiscard]] CStatus Collect(bool merging, CReportConfigItem* item, CSortedReportDataCollection* report);

    // The steps, public for tests.
    [[nodiscard]] CStatus QueryCommandLevel();
    [[nodiscard]] CStatus QueryVpnUsageData(const std::string& timeRange, bool merging);
    [[nodiscard]] CStatus QueryTunnelAvailability(const std::string& timeRange, bool merging);
    // "getaccountinginfo" with the sections to ask for; empty when none.
    // Sections the command level does not offer go to the unsupported kinds.
    std::string BuildAccountingInfoCommand(const std::string& timeRange);

    int CommandLevel() const { return m_nCommandLevel; }
    const std::list<int>& UnsupportedKinds() const { return m_unsupportedKinds; }

protected:
    char Separator() const { return m_separator; }

private:
    // The data lines up to ".", trimmed; all dropped unless the closing line
    // is "+ ok". The status is that of the last read.
    CStatus ReadMultiLineResponse(std::vector<std::string>& lines);
    std::shared_ptr<CReportData> GetSubReport(bool merging, int kind, bool notSupported, unsigned count);
    void AddSubReport(std::shared_ptr<CReportData> subReport);
    // Adds a row made from `line` by the row class `Row`; a refused line is logged.
    template <class Row>
    void AddRow(CReportData& subReport, const std::string& line, bool merging);
    CStatus SendCommand(const std::string& command);
    CStatus ReadResponse(std::string& reply, bool longTimeout);
    void LogText(const std::string& text);

    CDataCollector* m_pDataCollector;  // not owned, never null
    char m_separator;
    CReportConfigItem* m_pConfigItem = nullptr;                      // not owned
    CSortedReportDataCollection* m_pReportDataCollection = nullptr;  // not owned
    std::list<int> m_unsupportedKinds;
    int m_nCommandLevel = 0;
};
