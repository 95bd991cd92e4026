#pragma once

// Filters (pattern entries with a service), filter groups and references.
// A filter owns its entries and its embedded service reference; a filter
// group owns its filter references. A reference never owns its target.

#include "transobj7/srvobj7.h"

#include <cstdint>

class CT7FilterEntry : public CT7Obj {
public:
    explicit CT7FilterEntry(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7FilterEntry, T7FilterEntry)
    CT7FilterEntry* AsFilterEntry() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    int32_t m_dir = 1;
    int32_t m_type = 1;
    int32_t m_os = 0;
    int32_t m_oe = 1024;  // a read entry without "oe" gets 0
    CBasicString m_patt;
    int32_t m_action = 0;
};

class CT7Filter : public CT7Obj {
public:
    explicit CT7Filter(CT7RuleSet* owner = nullptr);
    ~CT7Filter() override { ClearEntries(); }
    T7_CONCRETE(CT7Filter, T7Filter)
    // Binds the service reference again; the result is not reported.
    virtual void Resolve();
    CT7Filter* AsFilter() override { return this; }
    void ClearEntries() { m_pattlist.DeleteObjects(); }
    CT7FilterEntry* AddEntry(CT7FilterEntry* entry, int position, int takeItself);
    void ReleaseRefs() override { (void)m_srv.SetTarget(nullptr); }
    CStatus SetServiceRef(CT7Obj* target) { return m_srv.SetTarget(target); }
    // Empty name: unbinds. Code 6 "Object %s not found" when the owner has no
    // service set of that name.
    [[nodiscard]] CStatus SetServiceByName(const char* name);

    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;

    int32_t m_action = 0;
    CT7ServiceRef m_srv;
    CT7FilterEntryList m_pattlist;  // owned
};

inline constexpr T7RefTraits kT7FilterRefTraits{T7FilterRef, T7FindFilterFor, T7RefCopy::kByName, T7RefDesc::kBlank,
                                                true, false, false, "filter"};
class CT7FilterRef : public CT7Ref<CT7Obj, kT7FilterRefTraits> {
public:
    T7_REF_CLASS(CT7FilterRef, FilterRef)
    CBasicString GetKey() const override;
    // Binds the stored name again, then asks the owner's external resolver;
    // code 6 "filter object '%s' not found" when still unbound.
    [[nodiscard]] CStatus Resolve();
    mutable CBasicString m_keyText;
};

inline constexpr T7RefTraits kT7FilterGroupRefTraits{T7FilterGroupRef, T7FindFilterGroupFor, T7RefCopy::kByName,
                                                     T7RefDesc::kBlank, false, false, false, "filtergroup"};
class CT7FilterGroupRef : public CT7Ref<CT7Obj, kT7FilterGroupRefTraits> {
public:
    T7_REF_CLASS(CT7FilterGroupRef, FilterGroupRef)
    // As CT7FilterRef::Resolve; "filterGroup object '%s' not found".
    [[nodiscard]] CStatus Resolve();
};

class CT7FilterGroup : public CT7Obj {
public:
    explicit CT7FilterGroup(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    ~CT7FilterGroup() override { Clear(); }
    T7_CONCRETE(CT7FilterGroup, T7FilterGroup)
    // Binds every filter reference again; results are not reported.
    virtual void Resolve();
    CT7FilterGroup* AsFilterGroup() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    // Releasing a filter group drops its filter references.
    void ReleaseRefs() override { Clear(); }
    // Inserts a reference bound to the owner's filter of that name at
    // `position` (0 or less: front; past the end: at the end); nothing when
    // the owner has no such filter.
    void AddFilterByName(const char* name, int position);

    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;

    CT7FilterRefList m_list;  // owned
};
