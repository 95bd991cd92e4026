/*
 * Maps an appliance's type number to a concrete collector, and later reaches that collector's own
 * abort through a base-class reference. A further model line needs a change in both functions: a
 * case in the switch and a cast in the abort.
 */
#include "collectors/CollectorFactory.h"

#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"

namespace {
constexpr int32_t kApplianceTypeRSeries = 1;
constexpr int32_t kApplianceTypeTSeries = 2;
}  // namespace

std::unique_ptr<CDataCollector> CreateNetworkCollector(CApplianceConfigItem& appliance) {
    switch (appliance.GetType()) {
    case kApplianceTypeRSeries:
        return std::make_unique<CKVFNetworkDataCollector>();
    case kApplianceTypeTSeries:
        return std::make_unique<CVFWNetworkDataCollector>();
    default:
        LOG("[WARNING] no collector is available for appliance %s '%s' (type %d)\n", appliance.GetId().CStr(),
            appliance.GetDescription().CStr(), static_cast<int>(appliance.GetType()));
        return nullptr;
    }
}

void AbortNetworkCollector(CDataCollector& collector) {
    // A pointer dynamic_cast yields null for a collector of another class, so a collector that is
    // neither kind passes through untouched.
    if (auto* rSeries = dynamic_cast<CKVFNetworkDataCollector*>(&collector)) rSeries->Abort();
    if (auto* tSeries = dynamic_cast<CVFWNetworkDataCollector*>(&collector)) tSeries->Abort();
}
