/*
 * Proves that an appliance can be reached by running a real connect on a collector that lives only
 * for the call. The abort handle and the configuration pointer are set before the connect, and the
 * connect's status becomes the answer.
 */
#include "collectors/ConnectionTest.h"

#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/ReportConfigItem.h"

#include <utility>

namespace {
constexpr int32_t kConnectionNetwork = 1;
constexpr int32_t kApplianceTypeTSeries = 2;
}  // namespace

CStatus TestApplianceConnection(CApplianceConfigItem& appliance, std::shared_ptr<CSocketAbort> abort) {
    if (appliance.GetConnection() != kConnectionNetwork) return CStatus(2, "not set");
    if (appliance.GetType() == kApplianceTypeTSeries) {
        CVFWNetworkDataCollector collector;
        collector.SetAbortHandle(std::move(abort));
        collector.m_pApplianceConfig = &appliance;
        CStatus status = collector.DoConnect();
        // Only an opened connection is closed, and the outcome of closing is dropped, so it can't
        // turn a passed test into a failed one.
        if (status.IsOk()) (void)collector.DoDisconnect();
        return status;
    }
    CKVFNetworkDataCollector collector;
    collector.SetAbortHandle(std::move(abort));
    collector.m_pApplianceConfig = &appliance;
    CStatus status = collector.DoConnect(kReportTypeApplianceStatus);
    if (status.IsOk()) collector.DoDisconnect();
    return status;
}
