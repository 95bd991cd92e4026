// The appliance import's listings come in plain text from the central
// management service: whatever the lines, parsing and matching must never
// crash, and every appliance that lands in the records must carry an
// address of the accepted forms. Input: lines; a line "#" moves on from the
// ranges to the clusters and then to the status lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/logic/MCImportClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    MCRangeList ranges;
    MCListingBuilder builder(ranges);
    int section = 0;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (line == "#") {
            ++section;
            continue;
        }
        if (section == 0) builder.AddRangeLine(line);
        else if (section == 1) builder.AddClusterLine(line);
        else builder.AddStatusLine(line);
    }
    for (const auto& range : ranges) {
        for (const auto& cluster : range->m_clusters) {
            for (const auto& appliance : cluster->m_appliances) {
                if (!IsApplianceAddress(appliance->m_strAddress.CStr())) std::abort();
            }
        }
    }
    return 0;
}
