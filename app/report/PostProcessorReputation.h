#pragma once

// CPostProcessorReputation: splits the reputation list (kind 64) of a report
// into "Botnet Entries" (kind 64, the command-and-control rows with the tag
// cut from their names) and "Spyware Entries" (kind 65). Keeps no state.

#include "report/PostProcessor.h"

class CPostProcessorReputation : public CPostProcessor {
public:
    void Process(CSortedReportDataCollection* report) override;
};
