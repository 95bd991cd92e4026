// The header line of a cached table comes from a file that any earlier run,
// or anything else with access to the cache folder, may have written.

#include "report/CachedDataHelper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const CachedTableStamp stamp = ParseCacheStamp(line);
    if (stamp.Text.size() > line.size()) std::abort();
    if (line.find('|') == std::string::npos && (stamp.Stamp != 0 || !stamp.Text.empty())) std::abort();
    return 0;
}
