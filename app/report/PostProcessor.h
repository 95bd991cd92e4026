#pragma once

// CPostProcessor: one pass over a report after collection. The report job
// makes the five passes (security report, file content, empty reports, VPN
// report, reputation) and runs them over every report in that order.

#include <memory>
#include <vector>

class CSortedReportDataCollection;

class CPostProcessor {
public:
    virtual ~CPostProcessor() = default;
    virtual void Process(CSortedReportDataCollection* report) = 0;
};

// The five passes in the order the report job runs them; one set per
// document. A later pass relies on what the earlier ones left (the empty-report
// check sees the security summaries, for instance).
std::vector<std::unique_ptr<CPostProcessor>> CreatePostProcessors();
