#pragma once

// Small readers of an object's tag map shared by the service and filter
// families (internal to the library).

#include "mp2string/mp2map.h"
#include "status/Status.h"
#include "transobj7/LeadingInt.h"

#include <cstdint>

class CT7Obj;
class CT7RuleSet;

namespace t7tags {

inline const CBasicString* Find(const mp2map& tags, const char* tag) {
    const mp2mapNode* node = tags.Find(tag);
    return node != nullptr ? &node->GetValue() : nullptr;
}

// The tag's leading number, or `absent` when the tag is missing.
inline int Int(const mp2map& tags, const char* tag, int absent) {
    const CBasicString* value = Find(tags, tag);
    return value != nullptr ? T7LeadingInt(value->CStr()) : absent;
}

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

// Up to three ints of "refid" ("a,b,c"); missing ones 0; all 0 when absent.
void ReadRefId(const mp2map& tags, int32_t (&oid)[3]);
// "refid={a,b,c}" when all three are non-zero.
void PrintRefId(CBasicString& out, int indent, const int32_t (&oid)[3]);
// Writes one "tag={value}" line at `indent` tabs.
void PrintLine(CBasicString& out, int indent, const char* tag, const char* value);
void PrintLine(CBasicString& out, int indent, const char* tag, long long value);
// The header line (with `header`) and the base tags of `object`; CloseObject
// writes the closing line.
void OpenObject(CBasicString& out, int indent, int header, const CT7Obj& object);
void CloseObject(CBasicString& out, int indent, int header);
// Reads the objects written one after another in `value`; `take` gets each
// object (and must own or delete it). A read failure is returned.
template <typename Take>
CStatus ReadObjects(const CBasicString& value, CT7RuleSet* owner, Take take);

}  // namespace t7tags

#include "transobj7/tobj7.h"

template <typename Take>
CStatus t7tags::ReadObjects(const CBasicString& value, CT7RuleSet* owner, Take take) {
    int pos = 0;
    const char* s = value.CStr();
    for (;;) {
        while (pos < value.Length() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
        if (pos >= value.Length()) return CStatus(0);
        CT7Obj* object = nullptr;
        CStatus status = T7ReadObject(value, pos, object, owner);
        if (!status.IsOk()) return status;
        status = take(object);
        if (!status.IsOk()) return status;
    }
}
