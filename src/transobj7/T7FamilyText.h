#pragma once

// Small helpers shared by the network and user families: tag lookup, member
// lists in the text format, usage counting.

#include "transobj7/tobj7.h"

namespace t7family {

// The value of `tag`, or null when absent.
inline const CBasicString* FindTag(const mp2map& tags, const char* tag) {
    const mp2mapNode* node = tags.Find(tag);
    return node != nullptr ? &node->GetValue() : nullptr;
}

// Reads every object written in `value`; `take` receives each (it owns it
// from then on) and answers a failing status to stop. A read failure is the
// result.
template <typename Take>
CStatus ReadObjects(const CBasicString& value, CT7RuleSet* owner, Take take) {
    int pos = 0;
    const char* text = value.CStr();
    for (;;) {
        while (pos < value.Length() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
        if (pos >= value.Length()) return CStatus(0);
        CT7Obj* object = nullptr;
        CStatus status = T7ReadObject(value, pos, object, owner);
        if (!status.IsOk()) return status;
        status = take(object);
        if (!status.IsOk()) return status;
    }
}

// Writes a member-list tag: "tag={", each member with its header one level
// deeper than the tag, "}" at the tag's level.
template <typename List>
void PrintObjects(CBasicString& out, int tagIndent, const char* tag, const List& list) {
    T7WriteIndent(out, tagIndent, '\t');
    out += tag;
    out += "={\n";
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetAt(i) != nullptr) list.GetAt(i)->Print(out, tagIndent + 1, 1);
    T7WriteIndent(out, tagIndent, '\t');
    out += "}\n";
}

// One counted use at `time` (nothing for a time of 0 or less).
inline void CountUsage(CT7Obj& object, int64_t time) {
    if (time <= 0) return;
    object.m_usage = (object.m_usage < 0 ? 0 : object.m_usage) + 1;
    object.m_lastUsage = time;
}

}  // namespace t7family
