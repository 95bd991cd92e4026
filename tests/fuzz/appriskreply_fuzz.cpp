// Application-risk replies come from the appliances: whatever the lines, the
// parser of each of the five queries must never crash, file sections only in
// the report of its query (query 2 files nothing new), and keep every
// statistics row in a section of the report it was meant for.
//
// Input: one byte choosing the query (1 to 5; other values wrap), then the
// reply text. The first report already holds a table of an earlier reply.

#include "collectors/MarketingReply.h"
#include "collectors/StubWinCollector.h"
#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

using FuzzCollector = StubWinCollector;

size_t RowCount(const CSortedReportDataCollection& report) {
    size_t rows = 0;
    for (const auto& [kind, sub] : report.SubReports()) rows += sub->ItemCount();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int query = 1 + (data[0] + 4) % 5;
    FuzzCollector collector;
    CReportConfigItem item;
    item.SetType(kReportTypeApplicationRisk);
    CSortedReportDataCollection first;
    auto app = std::make_shared<CReportData>(kReportTypeApplicationRisk);
    app->SetKind(5);
    first.Add(app);
    CSortedReportDataCollection other;
    CSortedReportDataCollection& target = query <= 2 ? first : other;
    const size_t subsBefore = first.SubReports().size();

    CMarketingReplyParser parser(collector, item, query, target, first, query != 1, true);
    std::istringstream reply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    bool open = true;
    for (std::string line; open && std::getline(reply, line);) open = parser.Line(line);
    parser.End();
    Check(!parser.Line("x|1|1"));

    if (query == 2) Check(first.SubReports().size() == subsBefore);
    if (query >= 3) Check(first.SubReports().size() == subsBefore && RowCount(first) == 0);
    for (const auto& [kind, sub] : target.SubReports()) {
        Check(sub->GetKind() == kind);
        if (query == 3 && kind == 11) {
            for (const auto& row : sub->Items()) {
                const auto* stats = dynamic_cast<const CKVFReportDataItem*>(row.get());
                Check(stats == nullptr || !stats->IsNameIpAddress());
            }
        }
    }
    return 0;
}
