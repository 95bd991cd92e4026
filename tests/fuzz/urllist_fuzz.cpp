// Link-list cell texts (threat details and URL lists from the appliances):
// no fault on any text, and for texts short enough for the standard regular
// expression engine the same entries as the pattern the parser stands for.

#include "pdf/columns/ReportColumnText.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<Columns::UrlListEntry> entries = Columns::ParseUrlList(text);
    Check(text.empty() == entries.empty());
    for (const Columns::UrlListEntry& entry : entries) {
        Check(text.find(entry.label) != std::string::npos);
        Check(text.find(entry.address) != std::string::npos);
    }
    if (size > 512) return 0;
    static const std::regex pattern("([^\\|]+)\\s+([^ \\|]+)\\|?");
    std::vector<Columns::UrlListEntry> expected;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        expected.push_back({(*it)[1].str(), (*it)[2].str()});
    }
    if (expected.empty() && !text.empty()) expected.push_back({text, ""});
    Check(entries.size() == expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Check(entries[i].label == expected[i].label);
        Check(entries[i].address == expected[i].address);
    }
    return 0;
}
