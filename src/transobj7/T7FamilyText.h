#pragma once

// Small helpers shared by the network and user families: tag lookup, member
// lists in the text format, usage counting.

#include "transobj7/T7TagText.h"
#include "transobj7/tobj7.h"
#include "transobj7/tobj7ref.h"

#include <cstring>

namespace t7family {

using t7tagtext::FindTag;
using t7tagtext::PrintObjects;
using t7tagtext::ReadObjects;

// Stores one member read into a set of class `type`: `member` is the object
// as the set's member family (null when it is not one), `add` stores it and
// answers null on failure. A refused object is deleted.
template <typename Member, typename Add>
CStatus TakeMember(CT7Obj* object, Member* member, const char* type, Add add) {
    if (member == nullptr) {
        CStatus refused(2, "illegal object of type '%s' in %s", object->GetTypeName(), type);
        delete object;
        return refused;
    }
    if (add(member) == nullptr) {
        delete object;
        return CStatus(2, "out of memory in %s", type);
    }
    return CStatus(0);
}

// One counted use at `time` (nothing for a time of 0 or less).
inline void CountUsage(CT7Obj& object, int64_t time) {
    if (time <= 0) return;
    object.m_usage = (object.m_usage < 0 ? 0 : object.m_usage) + 1;
    object.m_lastUsage = time;
}

}  // namespace t7family
