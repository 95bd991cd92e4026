#pragma once

// CPostProcessorEmptyReports: a report with no data in any sub-report keeps
// only its appliance status and headline, and its headline is flagged empty
// so that the renderer says there is no data. Keeps no state.

#include "report/PostProcessor.h"

class CPostProcessorEmptyReports : public CPostProcessor {
public:
    void Process(CSortedReportDataCollection* report) override;
};
