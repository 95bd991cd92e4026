#pragma once

// The tag-map readers and tag-line writers that every family's text form
// shares (internal to the library).

#include "transobj7/LeadingInt.h"
#include "transobj7/tobj7.h"

#include <cstdio>

namespace t7tagtext {

// The value of `tag`, or null when absent.
inline const CBasicString* FindTag(const mp2map& tags, const char* tag) {
    const mp2mapNode* node = tags.Find(tag);
    return node != nullptr ? &node->GetValue() : nullptr;
}

// The tag's leading decimal number, or `absent` when the tag is missing.
inline int IntTag(const mp2map& tags, const char* tag, int absent) {
    const CBasicString* value = FindTag(tags, tag);
    return value != nullptr ? T7LeadingInt(value->CStr()) : absent;
}

// One "tag={value}" line at `indent` tabs.
inline void PrintLine(CBasicString& out, int indent, const char* tag, const char* value) {
    T7WriteIndent(out, indent, '\t');
    out += tag;
    out += "={";
    out += value;
    out += "}\n";
}

inline void PrintLine(CBasicString& out, int indent, const char* tag, long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", value);
    PrintLine(out, indent, tag, buffer);
}

// The header line (type name and "{", when `header`) and the base tags of
// `object`; CloseObject writes the closing line.
inline void OpenObject(CBasicString& out, int indent, int header, const CT7Obj& object) {
    if (header != 0) {
        T7WriteIndent(out, indent, '\t');
        out += object.GetTypeName();
        out += "{\n";
    }
    object.CT7Obj::Print(out, indent, 0);
}

inline void CloseObject(CBasicString& out, int indent, int header) {
    if (header == 0) return;
    T7WriteIndent(out, indent, '\t');
    out += "}\n";
}

// A member-list tag: "tag={", each member with its header one level deeper
// than the tag (followed by an empty line when `blankAfter`), "}" at the
// tag's level.
template <typename List>
void PrintObjects(CBasicString& out, int tagIndent, const char* tag, const List& list, bool blankAfter = false) {
    T7WriteIndent(out, tagIndent, '\t');
    out += tag;
    out += "={\n";
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetAt(i) == nullptr) continue;
        list.GetAt(i)->Print(out, tagIndent + 1, 1);
        if (blankAfter) out += "\n";
    }
    T7WriteIndent(out, tagIndent, '\t');
    out += "}\n";
}

// Reads every object written one after another in `value`; `take` receives
// each (it owns it from then on) and answers a failing status to stop. A
// read failure is the result.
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

}  // namespace t7tagtext
