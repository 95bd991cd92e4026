#pragma once

// The program's entry for the report job's collector seam
// (SetPDFReportCollectorFactory): a new collector for the appliance's model
// line (1 R-Series, 2 T-Series), or null with a log line for any other type.
// The job sets the configuration pointers.

#include <memory>

class CApplianceConfigItem;
class CDataCollector;

std::unique_ptr<CDataCollector> CreateNetworkCollector(CApplianceConfigItem& appliance);

// The job's abort seam (SetPDFReportCollectorAbort): ends the connection
// work of a collector made above, from any thread.
void AbortNetworkCollector(CDataCollector& collector);
