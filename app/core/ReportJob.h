#pragma once

// CReportJob: the report job of one document as the unattended run drives it:
// CreateDispatchers (only when there is a document), ProcessDocument, then
// DeleteDispatchers, after which the job is destroyed. ProcessDocument
// collects, builds and delivers the document's report; afterwards GetFailure
// says why the document failed (no report made, a delivery failed), or is
// empty. A job that throws or fails fails only its own document.
//
// The run gets its jobs from a ReportJobFactory, so that the start-up does not
// depend on the report code and tests can record what the run does.

#include "core/DocumentConfigItem.h"

#include <functional>
#include <memory>
#include <string>

class CReportJob {
public:
    virtual ~CReportJob() = default;
    virtual void CreateDispatchers() = 0;
    virtual void ProcessDocument() = 0;
    virtual void DeleteDispatchers() = 0;
    virtual std::string GetFailure() const { return {}; }
};

// A new job for `document` (not owned; may be null), holding no dispatchers.
using ReportJobFactory = std::function<std::unique_ptr<CReportJob>(CDocumentConfigItem* document)>;
