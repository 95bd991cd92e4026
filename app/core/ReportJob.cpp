/*
 * Provides a report job that runs nothing: ProcessDocument logs one warning with the document's
 * id, description and list sizes, and the dispatcher steps are empty, so their order does not
 * matter. GetFailure is inherited and returns an empty text.
 */
#include "core/ReportJob.h"

#include "core/Logger.h"

namespace {

class CUnavailableReportJob final : public CReportJob {
public:
    explicit CUnavailableReportJob(CDocumentConfigItem* document) : m_pDocument(document) {}

    void CreateDispatchers() override {}
    void ProcessDocument() override {
        if (m_pDocument == nullptr) return;
        const auto* sources = m_pDocument->GetSourceNodes();
        const auto* deliveries = m_pDocument->GetDeliveries();
        // A null list pointer is logged as 0 entries.
        LOG("[WARNING] the report job is not available yet: document %s '%s' (sources: %zu, deliveries: %zu) not run\n",
            m_pDocument->GetId().CStr(), m_pDocument->GetDescription().CStr(), sources ? sources->size() : 0,
            deliveries ? deliveries->size() : 0);
    }
    void DeleteDispatchers() override {}

private:
    CDocumentConfigItem* m_pDocument;  // not owned
};

}  // namespace

std::unique_ptr<CReportJob> CreateUnavailableReportJob(CDocumentConfigItem* document) {
    return std::make_unique<CUnavailableReportJob>(document);
}
