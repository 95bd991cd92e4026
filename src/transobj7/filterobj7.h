#pragma once

// Filters (pattern entries with a service), filter groups and references.
// A filter owns its entries, a filter group its filter references.

#include "transobj7/srvobj7.h"

#include <cstdint>

class CT7FilterEntry : public CT7Obj {
public:
    explicit CT7FilterEntry(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7FilterEntry, T7FilterEntry)
    CT7FilterEntry* AsFilterEntry() override { return this; }
    int32_t m_dir = 1;
    int32_t m_type = 1;
    int32_t m_os = 0;
    int32_t m_oe = 1024;
    CBasicString m_patt;
    int32_t m_action = 0;
};

class CT7Filter : public CT7Obj {
public:
    explicit CT7Filter(CT7RuleSet* owner = nullptr);
    ~CT7Filter() override { ClearEntries(); }
    T7_CONCRETE(CT7Filter, T7Filter)
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7Filter* AsFilter() override { return this; }
    void ClearEntries() { m_pattlist.DeleteObjects(); }
    CT7FilterEntry* AddEntry(CT7FilterEntry* entry, int position, int takeItself);
    void ReleaseRefs() override { (void)m_srv.SetTarget(nullptr); }
    CStatus SetServiceRef(CT7Obj* target) { return m_srv.SetTarget(target); }

    int32_t m_action = 0;
    CT7ServiceRef m_srv;
    CT7FilterEntryList m_pattlist;  // owned
};

inline constexpr T7RefTraits kT7FilterRefTraits{T7FilterRef, T7FindFilterFor, T7RefCopy::kByName, T7RefDesc::kBlank,
                                                true, false, false, "filter"};
class CT7FilterRef : public CT7Ref<CT7Obj, kT7FilterRefTraits> {
public:
    T7_REF_CLASS(CT7FilterRef, FilterRef)
    CBasicString m_keyText;
};

inline constexpr T7RefTraits kT7FilterGroupRefTraits{T7FilterGroupRef, T7FindFilterGroupFor, T7RefCopy::kByName,
                                                     T7RefDesc::kBlank, false, false, false, "filtergroup"};
class CT7FilterGroupRef : public CT7Ref<CT7Obj, kT7FilterGroupRefTraits> {
public:
    T7_REF_CLASS(CT7FilterGroupRef, FilterGroupRef)
};

class CT7FilterGroup : public CT7Obj {
public:
    explicit CT7FilterGroup(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    ~CT7FilterGroup() override { Clear(); }
    T7_CONCRETE(CT7FilterGroup, T7FilterGroup)
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7FilterGroup* AsFilterGroup() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    // Releasing a filter group drops its filter references.
    void ReleaseRefs() override { Clear(); }

    CT7FilterRefList m_list;  // owned
};
