#pragma once

// CConfiguration: the whole configuration, seven ordered maps from id to item.
// The configuration owns every item of its maps; items refer to each other by
// plain pointers counted in the referred item's use count (ConfigItem.h).
// Erasing a map entry destroys its item, which gives back the counts the item
// holds; an item should only be erased while its own use count is 0.
//
// Not thread-safe: one thread uses a configuration at a time (the window's
// thread, or a worker while the window's thread waits for it).

#include "core/ADServerConfigItem.h"
#include "core/ApplianceConfigItem.h"
#include "core/ConsolidationConfigItem.h"
#include "core/CustomizationConfigItem.h"
#include "core/DeliveryConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "core/ReportConfigItem.h"

#include <cstdint>
#include <map>
#include <memory>

template <typename Item>
using ConfigItemMap = std::map<int32_t, std::unique_ptr<Item>>;

class CConfiguration {
public:
    CConfiguration() = default;
    CConfiguration(const CConfiguration&) = delete;
    CConfiguration& operator=(const CConfiguration&) = delete;
    ~CConfiguration() { Clear(); }

    // Destroys every item and empties the maps: documents first, then
    // consolidation groups, then the other kinds, so that no item outlives
    // the items it refers to and no count is changed on a destroyed item.
    void Clear();

    // Puts `item` into `map` under `id`. When the id is taken the map keeps
    // its item and `item` is destroyed (giving back the counts it holds);
    // returns false then, and for a null item.
    template <typename Item>
    static bool Insert(ConfigItemMap<Item>& map, int32_t id, std::unique_ptr<Item> item) {
        return item != nullptr && map.try_emplace(id, std::move(item)).second;
    }

    ConfigItemMap<CCustomizationConfigItem> m_layouts;
    ConfigItemMap<CApplianceConfigItem> m_appliances;
    ConfigItemMap<CReportConfigItem> m_reports;
    ConfigItemMap<CDeliveryConfigItem> m_deliveries;
    ConfigItemMap<CConsolidationConfigItem> m_consolidations;
    ConfigItemMap<CADServerConfigItem> m_adServers;
    ConfigItemMap<CDocumentConfigItem> m_documents;
};
