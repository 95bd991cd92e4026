/*
 * Turns an item's report window into relative seconds for the VPN query; GetQueryTimeRange must
 * run first, because SetReportTimeRange stamps the window it stored.
 */
#include "collectors/WinVpnDataCollector.h"

#include "collectors/WinDataCollector.h"

#include <string>

std::string CWinVpnDataCollector::GetQueryTimeRange(const CReportConfigItem& item) {
    const char separator = Separator();
    const CTime now = CTime::GetCurrentTime();
    (void)CWinDataCollector::ComputeTimeWindowAt(item, separator, now, m_from, m_to);
    // Both ends are inclusive, hence the + 1: from 100 to 159 at now 200 gives 100 and 60.
    return "seconds" + std::string(1, separator) + std::to_string(now.GetTime() - m_from.GetTime()) + separator +
           std::to_string(m_to.GetTime() - m_from.GetTime() + 1) + separator;
}

void CWinVpnDataCollector::SetReportTimeRange(const CReportConfigItem& item, CReportData& subReport) {
    CWinDataCollector::SetReportTimeRange(item, m_from, m_to, subReport);
}
