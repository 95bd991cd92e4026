#pragma once

// Proxy-ARP objects, device groups, and the references to them and to the
// ICMP-parameter and time objects (objparam7.h), which all share one text
// form: "ref" (the referenced name) and "refid" (its object id).
//
// A proxy-ARP object is named after its address expression (SetAddress
// renames it). It holds at most 16 exception addresses; readers never store
// past them. A device group is a list of device names, where "any" matches
// every device and "match" the connection's second device.

#include "transobj7/t7addr.h"
#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7PARP : public CT7Obj {
public:
    static constexpr int kMaxExcepts = 16;

    explicit CT7PARP(CT7RuleSet* owner = nullptr) : CT7Obj(owner) { m_device = "match"; }
    T7_CONCRETE(CT7PARP, T7PARP)
    CT7PARP* AsPARP() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    // "addr" is required; its status is the answer, the other tags are read
    // even when it fails. Invalid "src" and exception items are skipped.
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    // "a.b.c.d", "a.b.c.d/n" (n host bits), "a.b.c.d-e" or "a.b.c.d+n";
    // renames the object to the normalised text. On failure the name stays.
    [[nodiscard]] CStatus SetAddress(const char* text);
    [[nodiscard]] CStatus SetSource(const char* text);
    // Exception i (0 .. m_exceptCount - 1); code 2 "Index out of bounds".
    [[nodiscard]] CStatus SetExcept(int i, const char* text);
    void FormatAddress(CBasicString& out) const;
    void FormatSource(CBasicString& out) const;
    // Empty for an index outside the exceptions in use.
    void FormatExcept(int i, CBasicString& out) const;

    uint32_t m_addr = 0;      // network order
    int32_t m_hostBits = 0;
    int32_t m_count = 0;      // range count; -1 or 0 for the network forms
    uint32_t m_srcAddr = 0;
    int32_t m_srcHostBits = 0;
    int32_t m_srcCount = 0;
    int32_t m_standalone = 0;
    int32_t m_sendARP = 1;
    CBasicString m_device;    // the answering interface; "match" by default
    int32_t m_exceptCount = 0;  // exceptions in use (0..16)
    uint32_t m_exceptAddr[kMaxExcepts] = {};
    int32_t m_exceptHostBits[kMaxExcepts] = {};
    int32_t m_exceptRange[kMaxExcepts] = {};
    mp2list m_adddevice;
    CBasicString m_routeDev;
};

class CT7DevGroup : public CT7Obj {
public:
    explicit CT7DevGroup(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7DevGroup, T7DevGroup)
    CT7DevGroup* AsDevGroup() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    // Appends the names of "list" (required) to those already held.
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;

    // 1 when a member equals `device`, is "any", or is "match" with a second
    // device equal to `device`. A match with a time of 1 or more counts usage.
    virtual int MatchDevice(const char* device, const char* secondDevice, int64_t time);

    // True for "Matching" or "Any" as reading a rule-set text added it where
    // the text had none, and still unchanged: reading adds it again, so the
    // text leaves it out, and the T-Series variables never held it, so
    // neither the group nor a rule bound to it names an interface group there.
    bool IsReaderDefault() const;

    mp2list m_list;  // device names
    int32_t m_readerDefault = 0;  // 1: added by the rule-set reader
};

// Finders by name only: these references never bind by object id.
CT7Obj* T7FindPARPByName(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindDevGroupByName(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindICMPParamByName(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindTimeParamByName(CT7RuleSet* owner, const char* name, const int32_t* oid);

// A reference to a proxy-ARP object, device group, ICMP-parameter or time
// object. An unbound reference keeps, prints and copies the name it was
// given, so a forward or misspelt name survives a save.
template <const T7RefTraits& Traits>
class CT7ParamRef : public CT7Ref<CT7Obj, Traits> {
public:
    using CT7Ref<CT7Obj, Traits>::CT7Ref;
    void CopyTo(CT7Obj* target) const override {
        CT7Obj::CopyTo(target);
        auto* copy = dynamic_cast<CT7ParamRef*>(target);
        if (copy == nullptr || copy == this) return;
        (void)copy->SetRef(this->GetRefName(), nullptr);
    }
};

inline constexpr T7RefTraits kT7PARPRefTraits{T7PARPRef, T7FindPARPByName, T7RefCopy::kBoundOnly, T7RefDesc::kDirect,
                                              false, false, false, "parp"};
class CT7PARPRef : public CT7ParamRef<kT7PARPRefTraits> {
public:
    using CT7ParamRef::CT7ParamRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7PARPRef(owner); }
};

inline constexpr T7RefTraits kT7DevGroupRefTraits{T7DevGroupRef, T7FindDevGroupByName, T7RefCopy::kBoundOnly,
                                                  T7RefDesc::kBare, false, false, false, "devgroup"};
class CT7DevGroupRef : public CT7ParamRef<kT7DevGroupRefTraits> {
public:
    using CT7ParamRef::CT7ParamRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7DevGroupRef(owner); }
    // The bound group's answer; 0 while unbound.
    virtual int MatchDevice(const char* device, const char* secondDevice, int64_t time);
};
