#pragma once

// The reference classes of the rule-set model share one implementation: a
// reference keeps a stored name and object id and, while bound, a target
// (never owned). Binding keeps the two-sided reference links of both objects
// in step. The classes differ only in the finder that binds a name in the
// owner, in how a copy binds (by the stored name, or only when the source is
// bound), in how an unbound reference describes itself and in whether the
// reference check reports it.
//
// A target that is destroyed while a reference points at it unbinds the
// reference and leaves the stored name and id, so a later check reports it.

#include "transobj7/tobj7.h"

#include <cstring>
#include <new>

// Looks `name` (else a complete object id, when `oid` is given) up in the
// owner's sections; null when nothing fits or there is no owner.
using T7RefFinder = CT7Obj* (*)(CT7RuleSet* owner, const char* name, const int32_t* oid);

enum class T7RefCopy {
    kByName,     // a copy binds to the referenced name in its own owner, or keeps the name
    kBoundOnly,  // a copy binds only when the source is bound; else it is empty
};

enum class T7RefDesc {
    kDirect,  // "Ref: <empty>" + name
    kBlank,   // "Ref: <empty> " + name
    kBare,    // "Ref: <empty>"
};

struct T7RefTraits {
    T7ObjType id;
    T7RefFinder finder;
    T7RefCopy copy;
    T7RefDesc desc;
    bool keyIsDescription;  // GetKey answers the description
    bool forwardsExport;    // Export goes to the bound target
    bool reports;           // ResolveRefs reports an unbound name
    const char* kind;       // kind word of the unresolved message
    // Reading without "refid" binds by name alone; otherwise the id 0,0,0
    // goes with the name, and a target that has an id counts as rebound.
    bool nameOnlyWithoutRefId = false;
};

// Finders of the references (defined with the containers).
CT7Obj* T7FindNetFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindServiceFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindUserFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindAppFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindContentFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindProtoFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindUrlCatPolicyFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindUrlCatCondFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindContentPolicyFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindAgentPolicyFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindFilterFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindFilterGroupFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindConnFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindPARPFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindDevGroupFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindICMPParamFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
CT7Obj* T7FindTimeParamFor(CT7RuleSet* owner, const char* name, const int32_t* oid);
// Sets the owner's rebound flag (a reference bound an object under another
// name or id than it asked for).
void T7NoteRebound(CT7RuleSet* owner);

// What every reference answers, whatever its class.
class CT7RefInterface {
public:
    virtual ~CT7RefInterface() = default;
    virtual CStatus SetTarget(CT7Obj* target) = 0;
    virtual CStatus SetRef(const char* name, const int32_t* oid) = 0;
    virtual const char* GetRefName() const = 0;
    virtual CT7Obj* GetTarget() const = 0;
    virtual const int32_t* GetRefOid() const = 0;
};

// The text form of every reference: the header (when asked), the base tags,
// "ref={name}" (the stored name of an unbound reference too, so that it
// survives a save) and "refid={a,b,c}" when all three parts are non-zero.
void T7PrintRef(const CT7Obj& self, const CT7RefInterface& ref, CBasicString& out, int indent, int header);
// Reads the base tags, "refid" ("a,b,c", missing parts 0) and the required
// "ref" (code 2 "key 'ref' not found in <type name>"), then binds; a name
// that is not defined yet (code 6) is no error, a later pass binds it.
[[nodiscard]] CStatus T7ParseRef(CT7Obj& self, CT7RefInterface& ref, const mp2map& tags, bool nameOnlyWithoutRefId);

template <class Base, const T7RefTraits& Traits>
class CT7Ref : public Base, public CT7RefInterface {
public:
    explicit CT7Ref(CT7RuleSet* owner = nullptr, CT7Obj* target = nullptr) : Base(owner) { (void)SetTarget(target); }
    ~CT7Ref() override {
        if (m_pTarget != nullptr) this->RemoveReference(m_pTarget);
        m_pTarget = nullptr;
    }

    int GetType() const override { return Traits.id; }
    const char* GetTypeName() const override { return T7TypeName(Traits.id); }

    // Always success.
    CStatus SetTarget(CT7Obj* target) override {
        if (m_pTarget != nullptr) this->RemoveReference(m_pTarget);
        m_pTarget = target;
        if (target != nullptr) {
            this->AddReference(target);
            m_refName = target->m_name;
            std::memcpy(m_refOid, target->m_oid, sizeof m_refOid);
        } else {
            m_refName = "";
            std::memset(m_refOid, 0, sizeof m_refOid);
        }
        return CStatus(0);
    }

    // Binds by name (else a complete id) in the owner; code 6 "Object %s not
    // found" keeps the name (and the id, when given) unbound.
    CStatus SetRef(const char* name, const int32_t* oid) override {
        if (name == nullptr || *name == '\0') return SetTarget(nullptr);
        // An unbound name is written as it is: it must balance its braces.
        CStatus checked = T7CheckValue(name, "ref");
        if (!checked.IsOk()) return checked;
        const CBasicString wanted(name);  // `name` may be our own stored text
        CT7Obj* found = Traits.finder(this->m_pOwner, wanted.CStr(), oid);
        if (found != nullptr && Traits.copy == T7RefCopy::kByName &&
            (std::strcmp(found->GetName(), wanted.CStr()) != 0 ||
             (oid != nullptr && std::memcmp(oid, found->m_oid, sizeof m_refOid) != 0)))
            T7NoteRebound(this->m_pOwner);
        (void)SetTarget(found);
        if (found != nullptr) return CStatus(0);
        m_refName = wanted;
        if (oid != nullptr) std::memcpy(m_refOid, oid, sizeof m_refOid);
        return CStatus(6, "Object %s not found", wanted.CStr());
    }

    const char* GetRefName() const override { return m_pTarget != nullptr ? m_pTarget->GetName() : m_refName.CStr(); }
    void Print(CBasicString& out, int indent, int header) const override { T7PrintRef(*this, *this, out, indent, header); }
    [[nodiscard]] CStatus Parse(const mp2map& tags) override {
        return T7ParseRef(*this, *this, tags, Traits.nameOnlyWithoutRefId);
    }
    CT7Obj* GetTarget() const override { return m_pTarget; }
    const int32_t* GetRefOid() const override { return m_refOid; }

    void CopyTo(CT7Obj* target) const override {
        Base::CopyTo(target);
        auto* copy = dynamic_cast<CT7Ref*>(target);
        if (copy == nullptr || copy == this) return;
        if (Traits.copy == T7RefCopy::kByName)
            (void)copy->SetRef(GetRefName(), nullptr);
        else if (m_pTarget != nullptr)
            (void)copy->SetRef(m_pTarget->GetName(), nullptr);
        else
            (void)copy->SetTarget(nullptr);
    }

    void ReleaseRefs() override { (void)SetTarget(nullptr); }
    void ReferenceDestroyed(CT7Obj* target) override {
        if (target == m_pTarget) m_pTarget = nullptr;
    }

    void Describe(CBasicString& out) const override {
        if (m_pTarget != nullptr) {
            out = "Ref: ";
            out += m_pTarget->GetName();
            return;
        }
        out = "Ref: <empty>";
        if (Traits.desc == T7RefDesc::kBare) return;
        if (Traits.desc == T7RefDesc::kBlank) out += " ";
        out += m_refName;
    }
    CBasicString GetKey() const override {
        if (!Traits.keyIsDescription) return Base::GetKey();
        CBasicString key;
        Describe(key);
        return key;
    }

    CStatus ResolveRefs() override {
        if (!Traits.reports || m_pTarget != nullptr || m_refName.Length() == 0) return CStatus(0);
        // The holder's type name; a reference on its own has none.
        const char* holder = this->m_pParent != nullptr ? this->m_pParent->GetTypeName() : "";
        return CStatus(2, "%s %s: Reference to %s object %s is unresolved", holder, this->GetName(), Traits.kind,
                       m_refName.CStr());
    }

    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override {
        if (Traits.forwardsExport && m_pTarget != nullptr)
            m_pTarget->Export(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
    }

    CBasicString m_refName;        // stored referenced name
    CT7Obj* m_pTarget = nullptr;   // bound target, not owned
    int32_t m_refOid[3] = {0, 0, 0};
};

// The boilerplate of a concrete class: type id and name, a new empty object.
#define T7_CONCRETE(Class, Id)                                                                        \
    int GetType() const override { return Id; }                                                      \
    const char* GetTypeName() const override { return T7TypeName(Id); }                               \
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) Class(owner); }

// A concrete reference class: its traits and its own downcast.
#define T7_REF_CLASS(Class, Id)                                                                        \
    using CT7Ref::CT7Ref;                                                                             \
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) Class(owner); } \
    Class* As##Id() override { return this; }

// A reference-like object without a downcast of its own.
#define T7_REF_CLASS_NOCAST(Class)                                                                     \
    using CT7Ref::CT7Ref;                                                                             \
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) Class(owner); }
