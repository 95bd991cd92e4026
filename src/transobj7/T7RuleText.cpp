// Helpers of the rule and action text forms.

#include "transobj7/T7RuleText.h"

#include "transobj7/LeadingInt.h"

#include <cstdlib>

namespace t7text {

// strtoll skips leading blanks, stops at the first non-digit and clamps on overflow, so "12abc"
// gives 12. A missing tag and a stored 0 look the same to the caller.
int64_t Int64Tag(const mp2map& tags, const char* tag) {
    const CBasicString* value = FindTag(tags, tag);
    return value != nullptr ? static_cast<int64_t>(std::strtoll(value->CStr(), nullptr, 10)) : 0;
}

// A null object still yields the opening and closing lines, with nothing between them.
void PrintObjectTag(CBasicString& out, int indent, const char* tag, const CT7Obj* object) {
    T7WriteIndent(out, indent, '\t');
    out += tag;
    out += "={\n";
    if (object != nullptr) object->Print(out, indent + 1, 1);
    T7WriteIndent(out, indent, '\t');
    out += "}\n";
}

CStatus ReadInto(const CBasicString& value, CT7Obj* object) {
    int pos = 0;
    return T7ReadTypedObject(value, pos, object);
}

CStatus ReadNew(const CBasicString& value, CT7Obj*& object, CT7RuleSet* owner) {
    int pos = 0;
    return T7ReadObject(value, pos, object, owner);
}

}  // namespace t7text
