#include "report/SortedReportDataCollection.h"

void CSortedReportDataCollection::Add(std::shared_ptr<CReportData> subReport) {
    if (subReport == nullptr) return;
    subReport->SetIconSerial(m_nIconSerial);
    const int kind = subReport->GetKind();
    // multimap::insert puts equal keys after the ones already there.
    m_subReports.insert({kind, std::move(subReport)});
}
