// The .reg text parser: any input is rejected cleanly or parsed, and what it
// parses reads back the same after being written out again.

#include "registry/RegText.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<winreg::RegTextEntry> entries;
    std::string error;
    if (!winreg::ParseRegText(text, entries, error)) {
        if (error.empty() || !entries.empty()) std::abort();
        return 0;
    }
    const std::string written = winreg::FormatRegText(entries);
    std::vector<winreg::RegTextEntry> again;
    if (!winreg::ParseRegText(written, again, error)) std::abort();
    // Values whose key line the input left out get one when written; compare
    // without key lines.
    auto values = [](const std::vector<winreg::RegTextEntry>& list) {
        std::vector<winreg::RegTextEntry> kept;
        for (const auto& e : list) {
            if (e.kind != winreg::RegTextEntry::Kind::Key) kept.push_back(e);
        }
        return kept;
    };
    if (values(entries) != values(again)) std::abort();
    return 0;
}
