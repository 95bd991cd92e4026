// Rules: setters by name, resolution, copy, the Map rule's destination and
// the rule's text form.

#include "transobj7/T7TagText.h"
#include "transobj7/T7RuleText.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>

using namespace t7text;

namespace {

// Builds the tag of an embedded object from the selector's tag: "src" and "Explicit" give
// "srcExplicit". PrintMember and ParseMember both use it, which keeps the two sides in step.
CBasicString Suffixed(const char* name, const char* suffix) {
    CBasicString text(name);
    text += suffix;
    return text;
}

// Crosses from the reference interface to the object that implements it. The cast to a reference
// type throws std::bad_cast if the object is not a CT7Obj; it cannot yield null.
CT7Obj& RefObject(CT7RefInterface& reference) { return dynamic_cast<CT7Obj&>(reference); }

// When an integer tag is written.
enum class Written { kAlways, kNonZero, kPositive, kNonNegative, kNotDefault };

// One row drives Print, Parse and CopyTo alike. `absent` is what Parse stores when the tag is
// missing, and `when` tells Print whether to write it. The two have to agree: a value that Print
// leaves out comes back as `absent`, so a row with kNonZero needs 0 there or the value changes on
// a save and reload.
struct IntField {
    const char* tag;
    int32_t CT7Rule::*member;
    int32_t absent;
    Written when;
};

// The integer tags after "timeAllow"/"timeFrom"/"timeTo", in the order they are written.
constexpr IntField kLateInts[] = {
    {"icmpPolicy", &CT7Rule::m_icmpPolicy, 0, Written::kNonZero},
    {"icmpRevPolicy", &CT7Rule::m_icmpRevPolicy, 0, Written::kNonZero},
    {"versionType", &CT7Rule::m_versionType, 0, Written::kNonZero},
    {"dynamic", &CT7Rule::m_dynamic, 0, Written::kAlways},
    {"usesocket", &CT7Rule::m_usesocket, 0, Written::kAlways},
    {"transparentRedirect", &CT7Rule::m_transparentRedirect, 0, Written::kNonZero},
    {"showBlockPage", &CT7Rule::m_showBlockPage, 0, Written::kNonZero},
    {"protipPolicy", &CT7Rule::m_protipPolicy, 0, Written::kAlways},
    {"tosValue", &CT7Rule::m_tosValue, 0, Written::kNonZero},
    {"clearDF", &CT7Rule::m_clearDF, 0, Written::kAlways},
    {"noSync", &CT7Rule::m_noSync, 0, Written::kAlways},
    {"noACache", &CT7Rule::m_noACache, 0, Written::kAlways},
    {"noLog", &CT7Rule::m_noLog, 0, Written::kAlways},
    {"noStat", &CT7Rule::m_noStat, 0, Written::kAlways},
    {"logState", &CT7Rule::m_logState, 0, Written::kAlways},
    {"lastackTimeout", &CT7Rule::m_lastackTimeout, 10, Written::kAlways},
    {"acceptTimeout", &CT7Rule::m_acceptTimeout, 10, Written::kAlways},
    {"retransTimeout", &CT7Rule::m_retransTimeout, 300, Written::kAlways},
    {"durationTimeout", &CT7Rule::m_durationTimeout, 0, Written::kAlways},
    {"halfsideTimeout", &CT7Rule::m_halfsideTimeout, 30, Written::kAlways},
    {"noNagle", &CT7Rule::m_noNagle, 0, Written::kAlways},
    {"p2ppolicy", &CT7Rule::m_p2ppolicy, -1, Written::kNonNegative},
    {"p2poverride", &CT7Rule::m_p2poverride, 0, Written::kPositive},
    {nullptr, nullptr, 0, Written::kAlways},  // "p2pbits"
    {"forceBridgeRouting", &CT7Rule::m_forceBridgeRouting, 0, Written::kNonZero},
    {"msstcp", &CT7Rule::m_msstcp, 0, Written::kPositive},
    {"rawtcp", &CT7Rule::m_rawtcp, 0, Written::kPositive},
    {"keepSession", &CT7Rule::m_keepSession, 0, Written::kNonZero},
    {"httpInline", &CT7Rule::m_httpInline, 0, Written::kNonZero},
    {"ownLog", &CT7Rule::m_ownLog, 0, Written::kAlways},
    {"logPolicy", &CT7Rule::m_logPolicy, 0, Written::kAlways},
    {"ridType", &CT7Rule::m_ridType, 0, Written::kAlways},
    {"rid", &CT7Rule::m_rid, -1, Written::kAlways},
    {"resolveSrv", &CT7Rule::m_resolveSrv, 0, Written::kAlways},
    {"priority", &CT7Rule::m_priority, 0, Written::kAlways},
    {"priorityRev", &CT7Rule::m_priorityRev, -2, Written::kNotDefault},
    {"ignoreGlobalMaxInst", &CT7Rule::m_ignoreGlobalMaxInst, 0, Written::kAlways},
    {"maxInst", &CT7Rule::m_maxInst, 0, Written::kAlways},
    {"maxInstSrc", &CT7Rule::m_maxInstSrc, 0, Written::kAlways},
    {"acceptPolicy", &CT7Rule::m_acceptPolicy, 0, Written::kAlways},
    {"reversePolicy", &CT7Rule::m_reversePolicy, 0, Written::kAlways},
    {"matchIF", &CT7Rule::m_matchIF, 0, Written::kAlways},
    {"ipsPolicy", &CT7Rule::m_ipsPolicy, 0, Written::kPositive},
    {"detectPolicy", &CT7Rule::m_detectPolicy, -1, Written::kNonNegative},
    {"vpnroute", &CT7Rule::m_vpnroute, -1, Written::kNotDefault},
    {"appPolicyBits", &CT7Rule::m_appPolicyBits, 2, Written::kNotDefault},
};

// The block flags and "deactivated", written right after the quality policy.
constexpr IntField kBlockInts[] = {
    {"devBlock", &CT7Rule::m_devBlock, 1, Written::kAlways},
    {"srcBlock", &CT7Rule::m_srcBlock, 0, Written::kAlways},
    {"dstBlock", &CT7Rule::m_dstBlock, 0, Written::kAlways},
    {"srvBlock", &CT7Rule::m_srvBlock, 0, Written::kAlways},
    {"appBlock", &CT7Rule::m_appBlock, 0, Written::kNonZero},
    {"userBlock", &CT7Rule::m_userBlock, 0, Written::kAlways},
    {"macBlock", &CT7Rule::m_macBlock, 0, Written::kAlways},
    {"deactivated", &CT7Rule::m_deactivated, 0, Written::kAlways},
};

// kNotDefault compares with the row's own `absent` value: priorityRev is left out at -2, while 0
// is written.
bool IsWritten(const IntField& field, int32_t value) {
    switch (field.when) {
    case Written::kAlways: return true;
    case Written::kNonZero: return value != 0;
    case Written::kPositive: return value > 0;
    case Written::kNonNegative: return value >= 0;
    case Written::kNotDefault: return value != field.absent;
    }
    // Reached only for a value outside the enumerators; the tag is then written rather than lost.
    return true;
}

// The firewall writes "no VPN route" as 0FFFFFFF.
constexpr int32_t kNoVpnRouteWord = 0x0FFFFFFF;

// Day d, hour h allowed is the minute span from 60 x (24 x d + h) to the end
// of that hour; runs of allowed hours are joined.
void WeekHoursToSpans(const int32_t days[7], CT7WeekTimeSpanList& spans) {
    spans.RemoveAll();
    int start = -1;
    // The loop goes one hour past the week so that a run lasting to the end is closed. At hour 168
    // the first test fails before days[7] could be read.
    for (int hour = 0; hour <= 7 * 24; ++hour) {
        // Bits 8 and 9 in days[0] open a run at hour 8 and close it at hour 10, giving the span
        // 480 to 600. The day boundary does not break a run: hour 23 of day 0 and hour 0 of day 1
        // give 1380 to 1500. A run is not joined from the end of the week to its start.
        const bool allowed = hour < 7 * 24 && ((static_cast<uint32_t>(days[hour / 24]) >> (hour % 24)) & 1u) != 0;
        if (allowed && start < 0) start = hour;
        if (!allowed && start >= 0) {
            spans.Add(CT7WeekTimeSpan{start * 60, hour * 60});
            start = -1;
        }
    }
}

}  // namespace

// ---- members and setters ---------------------------------------------------

const char* CT7Rule::MemberTag(int i) {
    // The position in this table is the selector's index everywhere: in MemberRef and
    // MemberExplicit, in the type check of ParseMember and in the split at 9 in Print and Parse.
    // The index is not checked, so it must lie between 0 and kMembers - 1.
    static constexpr const char* kTags[kMembers] = {"src",  "dst",           "srv",         "app",
                                                    "content", "proto",      "user",        "contentPolicy",
                                                    "agentPolicy", "urlcatpolicy", "urlcatcond"};
    return kTags[i];
}

CStatus CT7Rule::SetMemberByName(int i, const char* name) {
    (void)SetMemberRef(i, nullptr);
    // The selector has been reset by now, so a null or empty name simply leaves it cleared.
    if (name == nullptr || *name == '\0') return CStatus(0);
    // An unknown name stays in the unbound reference for a later Resolve.
    return MemberRef(i).SetRef(name, nullptr);
}

CStatus CT7Rule::SetSingleByName(CT7RefInterface& ref, const char* name) {
    if (name == nullptr || *name == '\0') return ref.SetTarget(nullptr);
    CStatus status = ref.SetRef(name, nullptr);
    // A name that cannot be bound leaves the reference unbound, and the caller still gets the
    // error.
    if (!status.IsOk()) (void)ref.SetTarget(nullptr);
    return status;
}

// Unlike SetSingleByName, this does not clear the reference after a failed SetRef. CopyTo relies
// on the stored name, not on a bound target, to carry the filter group over.
CStatus CT7Rule::SetFilterGroupByName(const char* name) {
    if (name == nullptr || *name == '\0') return m_filtergroup.SetTarget(nullptr);
    return m_filtergroup.SetRef(name, nullptr);
}

// ---- resolution and release ------------------------------------------------

CStatus CT7Rule::Resolve() {
    // Each selector through its own family: a set resolves its members, a
    // reference binds its stored name (or asks the external resolver).
    const auto either = [](CT7Obj* object, auto resolveSet, auto& reference) {
        // An embedded object takes precedence over the reference. Both results are dropped, so one
        // selector that cannot be resolved does not keep the others from being tried.
        if (object != nullptr)
            (void)resolveSet(object);
        else
            (void)reference.Resolve();
    };
    // The network selectors are cast without a check; ParseMember accepts only network sets for
    // these two.
    either(m_pSrcExplicit, [](CT7Obj* o) { return static_cast<CT7NetBase*>(o)->Resolve(); }, m_src);
    either(m_pDstExplicit, [](CT7Obj* o) { return static_cast<CT7NetBase*>(o)->Resolve(); }, m_dst);
    either(m_pSrvExplicit, [](CT7Obj* o) { return o->AsServiceSet()->Resolve(); }, m_srv);
    either(m_pAppExplicit, [](CT7Obj* o) { return o->AsAppSet()->Resolve(); }, m_app);
    either(m_pContentExplicit, [](CT7Obj* o) { return o->AsAppSet()->Resolve(); }, m_content);
    either(m_pProtoExplicit, [](CT7Obj* o) { return o->AsAppSet()->Resolve(); }, m_proto);
    either(m_pUserExplicit, [](CT7Obj* o) { return o->AsUserSet()->Resolve(); }, m_user);
    either(m_pContentPolicyExplicit, [](CT7Obj* o) { return o->AsContentPolicy()->Resolve(); }, m_contentPolicy);
    either(m_pAgentPolicyExplicit, [](CT7Obj* o) { return o->AsAgentPolicy()->Resolve(); }, m_agentPolicy);
    either(m_pUrlCatPolicyExplicit, [](CT7Obj* o) { return o->AsUrlCatPolicy()->Resolve(); }, m_urlcatpolicy);
    either(m_pUrlCatCondExplicit, [](CT7Obj* o) { return o->AsUrlCatCond()->Resolve(); }, m_urlcatcond);
    // The action resolves its own connection, and a rule without an action is allowed here.
    if (m_pAction != nullptr) (void)m_pAction->ResolveConn();
    (void)m_filtergroup.Resolve();
    // Success is reported in every case; a caller cannot learn from the status that a name stayed
    // unbound.
    return CStatus(0);
}

CStatus CT7Rule::ResolveRefs() {
    for (int i = 0; i < kMembers; ++i) {
        // Each selector contributes one object: the embedded one if there is one, otherwise the
        // reference itself. In contrast to Resolve, the first error ends the walk and is returned,
        // leaving later selectors, the action and the remaining references untouched.
        CT7Obj* object = MemberExplicit(i) != nullptr ? MemberExplicit(i) : &RefObject(MemberRef(i));
        CStatus status = object->ResolveRefs();
        if (!status.IsOk()) return status;
    }
    if (m_pAction != nullptr) {
        CStatus status = m_pAction->ResolveRefs();
        if (!status.IsOk()) return status;
    }
    CStatus status = m_filtergroup.ResolveRefs();
    if (!status.IsOk()) return status;
    return m_timeParam.ResolveRefs();
}

// Selectors that are mere references are skipped here; only embedded objects are told of the
// change, along with the action and the filter group reference.
void CT7Rule::ChangeFeatureLevel(int oldLevel, int newLevel) {
    for (int i = 0; i < kMembers; ++i)
        if (MemberExplicit(i) != nullptr) MemberExplicit(i)->ChangeFeatureLevel(oldLevel, newLevel);
    if (m_pAction != nullptr) m_pAction->ChangeFeatureLevel(oldLevel, newLevel);
    m_filtergroup.ChangeFeatureLevel(oldLevel, newLevel);
}

// ---- queries ---------------------------------------------------------------

int CT7Rule::KeepsSourceAddress() const {
    // Without an action the answer is 0. The listed action types answer 0 without being asked; for
    // every other type the source is kept exactly when the action does not translate it.
    if (m_pAction == nullptr) return 0;
    switch (m_pAction->GetType()) {
    case T7ActionBlock:
    case T7ActionCascade:
    case T7ActionCascadeBack:
    case T7ActionLocalRedirect:
    case T7ActionGroup:
    case T7ActionExecute: return 0;
    default: return m_pAction->TranslatesSource() == 0 ? 1 : 0;
    }
}

// A bound time object overrides the rule's own times, here and in the two methods below. A null or
// foreign target makes the cast yield null, and the rule's own values are used. `out` must have
// room for eight integers: the restriction flag and seven day masks.
void CT7Rule::GetTimeAllow(int32_t out[8]) const {
    const auto* time = dynamic_cast<const CT7TimeParam*>(m_timeParam.GetTarget());
    std::memcpy(out, time != nullptr ? time->m_timeAllow : m_timeAllow, 8 * sizeof(int32_t));
}

int64_t CT7Rule::GetTimeFrom() const {
    const auto* time = dynamic_cast<const CT7TimeParam*>(m_timeParam.GetTarget());
    return time != nullptr ? time->m_timeFrom : m_timeFrom;
}

int64_t CT7Rule::GetTimeTo() const {
    const auto* time = dynamic_cast<const CT7TimeParam*>(m_timeParam.GetTarget());
    return time != nullptr ? time->m_timeTo : m_timeTo;
}

// ---- Map destination and copy ------------------------------------------------

void CT7Rule::AfterParse() {
    // Only a Map action has its destination derived from the action. For all other types the
    // parsed or copied destination stands. The action therefore has to be in place before this
    // runs.
    if (m_pAction == nullptr || m_pAction->GetType() != T7ActionMap) return;
    auto* map = static_cast<CT7ActionMap*>(m_pAction);
    // With a mapped connection the rule refers to that connection's m_bwd member and replaces any
    // destination it had before.
    if (auto* conn = dynamic_cast<CT7ConnMap*>(map->m_conn.GetTarget())) {
        (void)SetDstRef(&conn->m_bwd);
        return;
    }
    // Without a mapped connection the destination is the external address.
    CT7NetSet destination(m_pOwner);
    // If the external address cannot be added, the rule keeps the destination it already has.
    if (destination.AddMember(&map->m_externalIP, 1 << 30, 0) == nullptr) return;
    SetDst(&destination, 0);
}

void CT7Rule::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    auto* copy = dynamic_cast<CT7Rule*>(target);
    // The self check matters because the steps below clear members of the target before filling
    // them.
    if (copy == nullptr || copy == this) return;
    // MemberExplicit and MemberRef are used through a non-const pointer; the source rule is only
    // read.
    auto* self = const_cast<CT7Rule*>(this);
    for (int i = 0; i < kMembers; ++i) {
        // Embedded objects go through SetMemberExplicit, while references are carried over by
        // name. SetMemberByName keeps a name that is not defined yet, so a pending selector stays
        // pending in the copy.
        if (self->MemberExplicit(i) != nullptr)
            copy->SetMemberExplicit(i, self->MemberExplicit(i), 0);
        else
            (void)copy->SetMemberByName(i, self->MemberRef(i).GetRefName());
    }
    // These references are copied only if bound, by the name of their target. A name still waiting
    // to be bound is not carried over; the copy's reference is cleared instead.
    const auto single = [](const CT7RefInterface& from, CT7RefInterface& to) {
        if (from.GetTarget() != nullptr)
            (void)to.SetRef(from.GetTarget()->GetName(), nullptr);
        else
            (void)to.SetTarget(nullptr);
    };
    single(m_parp, copy->m_parp);
    single(m_devgroup, copy->m_devgroup);
    single(m_revdevgroup, copy->m_revdevgroup);
    single(m_icmpParam, copy->m_icmpParam);
    single(m_timeParam, copy->m_timeParam);
    (void)copy->SetFilterGroupByName(m_filtergroup.GetRefName());

    std::memcpy(copy->m_qpolicy, m_qpolicy, sizeof m_qpolicy);
    // The two tables cover all plain integers, so a new integer member listed there is copied,
    // printed and parsed without further code. Members outside the tables need their own line
    // here.
    for (const IntField& field : kBlockInts) copy->*field.member = this->*field.member;
    // The row without a member stands for "p2pbits", an array that is copied separately below;
    // following its null member pointer would be undefined.
    for (const IntField& field : kLateInts)
        if (field.member != nullptr) copy->*field.member = this->*field.member;
    std::memcpy(copy->m_p2pbits, m_p2pbits, sizeof m_p2pbits);
    copy->m_aclService = m_aclService;
    copy->m_weekSpans.RemoveAll();
    for (int i = 0; i < m_weekSpans.Count(); ++i) copy->m_weekSpans.Add(m_weekSpans.GetAt(i));
    std::memcpy(copy->m_timeAllow, m_timeAllow, sizeof m_timeAllow);
    copy->m_timeRestriction = m_timeRestriction;
    copy->m_timeFrom = m_timeFrom;
    copy->m_timeTo = m_timeTo;

    // The action comes after the selectors because AfterParse then works out a Map rule's
    // destination anew from the copy's own action, replacing the one copied above.
    copy->SetAction(m_pAction, 0);
    copy->AfterParse();
    // The table loop has already copied this value. Setting it again last makes the source's value
    // win over whatever the setters, SetAction and AfterParse leave in it.
    copy->m_versionType = m_versionType;
}

// ---- text form ---------------------------------------------------------------

void CT7Rule::PrintMember(CBasicString& out, int indent, int i) const {
    // An embedded object is written under the "Explicit" tag, and the reference is then not
    // written at all. ParseMember looks for the plain tag first, so both must not appear together.
    CT7Obj* object = const_cast<CT7Rule*>(this)->MemberExplicit(i);
    if (object != nullptr) {
        const CBasicString tag = Suffixed(MemberTag(i), "Explicit");
        PrintObjectTag(out, indent, tag.CStr(), object);
        return;
    }
    CT7RefInterface& ref = const_cast<CT7Rule*>(this)->MemberRef(i);
    // Selectors 0 to 2 are always written because ParseMember rejects a rule without them.
    // Selectors 4 and 5 need a bound target, and the others need just a name, so a name that is
    // still unbound survives a save there.
    bool written = true;
    if (i == 4 || i == 5)
        written = ref.GetTarget() != nullptr;
    else if (i >= 3)
        written = ref.GetRefName()[0] != '\0';
    if (written) PrintObjectTag(out, indent, MemberTag(i), &RefObject(ref));
}

void CT7Rule::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    // The first nine selectors come before the action; the last two follow after all the integers.
    // Parse handles them in the same two groups.
    for (int i = 0; i < 9; ++i) PrintMember(out, n, i);
    PrintObjectTag(out, n, "action", m_pAction);
    PrintObjectTag(out, n, "parp", &m_parp);
    PrintObjectTag(out, n, "filtergroup", &m_filtergroup);
    PrintObjectTag(out, n, "devgroup", &m_devgroup);
    const auto* owner = m_pOwner;
    // The two parameter references are written only if the owning rule set has feature level 1 or
    // higher and they are bound. A rule without an owner leaves them out.
    const bool levelled = owner != nullptr && owner->m_featureLevel >= 1;
    if (levelled && m_icmpParam.GetTarget() != nullptr) PrintObjectTag(out, n, "icmpParam", &m_icmpParam);
    if (levelled && m_timeParam.GetTarget() != nullptr) PrintObjectTag(out, n, "timeParam", &m_timeParam);
    PrintObjectTag(out, n, "revdevgroup", &m_revdevgroup);
    PrintTag(out, n, "aclService", m_aclService.CStr());
    // 3 is what Parse assumes for a missing "qpolicy0"; the other three default to 0 and are left
    // out at that value.
    if (m_qpolicy[0] != 3) PrintTag(out, n, "qpolicy0", m_qpolicy[0]);
    for (int q = 1; q < 4; ++q) {
        if (m_qpolicy[q] == 0) continue;
        char tag[16];
        std::snprintf(tag, sizeof tag, "qpolicy%d", q);
        PrintTag(out, n, tag, m_qpolicy[q]);
    }
    for (const IntField& field : kBlockInts)
        if (IsWritten(field, this->*field.member)) PrintTag(out, n, field.tag, this->*field.member);
    // Eight integers of at most 11 characters, seven commas and the end mark need 96 bytes, so the
    // buffer holds any values. The "p2pbits" text below reuses it.
    char text[128];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", m_timeAllow[0], m_timeAllow[1], m_timeAllow[2],
                  m_timeAllow[3], m_timeAllow[4], m_timeAllow[5], m_timeAllow[6], m_timeAllow[7]);
    PrintTag(out, n, "timeAllow", text);
    // Full 64-bit values: times after 2038 must survive a save.
    if (m_timeFrom > 0 && m_timeTo > 0) {
        // The two times are written as a pair. If either is zero or negative, neither tag appears.
        PrintTag(out, n, "timeFrom", static_cast<long long>(m_timeFrom));
        PrintTag(out, n, "timeTo", static_cast<long long>(m_timeTo));
    }
    for (const IntField& field : kLateInts) {
        // This row has no member pointer, so it must be handled and left before the general line
        // below. It sits in the table only to fix where "p2pbits" appears among the integers.
        if (field.tag == nullptr) {
            if (!HasP2PBits()) continue;
            std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d", m_p2pbits[0], m_p2pbits[1], m_p2pbits[2],
                          m_p2pbits[3], m_p2pbits[4], m_p2pbits[5], m_p2pbits[6], m_p2pbits[7]);
            PrintTag(out, n, "p2pbits", text);
            continue;
        }
        if (IsWritten(field, this->*field.member)) PrintTag(out, n, field.tag, this->*field.member);
    }
    PrintMember(out, n, 9);
    PrintMember(out, n, 10);
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7Rule::ParseMember(const mp2map& tags, int i) {
    (void)SetMemberRef(i, nullptr);
    const char* tag = MemberTag(i);
    // The plain reference tag wins; an "Explicit" tag next to it is not looked at.
    if (const CBasicString* value = FindTag(tags, tag)) return ReadInto(*value, &RefObject(MemberRef(i)));
    const CBasicString explicitTag = Suffixed(tag, "Explicit");
    const CBasicString* value = FindTag(tags, explicitTag.CStr());
    if (value == nullptr) {
        // Source, destination and service are required in one form or the other. Every other
        // selector may be missing and then stays cleared.
        if (i <= 2) return CStatus(2, "key '%s' or '%s' not found in Rule", tag, explicitTag.CStr());
        return CStatus(0);
    }
    CT7Obj* object = nullptr;
    CStatus status = ReadNew(*value, object, m_pOwner);
    if (!status.IsOk()) return status;
    bool accepted = false;
    // The text itself names the type of the new object, so any class the factory knows could
    // arrive here. Each index accepts only its own family, and the order of the cases has to
    // follow MemberTag.
    switch (i) {
    case 0:
    case 1: accepted = object->AsNetSet() != nullptr; break;
    case 2: accepted = object->AsServiceSet() != nullptr; break;
    case 3: accepted = object->AsAppSet() != nullptr; break;
    case 4: accepted = object->AsContentSet() != nullptr; break;
    case 5: accepted = object->AsProtoSet() != nullptr; break;
    case 6: accepted = object->AsUserSet() != nullptr; break;
    case 7: accepted = object->AsContentPolicy() != nullptr; break;
    case 8: accepted = object->AsAgentPolicy() != nullptr; break;
    case 9: accepted = object->AsUrlCatPolicy() != nullptr; break;
    default: accepted = object->AsUrlCatCond() != nullptr; break;
    }
    if (!accepted) {
        // "contenPolicy": the firewall's own spelling of this message.
        static constexpr const char* kNames[kMembers] = {"src",          "dst",          "srv",        "app",
                                                         "content",      "proto",        "user",       "contenPolicy",
                                                         "agentPolicy",  "urlcatpolicy", "urlcatcond"};
        // The message takes the object's type name, so it is built before the object is deleted.
        // The object is not yet attached to the rule, so nothing else would free it.
        CStatus wrong(2, "explicit %s has invalid type '%s'", kNames[i], object->GetTypeName());
        delete object;
        return wrong;
    }
    // From here the object belongs to the rule. Parent and owner are set by hand because it is
    // stored directly in its slot and not through SetMemberExplicit.
    object->m_pParent = this;
    object->m_pOwner = m_pOwner;
    MemberExplicit(i) = object;
    return CStatus(0);
}

// Fills the rule step by step and returns at the first error, so a failed parse leaves the earlier
// members already changed. Selectors and action come first, then single references, integers and
// times, and at last the step that depends on several of them.
CStatus CT7Rule::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    for (int i = 0; i < 9; ++i) {
        status = ParseMember(tags, i);
        if (!status.IsOk()) return status;
    }

    // The old action is dropped before the tag is looked up, so a rule whose "action" is missing
    // or unreadable ends up without one.
    SetAction(nullptr, 0);
    const CBasicString* value = FindTag(tags, "action");
    if (value == nullptr) return CStatus(2, "key 'action' not found in Rule");
    CT7Obj* object = nullptr;
    status = ReadNew(*value, object, m_pOwner);
    if (!status.IsOk()) {
        // Adds the context to the reader's own error instead of replacing it.
        status.Append(CStatus(2, "Cannot create rule action"));
        return status;
    }
    CT7Action* action = object->AsAction();
    if (action == nullptr) {
        // As with the selectors, the message needs the object's type name, so deletion comes after
        // it.
        CStatus wrong(2, "action has invalid type '%s'", object->GetTypeName());
        delete object;
        return wrong;
    }
    action->m_pParent = this;
    action->m_pOwner = m_pOwner;
    m_pAction = action;

    // `matching` is set for the two device group references only; it names the setter that
    // supplies their default.
    const struct {
        const char* tag;
        CT7RefInterface* ref;
        CStatus (CT7Rule::*matching)(const char*);
    } singles[] = {
        {"parp", &m_parp, nullptr},
        {"filtergroup", &m_filtergroup, nullptr},
        {"devgroup", &m_devgroup, &CT7Rule::SetDevGroupByName},
        {"icmpParam", &m_icmpParam, nullptr},
        {"timeParam", &m_timeParam, nullptr},
        {"revdevgroup", &m_revdevgroup, &CT7Rule::SetRevDevGroupByName},
    };
    for (const auto& single : singles) {
        (void)single.ref->SetTarget(nullptr);
        if ((value = FindTag(tags, single.tag)) != nullptr) {
            status = ReadInto(*value, &RefObject(*single.ref));
            if (!status.IsOk()) return status;
        }
        // A device group that is still unbound, whether its tag was absent or its name found no
        // target, falls back to the group called "Matching". The check follows the read so that a
        // bound group is kept. A failure of the fallback is ignored.
        if (single.matching != nullptr && single.ref->GetTarget() == nullptr)
            (void)(this->*single.matching)("Matching");
    }

    // The values are stored in single bytes, so only the low eight bits count: 259 is stored as 3.
    m_qpolicy[0] = static_cast<uint8_t>(IntTag(tags, "qpolicy0", 3));
    m_qpolicy[1] = static_cast<uint8_t>(IntTag(tags, "qpolicy1", 0));
    m_qpolicy[2] = static_cast<uint8_t>(IntTag(tags, "qpolicy2", 0));
    m_qpolicy[3] = static_cast<uint8_t>(IntTag(tags, "qpolicy3", 0));
    value = FindTag(tags, "aclService");
    m_aclService = value != nullptr ? value->CStr() : "";
    // A missing tag sets the row's `absent` value, so nothing from an earlier parse remains in
    // these members.
    for (const IntField& field : kBlockInts) this->*field.member = IntTag(tags, field.tag, field.absent);
    for (const IntField& field : kLateInts) {
        if (field.tag != nullptr) {
            this->*field.member = IntTag(tags, field.tag, field.absent);
            continue;
        }
        // Zeroing first gives defined values when the tag is missing or short. sscanf stops at the
        // first part it cannot read: "1,2" sets two entries and leaves six at 0.
        std::memset(m_p2pbits, 0, sizeof m_p2pbits);
        if ((value = FindTag(tags, "p2pbits")) != nullptr)
            (void)std::sscanf(value->CStr(), "%d,%d,%d,%d,%d,%d,%d,%d", &m_p2pbits[0], &m_p2pbits[1], &m_p2pbits[2],
                              &m_p2pbits[3], &m_p2pbits[4], &m_p2pbits[5], &m_p2pbits[6], &m_p2pbits[7]);
    }
    // Turned into -1, the value Parse uses for a missing "vpnroute", so Print leaves the tag out
    // on the next save.
    if (m_vpnroute == kNoVpnRouteWord) m_vpnroute = -1;

    std::memset(m_timeAllow, 0, sizeof m_timeAllow);
    m_weekSpans.RemoveAll();
    m_timeRestriction = 0;
    if ((value = FindTag(tags, "timeAllow")) != nullptr) {
        (void)std::sscanf(value->CStr(), "%d,%d,%d,%d,%d,%d,%d,%d", &m_timeAllow[0], &m_timeAllow[1], &m_timeAllow[2],
                          &m_timeAllow[3], &m_timeAllow[4], &m_timeAllow[5], &m_timeAllow[6], &m_timeAllow[7]);
        // The first number is the switch and the next seven are the day masks. "1,768,0,0,0,0,0,0"
        // allows hours 8 and 9 of the first day and yields one span from 480 to 600. With 0 in
        // front the masks are still stored and printed, but no spans are built.
        m_timeRestriction = m_timeAllow[0];
        if (m_timeRestriction != 0) WeekHoursToSpans(m_timeAllow + 1, m_weekSpans);
    }
    m_timeTo = Int64Tag(tags, "timeTo");
    m_timeFrom = Int64Tag(tags, "timeFrom");

    for (int i = 9; i < kMembers; ++i) {
        status = ParseMember(tags, i);
        if (!status.IsOk()) return status;
    }
    // Has to come last: for a Map action it replaces the destination read at the start, and it
    // needs the action to be attached.
    AfterParse();
    return CStatus(0);
}
