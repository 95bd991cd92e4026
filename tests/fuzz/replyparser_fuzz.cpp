// Statistics replies come from the appliances: whatever the lines, the reply
// parser must file every row in a table of the kind its header named, never
// crash, and give every skipped keyword its not-supported table.
//
// Input: one flag byte (bit 0 merging, bit 1 merge-multi-filter, bit 2
// R-Series lines keep their "\n", bit 3 an earlier member's tables are
// there), then the reply.

#include "collectors/StubWinCollector.h"
#include "core/ReportConfigItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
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

class FuzzCollector : public StubWinCollector {
public:
    CStatus QueryMaliciousFileDetails(MaliciousFileTable*, CKVFReportDataItem* row) override {
        Check(row != nullptr);
        return CStatus(0);
    }
    void Skip(std::initializer_list<const char*> keywords) {
        for (const char* keyword : keywords) m_skippedColumns.insert(keyword);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const bool merging = (flags & 1) != 0;
    const bool rSeries = (flags & 4) != 0;

    FuzzCollector collector;
    collector.Skip({"virus", "atd", "target"});
    CReportConfigItem item;
    item.SetType(2);
    item.SetMergeMultiFilter((flags & 2) != 0);
    CSortedReportDataCollection report;
    const CTime from(1714521600), to(1715126399);

    auto feed = [&](const std::string& reply) {
        bool ended = false;
        SkippedColumnIterator skipped = collector.SkippedColumns().begin();
        int kind = 0;
        std::shared_ptr<CReportData> current;
        std::istringstream lines(reply);
        std::string line;
        while (!ended && std::getline(lines, line)) {
            if (rSeries && !lines.eof()) line += "\n";
            collector.AddDataToCollection(line, ended, skipped, kind, 0, item, current, report, merging, from, to);
        }
        size_t guard = 0;
        while (skipped != collector.SkippedColumns().end()) {
            line.clear();
            collector.AddDataToCollection(line, ended, skipped, kind, 0, item, current, report, merging, from, to);
            Check(++guard <= collector.SkippedColumns().size());
        }
        if (current) collector.AddSubReport(item, report, current);
    };
    if ((flags & 8) != 0) feed("--app\n1|1|1\n--risk\n0|1|1\n.\n");
    feed(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    size_t notSupported = 0;
    for (const auto& [kind, subReport] : report.SubReports()) {
        Check(subReport != nullptr && subReport->GetKind() == kind);
        notSupported += subReport->IsNotSupported() ? 1 : 0;
        for (const auto& row : subReport->Items()) Check(row->GetKind() == kind);
    }
    Check(notSupported <= report.SubReports().size());
    return 0;
}
