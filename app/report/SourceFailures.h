#pragma once

// The sources of a finished collection that could not be queried: each
// appliance whose error page says it was not reached, refused a request or
// sent no usable data, with the first such error. Run Now names them, as the
// PDF itself only shows them on its error pages.

#include "report/ErrorReportDataItem.h"
#include "report/ReportMessages.h"

#include <locale>
#include <memory>
#include <string>
#include <vector>

class CReportCollection;

// The line above the failed sources in Run Now's box.
inline constexpr const char* kRunNowSourcesFailed =
    MessageId("The report was delivered, but these appliances could not be queried:");

struct SourceFailure {
    std::string appliance;                               // its Description
    std::shared_ptr<const CErrorReportDataItem> error;  // shared with the collection
};

// One entry per appliance, in the order their error pages appear. Failed
// icon downloads and directory server errors are left out: the data came.
std::vector<SourceFailure> FindSourceFailures(const CReportCollection& collection);

// The text an error row shows, translated for `locale` (the classic locale
// gives the English ids).
std::string ErrorRowText(const CErrorReportDataItem& error, const std::locale& locale);
