// User objects: text format, descriptions, copy, references, member-list
// diff, matching and the T-Series conversion.

#include "transobj7/T7DiffText.h"
#include "transobj7/T7TagText.h"
#include "transobj7/T7FamilyText.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/LeadingInt.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"
#include "transobj7/userobj7.h"

#include <cctype>
#include <initializer_list>
#include <cstring>

using t7family::FindTag;

// ---- wildcard patterns -------------------------------------------------------

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Matches one character against the set that starts after "[" at p; returns
// the position after the set's "]" (or the pattern's end when it has none)
// in `next`.
bool MatchSet(const char* p, char c, const char*& next) {
    // Sets compare the exact character, unlike plain pattern letters: "a" matches "A", but "[a-z]"
    // does not. A "]" right after the bracket ends the set at once, so "[]" matches no character
    // and "[^]" matches any.
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    bool found = false;
    while (*p != '\0' && *p != ']') {
        const signed char low = static_cast<signed char>(*p);
        signed char high = low;
        // A "-" forms a range only with a character on both sides. In "[a-]" it is taken
        // literally, so that set matches "a" or "-".
        if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
            high = static_cast<signed char>(p[2]);
            p += 3;
        } else {
            ++p;
        }
        const signed char sc = static_cast<signed char>(c);
        // The loop goes on after a hit because p must still reach the closing bracket for `next`.
        if (sc >= low && sc <= high) found = true;
    }
    next = *p == ']' ? p + 1 : p;
    return found != negate;
}

// One retry point, at the last "*" seen: every other token consumes exactly
// one character, so moving that "*" on by one character is the only choice
// left after a mismatch.
int MatchPlain(const char* t, const char* p) {
    // Text "abcbd" against "a*bd": after "a", the star is noted with the text at "bcbd". "b"
    // matches, "d" fails against "c", so the star takes one character more and "bd" is tried at
    // "cbd", then at "bd", where it succeeds.
    const char* starP = nullptr;
    const char* starT = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A star at the end of the pattern accepts whatever text is left, so there is nothing
            // more to compare.
            if (*p == '\0') return 1;
            starP = p;
            starT = t;
            continue;
        }
        if (*t == '\0') {
            if (*p == '\0') return 1;
        } else if (*p != '\0') {
            const char* next = p + 1;
            bool ok;
            if (*p == '?') {
                ok = true;
            } else if (*p == '[') {
                ok = MatchSet(p + 1, *t, next);
            } else {
                ok = Lower(*p) == Lower(*t);
            }
            if (ok) {
                p = next;
                ++t;
                continue;
            }
        }
        // Reached on a mismatch, or when just one of the two strings has ended. Testing *starT
        // before moving it on keeps the retry position from running past the end of the text.
        if (starP == nullptr || *starT == '\0') return 0;
        p = starP;
        t = ++starT;
    }
}

}  // namespace

int T7MatchPattern(const char* text, const char* pattern) {
    if (text == nullptr) text = "";
    if (pattern == nullptr) pattern = "";
    // Only the first "!" negates; a second one is an ordinary character. "!" alone matches every
    // text that is not empty.
    if (*pattern == '!') return MatchPlain(text, pattern + 1) ? 0 : 1;
    return MatchPlain(text, pattern);
}

// ---- the identity record -------------------------------------------------------

namespace {

void CopyList(mp2list& to, const mp2list& from) {
    // Without this check, RemoveAll would empty the source before it is read.
    if (&to == &from) return;
    to.RemoveAll();
    for (int i = 0; i < from.Count(); ++i) to.Add(from.GetAt(i));
}

// Cuts at any one of the separator characters and drops empty items, so "a||b" gives "a" and "b".
// The list is cleared before the text is read, so the text must not belong to an item of that
// list.
void SplitInto(mp2list& list, const char* text, const char* separators) {
    list.RemoveAll();
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0') {
        const size_t n = std::strcspn(p, separators);
        if (n > 0) {
            CBasicString item;
            item.Assign(p, 0, static_cast<int>(n));
            list.Add(item);
        }
        p += n;
        // Steps over the separator, but not over the end of the text.
        if (*p != '\0') ++p;
    }
}

// Separators inside an item are not escaped, so such an item would come back as two. That is why
// ConvertFromVfw refuses "|" in group items.
void JoinList(CBasicString& out, const mp2list& list, const char* separator) {
    out = "";
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) out += separator;
        out += list.GetAt(i);
    }
}

// Replaces the map with the "key=value" items of the text. A repeated key collects its values with
// "/": "OU=a,OU=b,CN=x" gives OU "a/b" and CN "x".
void ParseX509(mp2map& map, const char* text) {
    map.DeleteTree(map.GetRoot());
    mp2list items;
    SplitInto(items, text, ",");
    for (int i = 0; i < items.Count(); ++i) {
        const CBasicString& item = items.GetAt(i);
        const int eq = item.Find("=");
        // Skips items without "=" and items with nothing before it, since they have no key to
        // store under.
        if (eq <= 0) continue;
        const CBasicString key = item.Left(eq);
        const CBasicString value = item.Mid(eq + 1);
        if (mp2mapNode* node = map.Find(key)) {
            node->GetValue() += "/";
            node->GetValue() += value;
        } else {
            map.Add(key, value);
        }
    }
}

// Undoes the joining done by ParseX509: OU "a/b" is written as "OU=a,OU=b". A key with an empty
// value produces no output, because SplitInto drops empty pieces.
void FormatX509(CBasicString& out, const mp2map& map) {
    out = "";
    for (auto* node = static_cast<const mp2mapNode*>(map.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(map.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        mp2list parts;
        SplitInto(parts, node->GetValue().CStr(), "/");
        for (int i = 0; i < parts.Count(); ++i) {
            out += node->GetKey();
            out += "=";
            out += parts.GetAt(i);
            out += ",";
        }
    }
    out.TrimRight(",");
}

}  // namespace

// Copies field by field, with the lists emptied and refilled. A new field has to be added here and
// in Clear, or copies and reused records will carry old data.
CT7UserInfo& CT7UserInfo::operator=(const CT7UserInfo& other) {
    if (this == &other) return *this;
    m_text1 = other.m_text1;
    m_origin = other.m_origin;
    m_server = other.m_server;
    m_service = other.m_service;
    m_text2 = other.m_text2;
    m_box = other.m_box;
    m_user = other.m_user;
    CopyList(m_groups, other.m_groups);
    CopyList(m_policyroles, other.m_policyroles);
    m_VPNuser = other.m_VPNuser;
    m_VPNgroup = other.m_VPNgroup;
    m_x509subject.Assign(other.m_x509subject);
    m_x509issuer.Assign(other.m_x509issuer);
    m_x509policy = other.m_x509policy;
    m_x509altname = other.m_x509altname;
    m_int1 = other.m_int1;
    m_int2 = other.m_int2;
    m_short1 = other.m_short1;
    m_short2 = other.m_short2;
    m_int3 = other.m_int3;
    return *this;
}

void CT7UserInfo::Clear() {
    for (CBasicString* text : {&m_text1, &m_origin, &m_server, &m_service, &m_text2, &m_box, &m_user, &m_VPNuser,
                               &m_VPNgroup, &m_x509policy, &m_x509altname})
        text->Empty();
    m_groups.RemoveAll();
    m_policyroles.RemoveAll();
    m_x509subject.DeleteTree(m_x509subject.GetRoot());
    m_x509issuer.DeleteTree(m_x509issuer.GetRoot());
    m_int1 = m_int2 = m_int3 = 0;
    m_short1 = m_short2 = 0;
}

// ---- user entries ---------------------------------------------------------------

void CT7UserEntry::SplitGroups(const char* text, const char* separators) {
    // Replaces the current groups; null text leaves the list empty.
    SplitInto(m_identity.m_groups, text, separators);
}
void CT7UserEntry::SplitPolicyRoles(const char* text, const char* separators) {
    SplitInto(m_identity.m_policyroles, text, separators);
}
void CT7UserEntry::JoinGroups(CBasicString& out, const char* separator) const {
    JoinList(out, m_identity.m_groups, separator);
}
void CT7UserEntry::JoinPolicyRoles(CBasicString& out, const char* separator) const {
    JoinList(out, m_identity.m_policyroles, separator);
}
void CT7UserEntry::ParseX509Subject(const char* text) { ParseX509(m_identity.m_x509subject, text); }
void CT7UserEntry::ParseX509Issuer(const char* text) { ParseX509(m_identity.m_x509issuer, text); }
void CT7UserEntry::FormatX509Subject(CBasicString& out) const { FormatX509(out, m_identity.m_x509subject); }
void CT7UserEntry::FormatX509Issuer(CBasicString& out) const { FormatX509(out, m_identity.m_x509issuer); }

void CT7UserEntry::CopyTo(CT7Obj* target) const {
    CT7UserBase::CopyTo(target);
    auto* copy = dynamic_cast<CT7UserEntry*>(target);
    // The identity and the matching flags are copied only to another user entry; for a different
    // kind of target just the base part has been passed on.
    if (copy == nullptr || copy == this) return;
    copy->m_identity = m_identity;
    copy->m_groupsOR = m_groupsOR;
    copy->m_rolesOR = m_rolesOR;
    copy->m_entryComment = m_entryComment;
}

CStatus CT7UserEntry::Parse(const mp2map& tags) {
    CStatus status = CT7UserBase::Parse(tags);
    if (!status.IsOk()) return status;
    // Must come before the tags are read: an absent tag writes nothing, so a value from an earlier
    // parse would otherwise remain as a pattern.
    ClearUserInfo();
    // Pairs each plain text tag with its field. A further text field needs a row here, a line in
    // Print and an entry in the list that MatchUser walks.
    const struct {
        const char* tag;
        CBasicString CT7UserInfo::*field;
    } texts[] = {{"origin", &CT7UserInfo::m_origin},         {"server", &CT7UserInfo::m_server},
                 {"service", &CT7UserInfo::m_service},       {"box", &CT7UserInfo::m_box},
                 {"user", &CT7UserInfo::m_user},             {"VPNuser", &CT7UserInfo::m_VPNuser},
                 {"VPNgroup", &CT7UserInfo::m_VPNgroup},     {"x509policy", &CT7UserInfo::m_x509policy},
                 {"x509altname", &CT7UserInfo::m_x509altname}};
    for (const auto& text : texts)
        if (const CBasicString* value = FindTag(tags, text.tag)) m_identity.*text.field = *value;
    if (const CBasicString* value = FindTag(tags, "x509subject")) ParseX509Subject(value->CStr());
    if (const CBasicString* value = FindTag(tags, "x509issuer")) ParseX509Issuer(value->CStr());
    if (const CBasicString* value = FindTag(tags, "groups")) SplitGroups(value->CStr(), "|");
    if (const CBasicString* value = FindTag(tags, "policyroles")) SplitPolicyRoles(value->CStr(), "|");
    // The defaults differ: without a tag, one matching group is enough (1), while every policy
    // role pattern has to be satisfied (0). MatchList receives these values as `any`.
    const CBasicString* value = FindTag(tags, "groupsOR");
    m_groupsOR = value != nullptr ? T7LeadingInt(value->CStr()) : 1;
    value = FindTag(tags, "rolesOR");
    m_rolesOR = value != nullptr ? T7LeadingInt(value->CStr()) : 0;
    value = FindTag(tags, "comment");
    m_entryComment = value != nullptr ? *value : CBasicString();
    return CStatus(0);
}

// Tag names and the "|" separator have to stay the same as in Parse, or printed text will not read
// back.
void CT7UserEntry::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    PrintTag(out, n, "origin", m_identity.m_origin.CStr());
    PrintTag(out, n, "server", m_identity.m_server.CStr());
    PrintTag(out, n, "service", m_identity.m_service.CStr());
    PrintTag(out, n, "box", m_identity.m_box.CStr());
    PrintTag(out, n, "user", m_identity.m_user.CStr());
    PrintTag(out, n, "VPNuser", m_identity.m_VPNuser.CStr());
    PrintTag(out, n, "VPNgroup", m_identity.m_VPNgroup.CStr());
    PrintTag(out, n, "x509policy", m_identity.m_x509policy.CStr());
    PrintTag(out, n, "x509altname", m_identity.m_x509altname.CStr());
    // One buffer serves all the lists below, since each Format and Join call empties it first.
    CBasicString text;
    FormatX509Subject(text);
    PrintTag(out, n, "x509subject", text.CStr());
    FormatX509Issuer(text);
    PrintTag(out, n, "x509issuer", text.CStr());
    JoinGroups(text, "|");
    PrintTag(out, n, "groups", text.CStr());
    JoinPolicyRoles(text, "|");
    PrintTag(out, n, "policyroles", text.CStr());
    PrintTag(out, n, "groupsOR", m_groupsOR);
    PrintTag(out, n, "rolesOR", m_rolesOR);
    PrintTag(out, n, "comment", m_entryComment.CStr());
    t7tagtext::CloseObject(out, indent, header);
}

// Empty fields are left out, and each part ends with a space: user "ann" with groups "a" and "b"
// gives "user=ann groups=a;b ". CollectUserKeys uses this text as its map key, so a change of
// wording or order changes the keys too.
void CT7UserEntry::Describe(CBasicString& out) const {
    out = "";
    auto part = [&out](const char* label, const CBasicString& value) {
        if (value.IsEmpty()) return;
        out += label;
        out += value;
        out += " ";
    };
    CBasicString text;
    part("user=", m_identity.m_user);
    JoinGroups(text, ";");
    part("groups=", text);
    JoinPolicyRoles(text, ";");
    part("policyroles=", text);
    part("VPNuser=", m_identity.m_VPNuser);
    part("VPNgroup=", m_identity.m_VPNgroup);
    FormatX509Subject(text);
    part("X509Subject=", text);
    FormatX509Issuer(text);
    part("X509Issuer=", text);
    part("X509AltName=", m_identity.m_x509altname);
    part("X509Policy=", m_identity.m_x509policy);
    part("origin=", m_identity.m_origin);
    part("server=", m_identity.m_server);
    part("service=", m_identity.m_service);
    part("box=", m_identity.m_box);
}

void CT7UserEntry::CollectUserKeys(mp2map& map, const char* setName) {
    (void)setName;
    CBasicString key;
    // The key is the description, which leaves out the comment and the two OR flags. Entries that
    // differ just in those have the same key.
    Describe(key);
    map.Add(key, m_entryComment);
}

namespace {

// The entry's list patterns against the user's list: with `any` one
// satisfied pattern suffices, else every pattern must be satisfied. A
// pattern with a leading "!" is satisfied when no item matches the rest.
bool MatchList(const mp2list& patterns, const mp2list* items, int any) {
    // A user without any items fails here even against a negated pattern: "!admin" does not accept
    // a user who has no groups at all.
    if (items == nullptr || items->Count() == 0) return false;
    for (int i = 0; i < patterns.Count(); ++i) {
        const char* pattern = patterns.GetAt(i).CStr();
        // The "!" is taken off here instead of being left to T7MatchPattern, because it has to
        // apply to the whole list. For the items "admin" and "staff", "!admin" would otherwise be
        // satisfied by "staff".
        const bool negated = *pattern == '!';
        if (negated) ++pattern;
        bool hit = false;
        for (int j = 0; j < items->Count() && !hit; ++j) hit = T7MatchPattern(items->GetAt(j).CStr(), pattern) != 0;
        const bool satisfied = hit != negated;
        if (any != 0 && satisfied) return true;
        if (any == 0 && !satisfied) return false;
    }
    // Getting this far with `any` set means that no pattern was satisfied; without it, none
    // failed.
    return any == 0;
}

// Every attribute in the pattern must exist in the user's certificate data and match there; extra
// attributes of the user are ignored. Repeated attributes are compared as one joined text, such as
// "a/b".
bool MatchX509(const mp2map& patterns, const mp2map& values) {
    for (auto* node = static_cast<const mp2mapNode*>(patterns.GetFirst()); node != nullptr;
         node = static_cast<const mp2mapNode*>(patterns.StepForward(const_cast<mp2mapNode*>(node), 1))) {
        const mp2mapNode* value = values.Find(node->GetKey());
        if (value == nullptr || T7MatchPattern(value->GetValue().CStr(), node->GetValue().CStr()) == 0) return false;
    }
    return true;
}

}  // namespace

int CT7UserEntry::MatchUser(const CT7UserInfo* user, int, int64_t) const {
    const CBasicString CT7UserInfo::*texts[] = {
        &CT7UserInfo::m_origin,  &CT7UserInfo::m_server,   &CT7UserInfo::m_service,
        &CT7UserInfo::m_box,     &CT7UserInfo::m_user,     &CT7UserInfo::m_VPNuser,
        &CT7UserInfo::m_VPNgroup, &CT7UserInfo::m_x509policy, &CT7UserInfo::m_x509altname};
    for (auto field : texts) {
        const CBasicString& pattern = m_identity.*field;
        // An empty pattern sets no condition. An entry whose patterns are all empty therefore
        // matches everybody, a null user included, while any condition at all rejects a null user.
        if (pattern.IsEmpty()) continue;
        if (user == nullptr || T7MatchPattern((user->*field).CStr(), pattern.CStr()) == 0) return 0;
    }
    // Within one list m_rolesOR or m_groupsOR decides between any and all, but the different
    // fields are always combined with "and": each block can only reject.
    if (m_identity.m_policyroles.Count() > 0 &&
        !MatchList(m_identity.m_policyroles, user != nullptr ? &user->m_policyroles : nullptr, m_rolesOR))
        return 0;
    if (m_identity.m_groups.Count() > 0 &&
        !MatchList(m_identity.m_groups, user != nullptr ? &user->m_groups : nullptr, m_groupsOR))
        return 0;
    if (m_identity.m_x509subject.Count() > 0 &&
        (user == nullptr || !MatchX509(m_identity.m_x509subject, user->m_x509subject)))
        return 0;
    if (m_identity.m_x509issuer.Count() > 0 &&
        (user == nullptr || !MatchX509(m_identity.m_x509issuer, user->m_x509issuer)))
        return 0;
    return 1;
}

// `users` is an array ended by a null pointer, and one matching user is enough. A null or empty
// array is treated as one unknown user, whom only an entry without conditions accepts.
int CT7UserEntry::MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t, int) {
    if (users == nullptr || users[0] == nullptr) return MatchUser(nullptr, countingFlag, 0);
    for (int i = 0; users[i] != nullptr; ++i)
        if (MatchUser(users[i], countingFlag, 0) == 1) return 1;
    return 0;
}

// ---- user references --------------------------------------------------------------

CStatus CT7UserRef::Resolve() {
    // Name and id are copied first so that SetRef is not handed pointers into the very members
    // that hold the reference.
    const CBasicString name(m_refName);
    int32_t oid[3];
    std::memcpy(oid, m_refOid, sizeof oid);
    (void)SetRef(name.CStr(), oid);
    // The owner's resolver callback is the second chance, used only when SetRef bound nothing and
    // the reference has a name.
    if (m_pTarget == nullptr && !name.IsEmpty() && m_pOwner != nullptr && m_pOwner->m_resolver != nullptr) {
        CT7Obj* answer = m_pOwner->m_resolver(this, name.CStr(), m_pOwner->m_pResolverContext);
        // The callback may answer with any kind of object; only a user set is accepted as the
        // target. Otherwise the reference stays unbound and the error below is returned.
        if (answer != nullptr && answer->AsUserSet() != nullptr) (void)SetTarget(answer->AsUserSet());
    }
    if (m_pTarget == nullptr && !name.IsEmpty()) return CStatus(6, "user object '%s' not found", name.CStr());
    return CStatus(0);
}

// Only reports; it does not try to bind anything, so Resolve has to run first. A reference with an
// empty name is not an error here, nor is it in Resolve.
CStatus CT7UserRef::ResolveRefs() {
    if (m_pTarget != nullptr || m_refName.IsEmpty()) return CStatus(0);
    return CStatus(2, "%s %s: Reference to user object %s is unresolved",
                   m_pParent != nullptr ? m_pParent->GetTypeName() : "", GetName(), m_refName.CStr());
}

void CT7UserRef::CollectUserKeys(mp2map& map, const char* setName) {
    (void)setName;
    // A reference adds the keys of its target and nothing of its own; an unbound one adds none.
    if (m_pTarget != nullptr && m_pTarget->AsUserBase() != nullptr)
        m_pTarget->AsUserBase()->CollectUserKeys(map, nullptr);
}

// An unbound reference accepts nobody: a misspelt set must not let every
// user through.
int CT7UserRef::MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) {
    // The depth limit ends cycles, such as a set holding a reference to itself. Each set and each
    // reference on the way adds one level, and reaching the limit counts as no match.
    if (m_pTarget == nullptr || depth >= kT7MaxMatchDepth) return 0;
    CT7UserBase* target = m_pTarget->AsUserBase();
    return target != nullptr ? target->MatchUsersAt(users, countingFlag, usageTime, depth + 1) : 0;
}

// ---- user sets ------------------------------------------------------------------------

void CT7UserSet::CopyTo(CT7Obj* target) const {
    CT7UserBase::CopyTo(target);
    auto* copy = dynamic_cast<CT7UserSet*>(target);
    if (copy == nullptr || copy == this) return;
    // The target's old members are dropped first. Null members are skipped, so the copy can be
    // shorter than this list, and each member is added at the copy's current end, not at index i.
    copy->Clear();
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) (void)copy->AddMember(m_list.GetAt(i), copy->m_list.Count(), 0);
}

CStatus CT7UserSet::Parse(const mp2map& tags) {
    CStatus status = CT7UserBase::Parse(tags);
    if (!status.IsOk()) return status;
    const CBasicString* list = FindTag(tags, "list");
    // The list tag is mandatory even for a set without members. Clear runs only after this check,
    // so text without the tag leaves the present members in place.
    if (list == nullptr) return CStatus(2, "key 'list' not found in UserSet");
    Clear();
    return t7family::ReadObjects(*list, m_pOwner, [this](CT7Obj* object) {
        return t7family::TakeMember(object, object->AsUserBase(), "UserSet",
                                    [this](CT7UserBase* member) { return AddMember(member, m_list.Count(), 1); });
    });
}

void CT7UserSet::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    t7family::PrintObjects(out, indent + 1, "list", m_list);
    t7tagtext::CloseObject(out, indent, header);
}

void CT7UserSet::Describe(CBasicString& out) const {
    out = "";
    CBasicString text;
    for (int i = 0; i < m_list.Count(); ++i) {
        if (m_list.GetAt(i) == nullptr) continue;
        m_list.GetAt(i)->Describe(text);
        if (i > 0) out += " , ";
        out += text;
    }
}

CStatus CT7UserSet::Resolve() {
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7UserBase* member = m_list.GetAt(i);
        // Only direct references are resolved here; other members are passed over. The first
        // failure ends the loop, so references after it have not been tried yet.
        if (member == nullptr || member->AsUserRef() == nullptr) continue;
        CStatus status = member->AsUserRef()->Resolve();
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

CStatus CT7UserSet::ResolveRefs() {
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7UserRef* ref = m_list.GetAt(i) != nullptr ? m_list.GetAt(i)->AsUserRef() : nullptr;
        // Finds the first reference that has a name but no target and reports it. References
        // without a name are passed over, as in CT7UserRef::ResolveRefs.
        if (ref == nullptr || ref->m_pTarget != nullptr || ref->m_refName.IsEmpty()) continue;
        const bool topLevel = m_pParent == nullptr || m_pParent == static_cast<CT7Obj*>(m_pOwner);
        return CStatus(2, "%s %s: Reference to user object %s is unresolved",
                       topLevel ? "Service" : m_pParent->GetTypeName(), GetName(), ref->m_refName.CStr());
    }
    return CStatus(0);
}

int CT7UserSet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                             CBasicString* theirs, int kind) {
    // Only the member list is compared here; every other tag is left to the base class.
    if (!(tag == "list")) return CT7UserBase::DiffProperty(section, other, tag, mine, theirs, kind);
    // Stands in when there is no other object or it is not a user set, so that the comparison
    // still has a second list to work on.
    CT7UserBaseList empty;
    CT7UserSet* otherSet = other != nullptr ? other->AsUserSet() : nullptr;
    const CT7UserBaseList& theirList = otherSet != nullptr ? otherSet->m_list : empty;
    // The builder keys the members for the comparison and restores the keys.
    return t7difftext::DiffMemberList(section, "Match List", T7DiffUserBaseList, m_list, theirList, kind);
}

CStatus CT7UserSet::ConvertToVfw(mp2map& vars, int index) const {
    // Checked before anything is written, so a refused set leaves `vars` untouched.
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr && m_list.GetAt(i)->AsUserEntry() == nullptr)
            return CStatus(2, "No velt conversion for user sets containing references obj = %s", GetName());
    T7VfwPut(vars, "fw_user_obj_name", index, GetName());
    T7VfwPut(vars, "fw_user_obj_desc", index, GetComment());
    T7VfwPut(vars, "fw_user_obj_readonly", index, "yes");
    T7VfwPutInt(vars, "fw_user_obj_refcount", index, Referrers().Count());
    CBasicString names, groups, joined;
    // Names and groups are parallel lists matched by position, so the comma is written even for an
    // entry that is then skipped. User "ann" without groups, followed by an entry with only the
    // groups "a" and "b", gives "ann," and ",a;b".
    for (int i = 0; i < m_list.Count(); ++i) {
        if (i > 0) {
            names += ",";
            groups += ",";
        }
        CT7UserEntry* entry = m_list.GetAt(i) != nullptr ? m_list.GetAt(i)->AsUserEntry() : nullptr;
        if (entry == nullptr) continue;
        // Groups within one entry are joined with ";" because "," already separates the entries.
        entry->JoinGroups(joined, ";");
        if (entry->m_identity.m_user.IsEmpty() && joined.IsEmpty()) continue;
        names += entry->m_identity.m_user;
        groups += joined;
    }
    T7VfwPut(vars, "fw_user_pattern_name", index, names.CStr());
    T7VfwPut(vars, "fw_user_pattern_group_match_patterns", index, groups.CStr());
    return CStatus(0);
}

namespace {

// Splits at "," keeping empty items; a trailing "," ends the last item.
void SplitKeepEmpty(const CBasicString& text, mp2list& items) {
    const char* p = text.CStr();
    for (;;) {
        const size_t n = std::strcspn(p, ",");
        if (p[n] == '\0') {
            // A last piece without a comma after it is kept only if it is not empty. "a,,b," gives
            // "a", an empty item and "b".
            if (n > 0) {
                CBasicString item;
                item.Assign(p, 0, static_cast<int>(n));
                items.Add(item);
            }
            return;
        }
        CBasicString item;
        item.Assign(p, 0, static_cast<int>(n));
        items.Add(item);
        p += n + 1;
    }
}

}  // namespace

CStatus CT7UserSet::ConvertFromVfw(const mp2map& vars, int index) {
    CBasicString text;
    bool present = false;
    CStatus status = T7VfwGetText(vars, "fw_user_obj_desc", index, text, present);
    if (!status.IsOk()) return status;
    // Without this variable the present comment stays as it is.
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }

    mp2list names, groups;
    bool hasNames = false, hasGroups = false;
    status = T7VfwGetText(vars, "fw_user_pattern_name", index, text, hasNames);
    if (!status.IsOk()) return status;
    // The added comma preserves an empty last item, which SplitKeepEmpty would otherwise drop.
    // "ann," becomes "ann,," and gives two items, so names and groups stay in step.
    if (hasNames) SplitKeepEmpty(text + ",", names);
    status = T7VfwGetText(vars, "fw_user_pattern_group_match_patterns", index, text, hasGroups);
    if (!status.IsOk()) return status;
    if (hasGroups) SplitKeepEmpty(text + ",", groups);

    for (int k = 0;; ++k) {
        // Stops at the end of the shorter list when both variables exist. If just one exists, the
        // other side is taken as empty for each item. New members go after those already in the
        // set.
        if ((hasNames && k >= names.Count()) || (hasGroups && k >= groups.Count()) || (!hasNames && !hasGroups))
            return CStatus(0);
        CBasicString name = hasNames ? names.GetAt(k) : CBasicString();
        CBasicString group = hasGroups ? groups.GetAt(k) : CBasicString();
        if (name.IsEmpty() && group.IsEmpty()) continue;
        // Items are cut and reordered into patterns and certificate fields;
        // a bracket could leave one of them unbalanced in the text form, and
        // the text form joins group patterns with "|".
        for (const CBasicString* item : {&name, &group})
            if (item->FindOneOf("{}") >= 0)
                return CStatus(2, "brackets in user item '%s' cannot be stored", item->CStr());
        if (group.FindOneOf("|") >= 0) return CStatus(2, "'|' in user group item '%s' cannot be stored", group.CStr());
        // "Ref:sales" becomes a reference named "sales"; the group item at the same position is
        // not used. The target is not looked for here, that is left to Resolve.
        if (name.Find("Ref:") >= 0) {
            auto* ref = new (std::nothrow) CT7UserRef(m_pOwner);
            if (ref == nullptr) return CStatus(2, "out of memory in UserSet");
            (void)ref->SetRef(name.Mid(name.Find(":") + 1).CStr(), nullptr);
            // A null result means the set did not take the object, so it still has to be deleted
            // here.
            if (AddMember(ref, m_list.Count(), 1) == nullptr) delete ref;
            continue;
        }
        // "///" stands for a comma inside an item. It can be replaced only now, after the lists
        // have been cut at their commas.
        name.Replace("///", ",");
        group.Replace("///", ",");
        // A name gives two entries, one testing the user name and one the certificate subject.
        // Since one matching member is enough for the set, either way of identifying the user
        // works. Without a name, one entry with the groups remains.
        const int count = name.IsEmpty() ? 1 : 2;
        for (int e = 0; e < count; ++e) {
            auto* entry = new (std::nothrow) CT7UserEntry(m_pOwner);
            if (entry == nullptr) return CStatus(2, "out of memory in UserSet");
            if (e == 0) {
                entry->m_identity.m_user = name;
            } else if (name.Find(",") >= 0) {
                // A name with commas is read as a list of attributes: "CN=ann///O=x" has become
                // "CN=ann,O=x" by now. A name without one is used whole as the CN in the branch
                // below.
                entry->ParseX509Subject(name.CStr());
            } else {
                entry->m_identity.m_x509subject.Add("CN", name);
            }
            // Both entries get the groups, so the group condition holds whichever of the two
            // matches.
            if (!group.IsEmpty()) entry->SplitGroups(group.CStr(), ";");
            if (AddMember(entry, m_list.Count(), 1) == nullptr) delete entry;
        }
    }
}

void CT7UserSet::CollectUserKeys(mp2map& map, const char* setName) {
    (void)setName;
    // A nested set passes its own name on, not the one it was given. Null members are skipped.
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) m_list.GetAt(i)->CollectUserKeys(map, GetName());
}

int CT7UserSet::MatchUsersAt(const CT7UserInfo* const* users, int countingFlag, int64_t usageTime, int depth) {
    // An empty set accepts everybody, whereas an unbound reference accepts nobody. This is decided
    // before the depth check, so it also holds at the depth limit.
    if (m_list.Count() == 0) return 1;
    // Together with the same check in CT7UserRef, this ends the recursion when sets refer to each
    // other in a circle.
    if (depth >= kT7MaxMatchDepth) return 0;
    for (int i = 0; i < m_list.Count(); ++i) {
        CT7UserBase* member = m_list.GetAt(i);
        if (member == nullptr || member->MatchUsersAt(users, countingFlag, usageTime, depth + 1) != 1) continue;
        if (countingFlag != 0) continue;
        t7family::CountUsage(*this, usageTime);
        return 1;
    }
    return 0;
}
