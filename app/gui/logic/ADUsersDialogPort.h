#pragma once

// The way into the "Active Directory Users" dialog for the report data
// grid's filter row: it opens the dialog modally on the report data item's
// filter and filter type and hands back what OK left. The wx implementation
// is guiwx::WxADUsersDialogs (app/gui/wx/ADUsersDialog.h).

#include "core/Configuration.h"

#include <cstdint>
#include <optional>
#include <string>

namespace gui {

// Filter types of a report data item.
inline constexpr int32_t kADFilterNone = 0;
inline constexpr int32_t kADFilterCustom = 1;
inline constexpr int32_t kADFilterGroups = 2;

struct ADQueryFilterChoice {
    std::string filter;  // as the dialog ended; the caller trims blanks, CR, LF and tabs
    int32_t filterType = kADFilterGroups;  // kADFilterCustom or kADFilterGroups
    bool operator==(const ADQueryFilterChoice&) const = default;
};

class IADUsersDialogs {
public:
    virtual ~IADUsersDialogs() = default;
    // Runs the dialog over the servers of `adServers` (null: no configuration,
    // no server to query) with the item's filter and type; nullopt after Cancel.
    virtual std::optional<ADQueryFilterChoice> EditADQueryFilter(const ConfigItemMap<CADServerConfigItem>* adServers,
                                                                 const std::string& filter, int32_t filterType) = 0;
};

}  // namespace gui
