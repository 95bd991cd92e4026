// The application-risk report on arbitrary statistics rows: each input line
// is one raw row "key|counter1|counter2" as an appliance delivers it, its
// first byte choosing the sub-report kind. The rows are converted (every
// kept row is a statistics row, numbered 1, 2, 3 without gaps) and the whole
// report is drawn: names with marks, huge or negative counters, zero totals
// and empty tables must neither crash nor hang the page writer.

#include "core/CustomizationConfigItem.h"
#include "pdf/PdfError.h"
#include "pdf/marketing/MarketingReport.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "transobj7/AppDB.h"

#include <hpdf.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

constexpr int kKinds[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15};

std::shared_ptr<CT7AppDB> Database() {
    static std::shared_ptr<CT7AppDB> db = [] {
        auto made = std::make_shared<CT7AppDB>();
        const char* lines[] = {"1|0|0|0|0|0|Stream|6|4|1024", "2|0|0|0|0|0|Chat|5|3|512",
                               "3|0|0|0|0|0|Biz|12|1|512", "4|0|0|0|0|0|Update|18|2|1024",
                               "5|0|0|0|0|0|Peer|2|4|0", "6|0|0|0|0|0|Proto|1|1|0"};
        for (const char* line : lines) {
            CBasicString text(line);
            (void)made->ParseLine(text);
        }
        made->LinkHierarchy();
        return made;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 40000) return 0;  // room for one row of 32 767 bytes
    const std::string input(reinterpret_cast<const char*>(data), size);
    CCustomizationConfigItem layout;
    CReportCollection collection;
    collection.SetLayout(&layout);
    collection.SetApplicationRiskReport(1);
    collection.SetPreparedFor("Example Corp");
    for (int r = 0; r < 4; ++r) collection.Reports().push_back(std::make_shared<CSortedReportDataCollection>());
    std::shared_ptr<CReportData> subReports[4][sizeof(kKinds) / sizeof(kKinds[0])];
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\n', pos);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const unsigned char selector = static_cast<unsigned char>(line[0]);
        const size_t kindIndex = selector % (sizeof(kKinds) / sizeof(kKinds[0]));
        const size_t reportIndex = (selector / 16) % 4;
        auto& sub = subReports[reportIndex][kindIndex];
        if (!sub) {
            sub = std::make_shared<CReportData>(kReportDataTypeApplicationRisk);
            sub->SetKind(kKinds[kindIndex]);
            if (selector & 0x80) sub->SetApplicationDatabase(Database(), 1);
            auto report = collection.Reports().begin();
            std::advance(report, reportIndex);
            (*report)->Add(sub);
        }
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText(CBasicString(line.substr(1).c_str()));
        sub->AddItem(row);
    }

    ConsolidateMarketingData(&collection);
    for (const auto& report : collection.Reports()) {
        for (const auto& [kind, sub] : report->SubReports()) {
            if (kind == 3 || kind == 4) continue;
            int expected = 1;
            for (const auto& row : sub->GetItems()) {
                const auto* kvf = dynamic_cast<const CKVFReportDataItem*>(row.get());
                Check(kvf != nullptr);
                const std::string text = kvf->GetText().CStr();
                Check(std::atoi(text.c_str()) == expected++);
            }
        }
    }

    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    if (document == nullptr) return 0;
    try {
        HPDF_UseUTFEncodings(document);
        RenderMarketingReport(document, collection);
    } catch (const std::exception&) {
        // A libharu refusal ends the document, as it does for the report job.
    }
    HPDF_Free(document);
    return 0;
}
