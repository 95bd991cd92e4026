#pragma once

// GetFavIconPath for many icon numbers: the folder part of the path (the
// current directory's FavIcons folder, or the icon cache folder, which is
// made on the way) costs system calls on every call, so it is asked once
// per source and the file name "%06u.png" is put after it. Lives for one
// table or one consolidation pass; used by one thread.

#include "report/CachedDataHelper.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

class CFavIconPaths {
public:
    std::string Path(uint32_t number, int source) {
        const size_t which = source != 0 ? 1 : 0;
        if (!m_known[which]) {
            m_known[which] = true;
            const std::string first = GetFavIconPath(0, source);
            const std::string name = "000000.png";
            m_usable[which] = first.size() >= name.size() && first.compare(first.size() - name.size(), name.size(), name) == 0;
            if (m_usable[which]) m_folder[which] = first.substr(0, first.size() - name.size());
        }
        if (!m_usable[which]) return GetFavIconPath(number, source);
        char name[32];
        std::snprintf(name, sizeof name, "%06" PRIu32 ".png", number);
        return m_folder[which] + name;
    }

private:
    std::string m_folder[2];
    bool m_known[2] = {false, false};
    bool m_usable[2] = {false, false};
};
