#pragma once

// User objects: entries (one identity pattern), sets of entries, references.
// Sets own their members.

#include "transobj7/tobj7ref.h"

#include <cstdint>

class CT7UserBase : public CT7Obj {
public:
    explicit CT7UserBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UserBase* AsUserBase() override { return this; }
    CBasicString m_keyText;
};

// One user identity; copying copies every field.
struct CT7UserIdentity {
    CBasicString m_text1, m_origin, m_server, m_service, m_text2, m_box, m_user;
    mp2list m_groups, m_policyroles;
    CBasicString m_VPNuser, m_VPNgroup;
    mp2map m_x509subject, m_x509issuer;
    CBasicString m_x509policy, m_x509altname;
    int32_t m_int1 = 0, m_int2 = 0;
    uint16_t m_short1 = 0, m_short2 = 0;
    int32_t m_int3 = 0;
};

inline constexpr T7RefTraits kT7UserRefTraits{T7UserRef, T7FindUserFor, T7RefCopy::kByName, T7RefDesc::kBlank,
                                              false, true, false, "user"};
class CT7UserRef : public CT7Ref<CT7UserBase, kT7UserRefTraits> {
public:
    T7_REF_CLASS(CT7UserRef, UserRef)
};

class CT7UserEntry : public CT7UserBase {
public:
    explicit CT7UserEntry(CT7RuleSet* owner = nullptr) : CT7UserBase(owner) {}
    T7_CONCRETE(CT7UserEntry, T7UserEntry)

    CT7UserIdentity m_identity;
    int32_t m_groupsOR = 1;
    int32_t m_rolesOR = 0;
    CBasicString m_entryComment;
};

class CT7UserSet : public CT7UserBase {
public:
    explicit CT7UserSet(CT7RuleSet* owner = nullptr) : CT7UserBase(owner) {}
    ~CT7UserSet() override { Clear(); }
    T7_CONCRETE(CT7UserSet, T7UserSet)
    // Rebinds the references by name after reading; the family fills it in.
    [[nodiscard]] virtual CStatus Resolve() { return CStatus(0); }
    CT7UserSet* AsUserSet() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    CT7UserBase* AddMember(CT7UserBase* member, int position, int takeItself);
    // The i-th member, or null outside 0..count-1.
    CT7UserBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }

    CT7UserBaseList m_list;  // owned
};
