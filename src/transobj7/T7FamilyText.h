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

// "a,b,c" into three ints; missing ones 0.
inline void ReadOid(const CBasicString& text, int32_t oid[3]) {
    oid[0] = oid[1] = oid[2] = 0;
    const char* p = text.CStr();
    for (int i = 0; i < 3 && p != nullptr; ++i) {
        oid[i] = T7LeadingInt(p);
        p = std::strchr(p, ',');
        if (p != nullptr) ++p;
    }
}

// Reads the "ref" and "refid" tags of a reference of class `type` into
// `ref`; a name that is not bound yet is no error.
inline CStatus ParseRefTags(CT7RefInterface& ref, const mp2map& tags, const char* type) {
    int32_t oid[3] = {0, 0, 0};
    if (const CBasicString* value = FindTag(tags, "refid")) ReadOid(*value, oid);
    const CBasicString* name = FindTag(tags, "ref");
    if (name == nullptr) return CStatus(2, "key 'ref' not found in %s", type);
    CStatus status = ref.SetRef(name->CStr(), oid);
    if (status.Code() == 6) return CStatus(0);
    return status;
}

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
