#pragma once

// Small readers of an object's tag map shared by the service and filter
// families (internal to the library).

#include "mp2string/mp2map.h"
#include "status/Status.h"
#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"

#include <cstdint>

class CT7Obj;
class CT7RuleSet;

namespace t7tags {

inline const CBasicString* Find(const mp2map& tags, const char* tag) { return t7tagtext::FindTag(tags, tag); }

// The tag's leading number, or `absent` when the tag is missing.
inline int Int(const mp2map& tags, const char* tag, int absent) { return t7tagtext::IntTag(tags, tag, absent); }

// A required number: code 2 "key '<tag>' not found in <what>" when missing.
inline CStatus RequiredInt(const mp2map& tags, const char* tag, const char* what, int32_t& out) {
    const CBasicString* value = Find(tags, tag);
    if (value == nullptr) return CStatus(2, "key '%s' not found in %s", tag, what);
    out = T7LeadingInt(value->CStr());
    return CStatus(0);
}

inline CStatus RequiredText(const mp2map& tags, const char* tag, const char* what, CBasicString& out) {
    const CBasicString* value = Find(tags, tag);
    if (value == nullptr) return CStatus(2, "key '%s' not found in %s", tag, what);
    out = value->CStr();
    return CStatus(0);
}

inline void Text(const mp2map& tags, const char* tag, CBasicString& out) {
    const CBasicString* value = Find(tags, tag);
    out = value != nullptr ? value->CStr() : "";
}

// Writes one "tag={value}" line at `indent` tabs.
using t7tagtext::PrintLine;
// The header line (with `header`) and the base tags of `object`; CloseObject
// writes the closing line.
using t7tagtext::CloseObject;
using t7tagtext::OpenObject;
// Reads the objects written one after another in `value`; `take` gets each
// object (and must own or delete it). A read failure is returned.
using t7tagtext::ReadObjects;

}  // namespace t7tags
