// Statistics rows of the appliance as the security tables and the status
// page read them: no fault on any rows, and the converted table rows keep
// their form (numbered from 1 without gaps, no more rows than came in, the
// row limit kept).

#include "pdf/renderers/SecurityRenderer.h"
#include "pdf/renderers/StatusRenderer.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the kind (9 to 59), the second the row limit.
    const int kind = 9 + data[0] % 51;
    const int limit = data[1] % 8;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    CReportData report(kReportDataTypeSecurity);
    report.SetKind(kind);
    report.SetEntryCount(limit);
    size_t start = 0;
    size_t rows = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(text.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        report.AddItem(row);
        ++rows;
        if (end == std::string::npos) break;
        start = end + 1;
    }

    (void)Renderers::BuildStatusLines(report);
    (void)Renderers::SumRowCounts(report.Items());

    Renderers::CSecurityReportRenderer renderer;
    renderer.Consolidate(&report);
    Check(report.ItemCount() <= rows);
    // Other kinds are left to the application tables' merge.
    if (!Renderers::IsSecurityConsolidationKind(kind)) return 0;
    if (limit > 0) Check(report.ItemCount() <= static_cast<size_t>(limit));
    int expected = 1;
    for (const auto& row : report.Items()) {
        const std::string converted = static_cast<const CKVFReportDataItem*>(row.get())->GetText().CStr();
        // A country row whose index lies outside the table keeps its raw
        // text; every other row is numbered in turn.
        if (converted.rfind(std::to_string(expected) + ";", 0) != 0) Check(Renderers::IsSecurityCountryKind(kind));
        ++expected;
    }
    return 0;
}
