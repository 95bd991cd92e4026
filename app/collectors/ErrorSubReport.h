#pragma once

// The error sub-reports that the collectors file in a report (type code 9,
// kind 2): headed by their source, the appliance or the directory server,
// or by a text for a source without report data.

#include "report/ReportData.h"

#include <memory>
#include <string>

class CReportCollection;
class CReportDataItem;
class CSortedReportDataCollection;

// A new error sub-report under `heading`, holding `row` when one is given.
std::shared_ptr<CReportData> MakeErrorSubReport(const CReportData::Heading& heading,
                                                std::shared_ptr<CReportDataItem> row = nullptr);

// The error sub-report of an error page where data was asked for, with the
// appliance as its source.
void AddInvalidResponseError(CSortedReportDataCollection& report, const std::string& description);

// A source without report data items: a new report (report time only) handed
// to the collection at once, holding the invalid-configuration error. The
// report is returned for what the caller adds to it.
std::shared_ptr<CSortedReportDataCollection> AddInvalidConfigurationReport(CReportCollection& collection,
                                                                          const std::string& description);
