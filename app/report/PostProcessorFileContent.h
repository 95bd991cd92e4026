#pragma once

// CPostProcessorFileContent: sums the file-content list (kind 62) of a report
// by top-level content category into a "File Content Categories" sub-report
// (kind 63), and drops the list when the item shows none of its entries.
// Keeps no state.

#include "report/PostProcessor.h"

class CPostProcessorFileContent : public CPostProcessor {
public:
    void Process(CSortedReportDataCollection* report) override;
};
