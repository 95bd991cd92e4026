#pragma once

// User objects: entries (one identity pattern), sets of entries, references.
// Sets own their members.
//
// A user entry holds a CT7UserInfo whose texts are wildcard patterns
// (T7MatchPattern; a leading "!" negates) and whose group and role lists hold
// such patterns; the rule matching passes a connection's users as records of
// the same layout, a list ended by a null pointer.

#include "transobj7/tobj7ref.h"

#include <cstdint>

// Matches `text` against a wildcard pattern: "*" any run, "?" one character,
// "[a-c]" / "[^a-c]" one character of a set, other characters equal when
// lower-cased; a leading "!" inverts the answer. 1 or 0. A set without its
// closing "]" ends at the pattern's end. Runs in O(text x pattern).
int T7MatchPattern(const char* text, const char* pattern);

// Deepest reference nesting the matching walks follow; a deeper chain (a
// reference cycle read from text) answers "no match".
constexpr int kT7MaxMatchDepth = 20;

class CT7UserEntry;
struct CT7UserInfo;

class CT7UserBase : public CT7Obj {
public:
    explicit CT7UserBase(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7UserBase* AsUserBase() override { return this; }

    virtual CT7UserEntry* AsUserEntry() { return nullptr; }
    // 1 when the users (a null-terminated list, or null) are accepted. A
    // set counts usage when `usageTime` > 0 and `countingFlag` is 0.
    virtual int MatchUsers(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime) {
        return MatchUsersAt(users, countingFlag, usageTime, 0);
    }
    // Adds (Describe, entry comment) of every entry; the first key stays.
    virtual void CollectUserKeys(mp2map& map, const char* setName) = 0;
    // The same walk with the reference depth so far.
    virtual int MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) = 0;
    // Also known as AddUserKeys.
    void AddUserKeys(mp2map& map, const char* ownerName) { CollectUserKeys(map, ownerName); }

    CBasicString m_keyText;  // the member-list diff's key while it runs
};

// One user identity; copying copies every field.
struct CT7UserInfo {
    CBasicString m_text1, m_origin, m_server, m_service, m_text2, m_box, m_user;
    mp2list m_groups, m_policyroles;
    CBasicString m_VPNuser, m_VPNgroup;
    mp2map m_x509subject, m_x509issuer;
    CBasicString m_x509policy, m_x509altname;
    int32_t m_int1 = 0, m_int2 = 0;
    uint16_t m_short1 = 0, m_short2 = 0;
    int32_t m_int3 = 0;

    CT7UserInfo() = default;
    CT7UserInfo(const CT7UserInfo& other) { *this = other; }
    CT7UserInfo& operator=(const CT7UserInfo& other);
    // Every text empty, lists and maps emptied, numbers 0.
    void Clear();
};
using CT7UserIdentity = CT7UserInfo;

inline constexpr T7RefTraits kT7UserRefTraits{T7UserRef, T7FindUserFor, T7RefCopy::kByName, T7RefDesc::kBlank,
                                              false, true, false, "user"};
class CT7UserRef : public CT7Ref<CT7UserBase, kT7UserRefTraits> {
public:
    T7_REF_CLASS(CT7UserRef, UserRef)
    // Rebinds by the stored name, then asks the owner's external resolver.
    [[nodiscard]] CStatus Resolve();
    [[nodiscard]] CStatus ResolveRefs() override;
    void CollectUserKeys(mp2map& map, const char* setName) override;
    int MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) override;
};

class CT7UserEntry : public CT7UserBase {
public:
    explicit CT7UserEntry(CT7RuleSet* owner = nullptr) : CT7UserBase(owner) {}
    T7_CONCRETE(CT7UserEntry, T7UserEntry)
    CT7UserEntry* AsUserEntry() override { return this; }
    // The diff key while one is set, else the name.
    CBasicString GetKey() const override { return m_keyText.IsEmpty() ? CT7Obj::GetKey() : m_keyText; }
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    void CollectUserKeys(mp2map& map, const char* setName) override;
    int MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) override;
    // 1 when `user` (null: no user) satisfies every pattern of the entry.
    virtual int MatchUser(const CT7UserInfo* user, int ignored1, int64_t ignored2) const;

    void ClearUserInfo() { m_identity.Clear(); }
    void SplitGroups(const char* text, const char* separators);
    void SplitPolicyRoles(const char* text, const char* separators);
    void JoinGroups(CBasicString& out, const char* separator) const;
    void JoinPolicyRoles(CBasicString& out, const char* separator) const;
    void ParseX509Subject(const char* text);
    void ParseX509Issuer(const char* text);
    void FormatX509Subject(CBasicString& out) const;
    void FormatX509Issuer(CBasicString& out) const;

    CT7UserInfo m_identity;
    int32_t m_groupsOR = 1;
    int32_t m_rolesOR = 0;
    CBasicString m_entryComment;
};

class CT7UserSet : public CT7UserBase {
public:
    explicit CT7UserSet(CT7RuleSet* owner = nullptr) : CT7UserBase(owner) {}
    ~CT7UserSet() override { Clear(); }
    T7_CONCRETE(CT7UserSet, T7UserSet)
    // Rebinds the member references; the first failure is the result.
    [[nodiscard]] virtual CStatus Resolve();
    CT7UserSet* AsUserSet() override { return this; }
    void Clear() { m_list.DeleteObjects(); }
    void ReleaseRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    CT7UserBase* AddMember(CT7UserBase* member, int position, int takeItself);
    // The i-th member, or null outside 0..count-1.
    CT7UserBase* GetMember(int i) const { return i >= 0 && i < m_list.Count() ? m_list.GetAt(i) : nullptr; }

    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void Describe(CBasicString& out) const override;
    [[nodiscard]] CStatus ResolveRefs() override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    void CollectUserKeys(mp2map& map, const char* setName) override;
    int MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) override;

    CT7UserBaseList m_list;  // owned
};
