/*
 * Makes a new set of pass objects on each call and hands their ownership to the caller.
 */
#include "report/PostProcessor.h"

#include "report/PostProcessorEmptyReports.h"
#include "report/PostProcessorFileContent.h"
#include "report/PostProcessorReputation.h"
#include "report/PostProcessorSecurityReport.h"
#include "report/PostProcessorVpnReport.h"

std::vector<std::unique_ptr<CPostProcessor>> CreatePostProcessors() {
    std::vector<std::unique_ptr<CPostProcessor>> passes;
    passes.push_back(std::make_unique<CPostProcessorSecurityReport>());
    passes.push_back(std::make_unique<CPostProcessorFileContent>());
    passes.push_back(std::make_unique<CPostProcessorEmptyReports>());
    passes.push_back(std::make_unique<CPostProcessorVpnReport>());
    // The empty-report check has already run, so a report it stripped has no reputation list left
    // for this pass.
    passes.push_back(std::make_unique<CPostProcessorReputation>());
    return passes;
}
