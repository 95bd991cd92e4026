/*
 * Empties the configuration one map at a time, destroying the items before the entries that held
 * them.
 */
#include "core/Configuration.h"

namespace {

// In ascending id, then the map itself.
template <typename Item>
void DestroyAll(ConfigItemMap<Item>& map) {
    // The entry stays with a null pointer until clear() drops it.
    for (auto& entry : map) entry.second.reset();
    map.clear();
}

}  // namespace

void CConfiguration::Clear() {
    DestroyAll(m_documents);
    DestroyAll(m_consolidations);
    DestroyAll(m_layouts);
    DestroyAll(m_appliances);
    DestroyAll(m_reports);
    DestroyAll(m_deliveries);
    DestroyAll(m_adServers);
}
