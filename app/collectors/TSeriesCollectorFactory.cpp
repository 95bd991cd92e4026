/*
 * The configured type alone decides here, without contacting the appliance, so a caller has to
 * expect null for other types.
 */
#include "collectors/TSeriesCollectorFactory.h"

#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"

namespace {
constexpr int32_t kApplianceTypeTSeries = 2;
}

std::unique_ptr<CDataCollector> CreateTSeriesCollector(const CApplianceConfigItem& appliance) {
    if (appliance.GetType() != kApplianceTypeTSeries) return nullptr;
    return std::make_unique<CVFWNetworkDataCollector>();
}
