// VPN replies come from the appliances: whatever the lines, the VPN
// collector must end its dialogue, never crash, file every sub-report it
// makes under one of the VPN kinds (or the error kind through its caller)
// and never send a command with a line break in its middle.
//
// Input: one flag byte (bit 0 merging, bit 1 merge-multi-filter, bit 2 the
// availability section asked for), then the reply lines the channel hands
// out in order, one per "\n"; when they run out every read fails.

#include "collectors/VpnDataCollector.h"
#include "collectors/StubWinCollector.h"
#include "core/ReportConfigItem.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class FuzzChannel : public StubWinCollector {
public:
    std::vector<std::string> replies;
    size_t next = 0;

    CStatus SendCommand(const std::string& command) override {
        const size_t lineEnd = command.find('\n');
        Check(lineEnd == std::string::npos || lineEnd + 1 == command.size());
        return CStatus(0);
    }
    CStatus ReadResponse(std::string& reply, bool) override {
        if (next >= replies.size()) {
            reply.clear();
            return CStatus(15);
        }
        reply = replies[next++];
        return CStatus(0);
    }
};

class FuzzVpn : public CVpnDataCollector {
public:
    using CVpnDataCollector::CVpnDataCollector;
    std::string GetQueryTimeRange(const CReportConfigItem&) override { return "seconds 648000 604800 "; }
    void SetReportTimeRange(const CReportConfigItem&, CReportData&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    FuzzChannel channel;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        channel.replies.push_back(text.substr(start, next - start));
        start = next;
    }
    CReportConfigItem item;
    item.SetType(kReportTypeVpn);
    item.SetMergeMultiFilter((flags & 2) != 0);
    item.SetVpnSection(EVpnSection::S2STunnelsAvailability, (flags & 4) != 0 ? 10 : 0);
    CSortedReportDataCollection report;
    FuzzVpn vpn(&channel, ' ');
    (void)vpn.Collect((flags & 1) != 0, &item, &report);
    // Two runs over one report, as two members of a group would.
    channel.next = 0;
    (void)vpn.Collect(true, &item, &report);
    for (const auto& [kind, subReport] : report.SubReports()) {
        Check(kind >= 66 && kind <= 70);
        Check(subReport->GetKind() == kind);
        Check(subReport->GetTypeCode() == kReportTypeVpn);
    }
    return 0;
}
