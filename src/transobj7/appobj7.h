#pragma once

// Application, content and protocol objects, custom applications, URL-category
// policies and conditions, content and agent policies, and their references.
// Sets and policies own their members and entries.
//
// Reading: each class parses its own tags after the base tags; a reference
// read before its target exists stays unbound with its name (and id), and the
// owner's resolution pass (Resolve) binds it later, asking the owner's
// external resolver for names the rule set does not hold.
//
// Matching (MatchApp): `counting` clear asks whether the object covers the
// connection. `counting` set is the counting road of rule matching: every
// answer is 0, and an application set counts its usage (time 1 or more) once
// for every positive member that covers the connection.
//
// T-Series imports read the "|" + variable + "[n]" keys of VfwVarMap.h. Text
// that would break the written form (unbalanced braces, the separators of a
// line or list it lands in) is refused with code 2.

#include "transobj7/AppDB.h"
#include "transobj7/AppMaps.h"
#include "transobj7/tobj7ref.h"

#include <cstdint>

// ---- references of this family ---------------------------------------------

// How a reference of this family finishes its resolution: the class a found
// object must be, and the text when the name stays unbound.
struct T7RefResolveText {
    CT7Obj* (*accept)(CT7Obj* object);  // the object as the target class, or null
    const char* notFound;               // code 6, "%s" the stored name
};

// Binds again by the current name and id, asks the owner's external resolver
// while still unbound, and reports code 6 with `text.notFound`.
[[nodiscard]] CStatus T7ResolveRef(CT7Obj& ref, CT7RefInterface& binder, const T7RefResolveText& text);

template <class Base, const T7RefTraits& Traits, const T7RefResolveText& Text>
class CT7TextRef : public CT7Ref<Base, Traits> {
public:
    using CT7Ref<Base, Traits>::CT7Ref;
    [[nodiscard]] CStatus Resolve() { return T7ResolveRef(*this, *this, Text); }
};

#define T7_TEXT_REF_CLASS(Class, Id)                                                                   \
    using CT7TextRef::CT7TextRef;                                                                     \
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) Class(owner); } \
    Class* As##Id() override { return this; }

// ---- applications -----------------------------------------------------------

class CT7AppBase : public CT7Obj {
public:
    explicit CT7AppBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7AppBase* AsAppBase() override { return this; }
    // 1 when the object covers a connection with these application ids,
    // category, risk and property bits (see the header comment for `counting`).
    virtual int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                         int64_t time) = 0;
};

class CT7AppList : public CT7AppBase {
public:
    explicit CT7AppList(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    T7_CONCRETE(CT7AppList, T7AppList)
    CT7AppList* AsAppList() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // Ids as application names (database, else custom applications of the
    // owner), else as numbers; joined by ",".
    void Describe(CBasicString& out) const override;
    int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                 int64_t time) override;
    CT7AppIDList m_ids;
};

class CT7AppFilter : public CT7AppBase {
public:
    explicit CT7AppFilter(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    T7_CONCRETE(CT7AppFilter, T7AppFilter)
    CT7AppFilter* AsAppFilter() override { return this; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                 int64_t time) override;
    // Sets the category, properties and risk bits of the dynamic-application
    // variables (masks are not cleared first). Always succeeds.
    [[nodiscard]] virtual CStatus ConvertFromVfwApp(const mp2map& vars, int index);

    uint32_t m_categoryMask = 0;  // bit n-1: category n; 0: any
    uint32_t m_riskMask = 0;
    uint32_t m_propertiesMask = 0;
};

class CT7AppSet : public CT7AppBase {
public:
    explicit CT7AppSet(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    ~CT7AppSet() override { Clear(); }
    T7_CONCRETE(CT7AppSet, T7AppSet)
    // Binds the application and custom-application references among the
    // members, then the negative members; the last failure is returned.
    [[nodiscard]] virtual CStatus Resolve();
    CT7AppSet* AsAppSet() override { return this; }
    void Clear() {
        m_list.DeleteObjects();
        m_neglist.DeleteObjects();
    }
    void ReleaseRefs() override;
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                 int64_t time) override;
    // The comment and the members of an application object's variables.
    [[nodiscard]] virtual CStatus ConvertFromVfwApp(const mp2map& vars, int index);
    CT7AppBase* AddMember(CT7AppBase* member, int position, int takeItself);
    CT7AppBase* AddNegMember(CT7AppBase* member, int position, int takeItself);
    CT7AppBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }

    CT7AppBaseList m_list;     // owned
    CT7AppBaseList m_neglist;  // owned

protected:
    // Resolves the members of `type` (a reference class) in both lists.
    CStatus ResolveMembers(int type);
};

class CT7ContentSet : public CT7AppSet {
public:
    explicit CT7ContentSet(CT7RuleSet* owner = nullptr) : CT7AppSet(owner) {}
    T7_CONCRETE(CT7ContentSet, T7ContentSet)
    CT7ContentSet* AsContentSet() override { return this; }
    [[nodiscard]] CStatus Resolve() override;
};

class CT7ProtoSet : public CT7AppSet {
public:
    explicit CT7ProtoSet(CT7RuleSet* owner = nullptr) : CT7AppSet(owner) {}
    T7_CONCRETE(CT7ProtoSet, T7ProtoSet)
    CT7ProtoSet* AsProtoSet() override { return this; }
    [[nodiscard]] CStatus Resolve() override;
};

// An application-family reference: matching asks the bound target.
template <const T7RefTraits& Traits, const T7RefResolveText& Text>
class CT7AppTextRef : public CT7TextRef<CT7AppBase, Traits, Text> {
public:
    using CT7TextRef<CT7AppBase, Traits, Text>::CT7TextRef;
    int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                 int64_t time) override {
        CT7AppBase* target = this->m_pTarget != nullptr ? this->m_pTarget->AsAppBase() : nullptr;
        if (target == nullptr) return 0;
        const int answer = target->MatchApp(ids, count, category, risk, properties, counting, time);
        return counting != 0 ? 0 : answer;
    }
};

#define T7_APP_REF_CLASS(Class, Id)                                                                    \
    using CT7AppTextRef::CT7AppTextRef;                                                               \
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) Class(owner); } \
    Class* As##Id() override { return this; }

CT7Obj* T7AcceptAppSet(CT7Obj* object);
CT7Obj* T7AcceptContentSet(CT7Obj* object);
CT7Obj* T7AcceptProtoSet(CT7Obj* object);
CT7Obj* T7AcceptUrlCatPolicy(CT7Obj* object);
CT7Obj* T7AcceptUrlCatCond(CT7Obj* object);
CT7Obj* T7AcceptContentPolicy(CT7Obj* object);
CT7Obj* T7AcceptAgentPolicy(CT7Obj* object);

inline constexpr T7RefTraits kT7AppRefTraits{T7AppRef, T7FindAppFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                             true, false, false, "app", true};
inline constexpr T7RefResolveText kT7AppRefText{T7AcceptAppSet, "app object '%s' not found"};
class CT7AppRef : public CT7AppTextRef<kT7AppRefTraits, kT7AppRefText> {
public:
    T7_APP_REF_CLASS(CT7AppRef, AppRef)
};

inline constexpr T7RefTraits kT7ContentRefTraits{T7ContentRef, T7FindContentFor, T7RefCopy::kByName,
                                                 T7RefDesc::kDirect, true, false, false, "content", true};
inline constexpr T7RefResolveText kT7ContentRefText{T7AcceptContentSet, "app object '%s' not found"};
class CT7ContentRef : public CT7AppTextRef<kT7ContentRefTraits, kT7ContentRefText> {
public:
    T7_APP_REF_CLASS(CT7ContentRef, ContentRef)
    CBasicString m_keyText;
};

inline constexpr T7RefTraits kT7ProtoRefTraits{T7ProtoRef, T7FindProtoFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                               true, false, false, "proto", true};
inline constexpr T7RefResolveText kT7ProtoRefText{T7AcceptProtoSet, "app object '%s' not found"};
class CT7ProtoRef : public CT7AppTextRef<kT7ProtoRefTraits, kT7ProtoRefText> {
public:
    T7_APP_REF_CLASS(CT7ProtoRef, ProtoRef)
    CBasicString m_keyText;
};

// A custom application: an application-id line of its own plus attributes.
class CT7CustomApp : public CT7Obj {
public:
    explicit CT7CustomApp(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7CustomApp, T7CustomApp)
    CT7CustomApp* AsCustomApp() override { return this; }
    // The info travels through its line form, as the application file holds it.
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // The custom-application variables: base type, ids, category, risk,
    // properties and the attributes of the base type. Code 2 when a value
    // would break the written form; otherwise success.
    [[nodiscard]] virtual CStatus ConvertFromVfwApp(const mp2map& vars, int index);
    // Names the object and its application; code 2 for a name that the line
    // form cannot carry ("|", a line break, unbalanced braces).
    [[nodiscard]] CStatus SetAppName(const char* name);
    int AppId() const { return m_info.m_nId; }

    CT7AppInfo m_info;
    mp2map m_attributes;  // "custom" tag: key -> value
    int32_t m_basedOn = 0;
};

// The application info as one line of the application-id file: 16 fields,
// each followed by "|"; CR dropped and LF written as "\n" in the description.
CBasicString T7AppInfoLine(const CT7AppInfo& info);

// Names a custom application by its application id.
class CT7CustomAppRef : public CT7AppBase {
public:
    explicit CT7CustomAppRef(CT7RuleSet* owner = nullptr, CT7CustomApp* target = nullptr);
    ~CT7CustomAppRef() override;
    T7_CONCRETE(CT7CustomAppRef, T7CustomAppRef)
    CT7CustomAppRef* AsCustomAppRef() override { return this; }

    CStatus SetTarget(CT7CustomApp* target);
    // Id 0 unbinds; code 6 "Custom App Object %d not found" keeps the id.
    CStatus SetRef(int id);
    // Binds again; asks the owner's external resolver; code 6 when unbound.
    [[nodiscard]] CStatus Resolve();
    void CopyTo(CT7Obj* target) const override;
    void ReleaseRefs() override { (void)SetTarget(nullptr); }
    void ReferenceDestroyed(CT7Obj* target) override {
        if (target == m_pTarget) m_pTarget = nullptr;
    }
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    CBasicString GetKey() const override {
        CBasicString key;
        Describe(key);
        return key;
    }
    int MatchApp(const int32_t* ids, int count, int category, int risk, uint32_t properties, int counting,
                 int64_t time) override;

    int32_t m_nId = 0;
    CT7CustomApp* m_pTarget = nullptr;  // not owned
};

// ---- URL categories ---------------------------------------------------------

// 128-bit set of URL-category ids (category c: bit c % 32 of word c / 32).
using T7UrlCatSet = uint32_t[4];

// Explicit URLs of a policy: URL text (byte order) to action code (1 allow,
// 2 block). A URL occurs once; the first insert of a URL wins.
using CUrlCatCustomListKey = CT7MapKey<CBasicString>;
using CUrlCatCustomListNode = CT7MapNode<CBasicString, int32_t>;
class CUrlCatCustomList : public CT7Map<CBasicString, int32_t> {
public:
    CUrlCatCustomList() = default;
    CUrlCatCustomList(const CUrlCatCustomList& other) : CT7Map() { CopyFrom(other); }
    CUrlCatCustomList& operator=(const CUrlCatCustomList& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    ~CUrlCatCustomList() override { Clear(); }
    void Insert(const char* url, int32_t code) { (void)Add(CBasicString(url), code); }
    void CopyFrom(const CUrlCatCustomList& other) {
        for (Node* node = other.First(); node != nullptr; node = other.Next(node)) Insert(node->GetKey().CStr(), node->m_value);
    }
};

class CT7UrlCatPolicyBase : public CT7Obj {
public:
    explicit CT7UrlCatPolicyBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UrlCatPolicyBase* AsUrlCatPolicyBase() override { return this; }
    // Adds (Describe text -> comment) unless the key is present; references
    // forward to their target.
    virtual void AddDescription(mp2map& descriptions, const char* ownerName) {
        (void)descriptions;
        (void)ownerName;
    }
};

class CT7UrlCatPolicy : public CT7UrlCatPolicyBase {
public:
    enum { kAllow, kBlock, kBlockReport, kWarn, kAlert, kOverride, kActionCount };
    explicit CT7UrlCatPolicy(CT7RuleSet* owner = nullptr) : CT7UrlCatPolicyBase(owner) { Reset(); }
    T7_CONCRETE(CT7UrlCatPolicy, T7UrlCatPolicy)
    CT7UrlCatPolicy* AsUrlCatPolicy() override { return this; }
    // Empty sets, default and unavailable action 1, no URLs, warn time-out 10.
    void Reset();
    // Ids 0..99 only.
    static void SetCategory(int id, T7UrlCatSet set, bool on);
    void SetActionSets(const T7UrlCatSet allow, const T7UrlCatSet block, const T7UrlCatSet blockReport,
                       const T7UrlCatSet warn, const T7UrlCatSet alert, const T7UrlCatSet override_);
    void SetCustomList(const CUrlCatCustomList& list);
    // Nothing to bind.
    [[nodiscard]] CStatus Resolve() { return CStatus(0); }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // Reads the import's variables, or at an index that holds what earlier
    // exports wrote (T7UrlCatPolicyIsEarlierExport) those.
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Describe(CBasicString& out) const override;
    void AddDescription(mp2map& descriptions, const char* ownerName) override;

    uint32_t m_sets[kActionCount][4] = {};  // allow, block, block+report, warn, alert, override
    int32_t m_defaultAction = 1;
    int32_t m_naAction = 1;  // categorisation unavailable: 0 none, 1 allow, 2 block
    CUrlCatCustomList m_customList;
    int32_t m_warnTimeout = 10;

private:
    [[nodiscard]] CStatus ConvertFromEarlierVfw(const mp2map& vars, int index);
};

// True when index `index` holds a URL-category policy as earlier exports
// wrote it ("fw_urlcatpol_obj_" variables, no "urlcat_policy_disabled").
bool T7UrlCatPolicyIsEarlierExport(const mp2map& vars, int index);

class CT7UrlCatCondBase : public CT7Obj {
public:
    explicit CT7UrlCatCondBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UrlCatCondBase* AsUrlCatCondBase() override { return this; }
    virtual void AddDescription(mp2map& descriptions, const char* ownerName) {
        (void)descriptions;
        (void)ownerName;
    }
};

class CT7UrlCatCond : public CT7UrlCatCondBase {
public:
    explicit CT7UrlCatCond(CT7RuleSet* owner = nullptr) : CT7UrlCatCondBase(owner) {}
    T7_CONCRETE(CT7UrlCatCond, T7UrlCatCond)
    CT7UrlCatCond* AsUrlCatCond() override { return this; }
    void ClearCategories() { m_categories[0] = m_categories[1] = m_categories[2] = m_categories[3] = 0; }
    void SetCategories(const T7UrlCatSet set);
    [[nodiscard]] CStatus Resolve() { return CStatus(0); }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void Describe(CBasicString& out) const override;
    void AddDescription(mp2map& descriptions, const char* ownerName) override;

    uint32_t m_categories[4] = {};  // 128-bit category set
};

// A URL-category reference: its description entry is its target's.
template <class Base, const T7RefTraits& Traits, const T7RefResolveText& Text>
class CT7UrlCatTextRef : public CT7TextRef<Base, Traits, Text> {
public:
    using CT7TextRef<Base, Traits, Text>::CT7TextRef;
    void AddDescription(mp2map& descriptions, const char* ownerName) override {
        if (this->m_pTarget == nullptr) return;
        if (Base* target = dynamic_cast<Base*>(this->m_pTarget)) target->AddDescription(descriptions, ownerName);
    }
};

inline constexpr T7RefTraits kT7UrlCatPolicyRefTraits{T7UrlCatPolicyRef, T7FindUrlCatPolicyFor, T7RefCopy::kByName,
                                                      T7RefDesc::kBlank, false, true, true, "urlcatpolicy", true};
inline constexpr T7RefResolveText kT7UrlCatPolicyRefText{T7AcceptUrlCatPolicy, "urlcatpolicy object '%s' not found"};
class CT7UrlCatPolicyRef
    : public CT7UrlCatTextRef<CT7UrlCatPolicyBase, kT7UrlCatPolicyRefTraits, kT7UrlCatPolicyRefText> {
public:
    using CT7UrlCatTextRef::CT7UrlCatTextRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7UrlCatPolicyRef(owner); }
    CT7UrlCatPolicyRef* AsUrlCatPolicyRef() override { return this; }
};

inline constexpr T7RefTraits kT7UrlCatCondRefTraits{T7UrlCatCondRef, T7FindUrlCatCondFor, T7RefCopy::kByName,
                                                    T7RefDesc::kBlank, false, true, true, "urlcatcond", true};
inline constexpr T7RefResolveText kT7UrlCatCondRefText{T7AcceptUrlCatCond, "urlcatcond object '%s' not found"};
class CT7UrlCatCondRef : public CT7UrlCatTextRef<CT7UrlCatCondBase, kT7UrlCatCondRefTraits, kT7UrlCatCondRefText> {
public:
    using CT7UrlCatTextRef::CT7UrlCatTextRef;
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7UrlCatCondRef(owner); }
    CT7UrlCatCondRef* AsUrlCatCondRef() override { return this; }
};

// ---- content and agent policies -----------------------------------------------

class CT7ContentPolicyEntry : public CT7Obj {
public:
    explicit CT7ContentPolicyEntry(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ContentPolicyEntry, T7ContentPolicyEntry)
    CT7ContentPolicyEntry* AsContentPolicyEntry() override { return this; }
    // Mode 0, action 1, shape id -1, the three lists empty.
    void Reset();
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    int32_t m_mode = 0;
    int32_t m_action = 1;
    int32_t m_shapeId = -1;
    mp2list m_fileNames;
    mp2list m_contentTypes;
    CT7AppIDList m_contentIds;
};

class CT7ContentPolicy : public CT7Obj {
public:
    explicit CT7ContentPolicy(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    ~CT7ContentPolicy() override { ClearEntries(); }
    T7_CONCRETE(CT7ContentPolicy, T7ContentPolicy)
    CT7ContentPolicy* AsContentPolicy() override { return this; }
    void ClearEntries() { m_entries.DeleteObjects(); }
    CT7ContentPolicyEntry* AddEntry(CT7ContentPolicyEntry* entry, int position, int takeItself);
    // Nothing to bind.
    [[nodiscard]] CStatus Resolve() { return CStatus(0); }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    CT7ContentPolicyEntryList m_entries;  // owned
    int32_t m_action = 0;
};

inline constexpr T7RefTraits kT7ContentPolicyRefTraits{T7ContentPolicyRef, T7FindContentPolicyFor,
                                                       T7RefCopy::kByName, T7RefDesc::kBlank, false, false, true,
                                                       "filecontentpolicy", true};
inline constexpr T7RefResolveText kT7ContentPolicyRefText{T7AcceptContentPolicy,
                                                          "contentpolicy object '%s' not found"};
class CT7ContentPolicyRef : public CT7TextRef<CT7Obj, kT7ContentPolicyRefTraits, kT7ContentPolicyRefText> {
public:
    T7_TEXT_REF_CLASS(CT7ContentPolicyRef, ContentPolicyRef)
};

class CT7AgentPolicy : public CT7Obj {
public:
    explicit CT7AgentPolicy(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7AgentPolicy, T7AgentPolicy)
    CT7AgentPolicy* AsAgentPolicy() override { return this; }
    // Empties both member lists.
    void Clear() {
        m_appIds.RemoveAll();
        m_patterns.RemoveAll();
    }
    // Nothing to bind.
    [[nodiscard]] CStatus Resolve() { return CStatus(0); }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    int32_t m_action = 0;
    CT7AppIDList m_appIds;
    mp2list m_patterns;
};

inline constexpr T7RefTraits kT7AgentPolicyRefTraits{T7AgentPolicyRef, T7FindAgentPolicyFor, T7RefCopy::kByName,
                                                     T7RefDesc::kBlank, false, false, true, "user agent", true};
inline constexpr T7RefResolveText kT7AgentPolicyRefText{T7AcceptAgentPolicy, "agentpolicy object '%s' not found"};
class CT7AgentPolicyRef : public CT7TextRef<CT7Obj, kT7AgentPolicyRefTraits, kT7AgentPolicyRefText> {
public:
    T7_TEXT_REF_CLASS(CT7AgentPolicyRef, AgentPolicyRef)
};
