// The configuration reader over any store that .reg text can make: it never
// crashes, always gives every kind but groups an item, and every reference it
// sets points into the configuration. Seed with tests/core/fixtures/config.

#include "../core/TestCredentialKey.h"
#include "core/RegistryConfigReader.h"
#include "registry/RegText.h"
#include "registry/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Deletes the top-level keys under HKEY_CURRENT_USER, so that one input's configuration doesn't
// leak into the next. Names are gathered first because deleting during the enumeration would shift
// the indexes.
void EmptyStore() {
    std::vector<std::string> names;
    char name[1024];
    for (winreg::DWORD index = 0;; ++index) {
        // RegEnumKeyEx takes the buffer's capacity in size and returns the name's length there,
        // hence the reset on each turn.
        winreg::DWORD size = sizeof name;
        const winreg::LONG code = winreg::RegEnumKeyEx(winreg::HKEY_CURRENT_USER, index, name, &size);
        if (code == winreg::ERROR_MORE_DATA) continue;
        if (code != winreg::ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    for (const std::string& n : names) winreg::RegDeleteTree(winreg::HKEY_CURRENT_USER, n.c_str());
}

// Besides testing the entries, records each item's address, against which references are tested
// later.
template <typename Map>
void Collect(const Map& map, std::set<const void*>& items) {
    for (const auto& entry : map) {
        if (entry.second == nullptr || entry.second->GetUseCount() < 0) std::abort();
        items.insert(entry.second.get());
    }
}

// Collects the addresses before following any reference. Only the consolidations may be empty. The
// addresses share one set, so a reference passes if it points to an item of any collected kind.
void Check(const CConfiguration& c) {
    if (c.m_appliances.empty() || c.m_layouts.empty() || c.m_adServers.empty() || c.m_reports.empty() ||
        c.m_deliveries.empty() || c.m_documents.empty()) {
        std::abort();
    }
    std::set<const void*> items;
    Collect(c.m_appliances, items);
    Collect(c.m_layouts, items);
    Collect(c.m_adServers, items);
    Collect(c.m_reports, items);
    Collect(c.m_deliveries, items);
    Collect(c.m_consolidations, items);
    // Null is accepted. The pointer is only looked up, not dereferenced, so a stray one can be
    // caught without touching its target.
    auto known = [&](const void* item) {
        if (item != nullptr && items.count(item) == 0) std::abort();
    };
    for (const auto& entry : c.m_consolidations) {
        for (const auto* member : entry.second->GetMembers()) known(member);
    }
    for (const auto& entry : c.m_documents) {
        const CDocumentConfigItem& document = *entry.second;
        known(document.GetCustomization());
        known(document.GetADServer());
        if (const auto* deliveries = document.GetDeliveries()) {
            for (const auto* delivery : *deliveries) known(delivery);
        }
        if (const auto* sources = document.GetSourceNodes()) {
            for (const auto& node : *sources) {
                // Equal null tests mean that both are set or both are missing, so a node must have
                // exactly one of the two.
                if ((node->GetAppliance() == nullptr) == (node->GetConsolidation() == nullptr)) std::abort();
                known(node->GetAppliance());
                known(node->GetConsolidation());
                if (const auto* reports = node->GetReports()) {
                    for (const auto* report : *reports) known(report);
                }
            }
        }
    }
}

std::string g_folder;

}  // namespace

// mkdtemp fills in the XXXXXX inside g_folder itself, so the store path is built only afterwards.
// g_folder is constructed before the atexit call, so it still exists when the handler runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = (std::filesystem::temp_directory_path() / "configreader-fuzz-XXXXXX").string();
    if (mkdtemp(g_folder.data()) == nullptr) std::abort();
    setenv("TABULON_REGISTRY", (g_folder + "/registry.sqlite").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EmptyStore();
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Text that fails to import ends this input; anything it did write is left to the next
    // EmptyStore.
    if (winreg::ImportRegText(text, error) != winreg::ERROR_SUCCESS) return 0;
    CRegistryConfigReader reader(CCredentialKeyTexts{"", credtest::kTestPublicKeyPem});
    Check(*reader.Read());
    // A second Read on the same reader starts from the shrunk default list.
    Check(*reader.Read());
    return 0;
}
