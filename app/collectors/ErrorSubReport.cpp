/*
 * Builds the error sub-reports that a report shows where an appliance delivered no usable data.
 * Both Add functions go through MakeErrorSubReport, which sets type, kind and heading and takes
 * the row. They differ in the report around it: one adds to a report the caller already has, the
 * other makes a report, files it in the collection and returns it for more.
 */
#include "collectors/ErrorSubReport.h"

#include "report/DataCollector.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/SortedReportDataCollection.h"

std::shared_ptr<CReportData> MakeErrorSubReport(const CReportData::Heading& heading,
                                                std::shared_ptr<CReportDataItem> row) {
    auto errors = std::make_shared<CReportData>(kReportDataTypeErrors);
    errors->SetKind(kKindErrors);
    // The heading is a variant: the generic lambda hands whichever alternative it holds to
    // SetHeading, so SetHeading must accept each type the variant can carry.
    boost::apply_visitor([&errors](const auto& value) { errors->SetHeading(value); }, heading);
    if (row) errors->AddItem(std::move(row));
    return errors;
}

void AddInvalidResponseError(CSortedReportDataCollection& report, const std::string& description) {
    report.Add(MakeErrorSubReport(IntStringPair(kErrorSourceAppliance, description),
                                  std::make_shared<CErrorReportDataItem>(kErrorInvalidResponse, description, "")));
}

std::shared_ptr<CSortedReportDataCollection> AddInvalidConfigurationReport(CReportCollection& collection,
                                                                          const std::string& description) {
    auto report = std::make_shared<CSortedReportDataCollection>();
    report->SetReportTime(collection.GetReportTime());
    collection.Reports().push_back(report);
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(
        CBasicString("INVALID CONFIGURATION, NO REPORT DATA CONFIGURED FOR APPLIANCE \"%s\"", description.c_str()));
    const CBasicString heading("Error Message from Appliance \"%s\"", description.c_str());
    report->Add(MakeErrorSubReport(std::string(heading.CStr()), row));
    return report;
}
