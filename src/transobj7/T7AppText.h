#pragma once

// Small text helpers shared by the application, policy and URL-category
// families: tag lookup, item lists, the type-name wrapper of Print and the
// reading of embedded objects.

#include "transobj7/AppMaps.h"
#include "transobj7/T7TagText.h"
#include "transobj7/tobj7.h"

#include <string>
#include <vector>

namespace t7app {

// The value of a tag, or null when the tag is absent.
const CBasicString* Tag(const mp2map& tags, const char* tag);

// The items of `text` split at any of `separators`, white space trimmed
// from each (unless `trim` is false), empty items skipped.
std::vector<std::string> Items(const char* text, const char* separators, bool trim = true);

// One tag line: indent tabs, tag, "={", value, "}", line break.
void TagLine(CBasicString& out, int indent, const char* tag, const char* value);

// Opens an object's text: the type-name line when `header`, then the base tags.
void PrintOpen(const CT7Obj& object, CBasicString& out, int indent, int header);
// Closes it: the "}" line when `header`.
void PrintClose(CBasicString& out, int indent, int header);

// One tag line whose value is `items` joined by ","; after every `perLine`-th
// item (but the last) a line break and the tag's indent follow.
void PrintItems(CBasicString& out, int indent, const char* tag, const std::vector<std::string>& items,
                int perLine);
void PrintIds(CBasicString& out, int indent, const char* tag, const CT7AppIDList& ids, int perLine);
std::vector<std::string> ListItems(const mp2list& list);

// A tag whose value holds whole objects: "tag={", each object on its own
// lines two levels deeper than `indent`, "}" at the tag's indent.
template <typename T>
void PrintObjects(CBasicString& out, int indent, const char* tag, const CT7PtrList<T>& objects, bool blankAfter) {
    t7tagtext::PrintObjects(out, indent + 1, tag, objects, blankAfter);
}

// Reads every object of a tag value. `take` receives each one and answers
// a status; a refusal deletes the object and is returned. A read error is
// returned as it is; objects taken before stay.
template <typename Take>
CStatus ReadObjects(const CBasicString& value, CT7RuleSet* owner, Take take) {
    return t7tagtext::ReadObjects(value, owner, [&take](CT7Obj* object) {
        CStatus status = take(object);
        if (!status.IsOk()) delete object;
        return status;
    });
}

// Sets bit (n - 1) mod 32 for each number n >= 1 of a ","-separated list;
// other numbers are ignored.
void SetNumberedBits(const char* list, uint32_t& mask);

}  // namespace t7app
