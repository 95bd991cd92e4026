#pragma once

// CWinVpnDataCollector: the VPN collector with the query time range taken
// from the report data item's report window (now, the time unit, span and
// offset), which it also stamps on every VPN sub-report. Lives for one
// collection on the collecting thread.

#include "collectors/LocalTime.h"
#include "collectors/VpnDataCollector.h"

class CWinVpnDataCollector : public CVpnDataCollector {
public:
    using CVpnDataCollector::CVpnDataCollector;

    // "seconds", now - from, to - from + 1, each followed by the separator.
    std::string GetQueryTimeRange(const CReportConfigItem& item) override;
    void SetReportTimeRange(const CReportConfigItem& item, CReportData& subReport) override;

private:
    CTime m_from;
    CTime m_to;
};
