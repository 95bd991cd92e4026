#pragma once

// A small rule-set class for tests, fuzzing and benchmarks while the object
// families are not there yet: the base tags, a "members" tag holding whole
// objects (read through the factory, printed one level deeper) and a bound
// target that is dropped when the target goes away.

#include "transobj7/tobj7.h"

#include <new>

class CT7Probe : public CT7Obj {
public:
    static constexpr const char* kTypeName = "Probe";

    explicit CT7Probe(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    ~CT7Probe() override {
        SetTarget(nullptr);
        m_members.DeleteObjects();
    }

    const char* GetTypeName() const override { return kTypeName; }
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7Probe(owner); }

    void SetTarget(CT7Obj* target) {
        if (m_pTarget != nullptr) RemoveReference(m_pTarget);
        m_pTarget = target;
        if (target != nullptr) AddReference(target);
    }
    void ReferenceDestroyed(CT7Obj* target) override {
        if (target == m_pTarget) m_pTarget = nullptr;
    }

    void Print(CBasicString& out, int indent, int header) const override {
        if (header != 0) {
            T7WriteIndent(out, indent, '\t');
            out += GetTypeName();
            out += "{\n";
        }
        CT7Obj::Print(out, indent, 0);
        if (m_members.Count() > 0) {
            T7WriteIndent(out, indent + 1, '\t');
            out += "members={\n";
            for (int i = 0; i < m_members.Count(); ++i) m_members.GetAt(i)->Print(out, indent + 2, 1);
            T7WriteIndent(out, indent + 1, '\t');
            out += "}\n";
        }
        if (header != 0) {
            T7WriteIndent(out, indent, '\t');
            out += "}\n";
        }
    }

    CStatus Parse(const mp2map& tags) override {
        CStatus status = CT7Obj::Parse(tags);
        if (!status.IsOk()) return status;
        const mp2mapNode* members = tags.Find("members");
        if (members == nullptr) return status;
        const CBasicString& text = members->GetValue();
        int pos = 0;
        for (;;) {
            while (pos < text.Length() && (text.CStr()[pos] == ' ' || (text.CStr()[pos] >= '\t' && text.CStr()[pos] <= '\r')))
                ++pos;
            if (pos >= text.Length()) break;
            CT7Obj* member = nullptr;
            status = T7ReadObject(text, pos, member, m_pOwner);
            if (!status.IsOk()) {
                status.AddMessage("member %d of %s", m_members.Count(), GetName());
                return status;
            }
            member->m_pParent = this;
            m_members.Add(member);
        }
        return status;
    }

    CT7ObjPList m_members;  // owned: deleted with the probe
    CT7Obj* m_pTarget = nullptr;
};

inline CT7Obj* T7NewProbe(CT7RuleSet* owner) { return new (std::nothrow) CT7Probe(owner); }

// Registers the probe under its type name once per process.
inline void T7RegisterProbe() {
    static const bool registered = (T7RegisterTypes(), T7RegisterCreator(CT7Probe::kTypeName, T7NewProbe));
    (void)registered;
}
