#pragma once

// The T-Series line's entry for the report job's collector seam
// (ReportJobSeams::createCollector): a new collector for an appliance of
// type 2, null for any other. The job sets the configuration pointers.

#include <memory>

class CApplianceConfigItem;
class CDataCollector;

std::unique_ptr<CDataCollector> CreateTSeriesCollector(const CApplianceConfigItem& appliance);
