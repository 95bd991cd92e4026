#pragma once

// GetFavIconPath for many icon numbers: the folder part of the path (the
// current directory's FavIcons folder, or the icon cache folder, which is
// made on the way) costs system calls on every call, so it is asked once
// per source. Lives for one table or one consolidation pass; used by one
// thread.

#include "report/CachedDataHelper.h"

#include <cstdint>
#include <string>

class CFavIconPaths {
public:
    std::string Path(uint32_t number, int source) {
        const size_t which = source != 0 ? 1 : 0;
        if (!m_known[which]) m_known[which] = GetFavIconFolder(source, m_folder[which]);
        // A folder that could not be read is asked again next time.
        if (!m_known[which]) return std::string();
        return m_folder[which] + FavIconFileName(number);
    }

private:
    std::string m_folder[2];
    bool m_known[2] = {false, false};
};
