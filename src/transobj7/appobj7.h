#pragma once

// Application, content and protocol objects, custom applications, URL-category
// policies and conditions, content and agent policies, and their references.
// Sets and policies own their members and entries.

#include "transobj7/AppDB.h"
#include "transobj7/AppMaps.h"
#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7AppBase : public CT7Obj {
public:
    explicit CT7AppBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7AppBase* AsAppBase() override { return this; }
};

class CT7AppList : public CT7AppBase {
public:
    explicit CT7AppList(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    T7_CONCRETE(CT7AppList, T7AppList)
    CT7AppList* AsAppList() override { return this; }
    CT7AppIDList m_ids;
};

class CT7AppFilter : public CT7AppBase {
public:
    explicit CT7AppFilter(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    T7_CONCRETE(CT7AppFilter, T7AppFilter)
    CT7AppFilter* AsAppFilter() override { return this; }
    uint32_t m_categoryMask = 0;
    uint32_t m_riskMask = 0;
    uint32_t m_propertiesMask = 0;
};

class CT7AppSet : public CT7AppBase {
public:
    explicit CT7AppSet(CT7RuleSet* owner = nullptr) : CT7AppBase(owner) {}
    ~CT7AppSet() override { Clear(); }
    T7_CONCRETE(CT7AppSet, T7AppSet)
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7AppSet* AsAppSet() override { return this; }
    void Clear() {
        m_list.DeleteObjects();
        m_neglist.DeleteObjects();
    }
    void ReleaseRefs() override;
    CT7AppBase* AddMember(CT7AppBase* member, int position, int takeItself);
    CT7AppBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }

    CT7AppBaseList m_list;     // owned
    CT7AppBaseList m_neglist;  // owned
};

class CT7ContentSet : public CT7AppSet {
public:
    explicit CT7ContentSet(CT7RuleSet* owner = nullptr) : CT7AppSet(owner) {}
    T7_CONCRETE(CT7ContentSet, T7ContentSet)
    CT7ContentSet* AsContentSet() override { return this; }
};

class CT7ProtoSet : public CT7AppSet {
public:
    explicit CT7ProtoSet(CT7RuleSet* owner = nullptr) : CT7AppSet(owner) {}
    T7_CONCRETE(CT7ProtoSet, T7ProtoSet)
    CT7ProtoSet* AsProtoSet() override { return this; }
};

inline constexpr T7RefTraits kT7AppRefTraits{T7AppRef, T7FindAppFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                             true, false, false, "app"};
class CT7AppRef : public CT7Ref<CT7AppBase, kT7AppRefTraits> {
public:
    T7_REF_CLASS(CT7AppRef, AppRef)
};

inline constexpr T7RefTraits kT7ContentRefTraits{T7ContentRef, T7FindContentFor, T7RefCopy::kByName,
                                                 T7RefDesc::kDirect, true, false, false, "content"};
class CT7ContentRef : public CT7Ref<CT7AppBase, kT7ContentRefTraits> {
public:
    T7_REF_CLASS(CT7ContentRef, ContentRef)
    CBasicString m_keyText;
};

inline constexpr T7RefTraits kT7ProtoRefTraits{T7ProtoRef, T7FindProtoFor, T7RefCopy::kByName, T7RefDesc::kDirect,
                                               true, false, false, "proto"};
class CT7ProtoRef : public CT7Ref<CT7AppBase, kT7ProtoRefTraits> {
public:
    T7_REF_CLASS(CT7ProtoRef, ProtoRef)
    CBasicString m_keyText;
};

class CT7CustomApp : public CT7Obj {
public:
    explicit CT7CustomApp(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7CustomApp, T7CustomApp)
    CT7CustomApp* AsCustomApp() override { return this; }
    // The info travels through its line form, as the application file holds it.
    void CopyTo(CT7Obj* target) const override;
    int AppId() const { return m_info.m_nId; }

    CT7AppInfo m_info;
    mp2map m_attributes;
    int32_t m_basedOn = 0;
};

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
    void CopyTo(CT7Obj* target) const override;
    void ReleaseRefs() override { (void)SetTarget(nullptr); }
    void ReferenceDestroyed(CT7Obj* target) override {
        if (target == m_pTarget) m_pTarget = nullptr;
    }
    void Describe(CBasicString& out) const override;
    CBasicString GetKey() const override {
        CBasicString key;
        Describe(key);
        return key;
    }

    int32_t m_nId = 0;
    CT7CustomApp* m_pTarget = nullptr;  // not owned
};

class CT7UrlCatPolicyBase : public CT7Obj {
public:
    explicit CT7UrlCatPolicyBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UrlCatPolicyBase* AsUrlCatPolicyBase() override { return this; }
};

class CT7UrlCatPolicy : public CT7UrlCatPolicyBase {
public:
    explicit CT7UrlCatPolicy(CT7RuleSet* owner = nullptr) : CT7UrlCatPolicyBase(owner) {}
    T7_CONCRETE(CT7UrlCatPolicy, T7UrlCatPolicy)
    CT7UrlCatPolicy* AsUrlCatPolicy() override { return this; }
    int32_t m_defaultAction = 0;
    uint32_t m_allow[4] = {};  // 128-bit category sets
    uint32_t m_block[4] = {};
    uint32_t m_warn[4] = {};
};

inline constexpr T7RefTraits kT7UrlCatPolicyRefTraits{T7UrlCatPolicyRef, T7FindUrlCatPolicyFor, T7RefCopy::kByName,
                                                      T7RefDesc::kBlank, false, true, true, "urlCatPolicy"};
class CT7UrlCatPolicyRef : public CT7Ref<CT7UrlCatPolicyBase, kT7UrlCatPolicyRefTraits> {
public:
    T7_REF_CLASS(CT7UrlCatPolicyRef, UrlCatPolicyRef)
};

class CT7UrlCatCondBase : public CT7Obj {
public:
    explicit CT7UrlCatCondBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UrlCatCondBase* AsUrlCatCondBase() override { return this; }
};

class CT7UrlCatCond : public CT7UrlCatCondBase {
public:
    explicit CT7UrlCatCond(CT7RuleSet* owner = nullptr) : CT7UrlCatCondBase(owner) {}
    T7_CONCRETE(CT7UrlCatCond, T7UrlCatCond)
    CT7UrlCatCond* AsUrlCatCond() override { return this; }
    uint32_t m_categories[4] = {};  // 128-bit category set
};

inline constexpr T7RefTraits kT7UrlCatCondRefTraits{T7UrlCatCondRef, T7FindUrlCatCondFor, T7RefCopy::kByName,
                                                    T7RefDesc::kBlank, false, true, true, "urlCatCond"};
class CT7UrlCatCondRef : public CT7Ref<CT7UrlCatCondBase, kT7UrlCatCondRefTraits> {
public:
    T7_REF_CLASS(CT7UrlCatCondRef, UrlCatCondRef)
};

class CT7ContentPolicyEntry : public CT7Obj {
public:
    explicit CT7ContentPolicyEntry(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7ContentPolicyEntry, T7ContentPolicyEntry)
    CT7ContentPolicyEntry* AsContentPolicyEntry() override { return this; }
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
    CT7ContentPolicyEntryList m_entries;  // owned
    int32_t m_action = 0;
};

inline constexpr T7RefTraits kT7ContentPolicyRefTraits{T7ContentPolicyRef, T7FindContentPolicyFor,
                                                       T7RefCopy::kByName, T7RefDesc::kBlank, false, false, true,
                                                       "contentpolicy"};
class CT7ContentPolicyRef : public CT7Ref<CT7Obj, kT7ContentPolicyRefTraits> {
public:
    T7_REF_CLASS(CT7ContentPolicyRef, ContentPolicyRef)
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
    int32_t m_action = 0;
    CT7AppIDList m_appIds;
    mp2list m_patterns;
};

inline constexpr T7RefTraits kT7AgentPolicyRefTraits{T7AgentPolicyRef, T7FindAgentPolicyFor, T7RefCopy::kByName,
                                                     T7RefDesc::kBlank, false, false, true, "agentpolicy"};
class CT7AgentPolicyRef : public CT7Ref<CT7Obj, kT7AgentPolicyRefTraits> {
public:
    T7_REF_CLASS(CT7AgentPolicyRef, AgentPolicyRef)
};
