#pragma once

// Small helpers shared by the network and user families: tag lookup, member
// lists in the text format, usage counting.

#include "transobj7/T7TagText.h"
#include "transobj7/tobj7.h"

namespace t7family {

using t7tagtext::FindTag;
using t7tagtext::PrintObjects;
using t7tagtext::ReadObjects;

// One counted use at `time` (nothing for a time of 0 or less).
inline void CountUsage(CT7Obj& object, int64_t time) {
    if (time <= 0) return;
    object.m_usage = (object.m_usage < 0 ? 0 : object.m_usage) + 1;
    object.m_lastUsage = time;
}

}  // namespace t7family
