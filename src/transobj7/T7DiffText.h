#pragma once

// Small helpers of the comparisons shared by the object families (internal
// to the library).

#include "transobj7/t7diff.h"
#include "transobj7/tobj7.h"

namespace t7difftext {

// The description of `object` ("" for none).
inline CBasicString Described(const CT7Obj* object) {
    CBasicString text;
    if (object != nullptr) object->Describe(text);
    return text;
}

// One record of `kind` (0: changed) with the texts given.
inline void AppendRecord(CT7DiffSection* child, int kind, const CBasicString* first, const CBasicString* second) {
    CT7DiffAction record;
    record.m_kind = kind == 0 ? T7DiffChanged : kind;
    if (first != nullptr) record.m_firstText = *first;
    if (second != nullptr) record.m_secondText = *second;
    child->m_actions.Append(record);
}

// The member-list contract: decide without a section, then record one
// record in the child `label` and run the builder into it.
template <typename Builder, typename List>
int DiffMemberList(CT7DiffSection* section, const char* label, Builder builder, const List& mine, const List& theirs,
                   int kind) {
    if (builder(nullptr, mine, theirs, kind) == 0) return 0;
    if (section == nullptr) return 1;
    CT7DiffSection* child = section->GetChild(label);
    AppendRecord(child, kind, nullptr, nullptr);
    (void)builder(child, mine, theirs, kind);
    return 1;
}

// The values of a map in key order.
template <typename Map>
void CollectMap(const Map& map, CT7ObjPList& list) {
    for (auto* node = map.First(); node != nullptr; node = map.Next(node))
        if (node->m_value != nullptr) list.Add(static_cast<CT7Obj*>(node->m_value));
}

}  // namespace t7difftext
