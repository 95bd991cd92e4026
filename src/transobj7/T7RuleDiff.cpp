// The comparison of rules, rule lists and rule sets.

#include "transobj7/T7DiffText.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <cstring>

namespace {

using t7difftext::AppendRecord;
using t7difftext::CollectMap;
using t7difftext::Described;
using t7difftext::DiffMemberList;

// The section label of member i; the content and protocol kinds share "App".
const char* MemberLabel(int i) {
    // The position is the member index, so the order must stay in step with MemberExplicit,
    // MemberRef and MemberTag. There is no range check here; callers must pass an index below
    // kMembers.
    static constexpr const char* kLabels[CT7Rule::kMembers] = {
        "Source", "Destination", "Service", "App", "App", "App", "User", "ContentPolicy", "AgentPolicy",
        "urlCatPolicy", "urlCatCond"};
    return kLabels[i];
}

// Whether the rule prints the reference tag of member i (see the text form).
bool PrintsReference(CT7Rule& rule, int i) {
    // An explicit object takes the place of the reference, so the reference tag is not printed
    // beside it.
    if (rule.MemberExplicit(i) != nullptr) return false;
    CT7RefInterface& ref = rule.MemberRef(i);
    // Source, destination and service count as printed even with an empty reference name. Members
    // 4 and 5 need a bound target, while the others need only a name, bound or not.
    if (i <= 2) return true;
    if (i == 4 || i == 5) return ref.GetTarget() != nullptr;
    return ref.GetRefName()[0] != '\0';
}

// The cast to a reference throws std::bad_cast if the object behind the interface is not a CT7Obj;
// there is no null answer to test for.
CT7Obj& RefObject(CT7RefInterface& reference) { return dynamic_cast<CT7Obj&>(reference); }

// The single references compared by their descriptions.
CT7Obj* SingleRef(CT7Rule& rule, const CBasicString& tag) {
    // The result points into the rule itself, so it is valid only as long as the rule is. Null
    // tells DiffProperty that the tag belongs to none of these members and that it should try the
    // member tags next.
    if (tag == "parp") return &rule.m_parp;
    if (tag == "icmpParam") return &rule.m_icmpParam;
    if (tag == "timeParam") return &rule.m_timeParam;
    if (tag == "devgroup") return &rule.m_devgroup;
    if (tag == "revdevgroup") return &rule.m_revdevgroup;
    if (tag == "filtergroup") return &rule.m_filtergroup;
    return nullptr;
}

// Flattens both maps into pointer lists so that the common object list comparison can work on
// them. The signature is the one DiffMemberList expects of its comparison callback.
template <typename Map>
int DiffSubMaps(CT7DiffSection* section, const Map& first, const Map& second, int kind) {
    CT7ObjPList a;
    CT7ObjPList b;
    CollectMap(first, a);
    CollectMap(second, b);
    return T7DiffObjLists(section, a, b, kind, 0);
}

}  // namespace

// ---- rule ------------------------------------------------------------------

int CT7Rule::DiffAction(CT7DiffSection* section, CT7Rule* other, int kind) {
    // With a null section the method only answers whether there is a difference; with a section it
    // also writes the "Action" child. A null other rule means this rule stands on one side only,
    // and the answer is then kind itself, even if the rule has no action.
    CT7Action* mine = m_pAction;
    if (other == nullptr) {
        if (section != nullptr && mine != nullptr) {
            CT7DiffSection* child = section->GetChild("Action");
            child->m_changed = 1;
            const CBasicString first = Described(mine);
            AppendRecord(child, kind, &first, nullptr);
            (void)mine->Diff(child, nullptr, kind);
        }
        return kind;
    }
    CT7Action* theirs = other->m_pAction;
    if (mine == nullptr && theirs == nullptr) return 0;
    // A rule without an action against one with: that action exists on one side only.
    if (mine == nullptr || theirs == nullptr) {
        // The difference is already certain here, so without a section there is nothing left to
        // work out.
        if (section == nullptr) return 1;
        CT7Action* present = mine != nullptr ? mine : theirs;
        const int side = mine != nullptr ? T7DiffFirstOnly : T7DiffSecondOnly;
        CT7DiffSection* child = section->GetChild("Action");
        child->m_changed = 1;
        const CBasicString text = Described(present);
        AppendRecord(child, side, side == T7DiffFirstOnly ? &text : nullptr,
                     side == T7DiffSecondOnly ? &text : nullptr);
        (void)present->Diff(child, nullptr, side);
        return 1;
    }
    if (mine->GetType() == theirs->GetType()) {
        // A first pass without a section only asks for the answer. Creating the child before it
        // would leave an "Action" entry marked as changed for equal actions.
        if (mine->Diff(nullptr, theirs, kind) == 0) return 0;
        if (section == nullptr) return 1;
        CT7DiffSection* child = section->GetChild("Action");
        child->m_changed = 1;
        const CBasicString first = Described(mine);
        const CBasicString second = Described(theirs);
        AppendRecord(child, kind, &first, &second);
        (void)mine->Diff(child, theirs, kind);
        return 1;
    }
    // Actions of different types have no common properties to pair up, so each is listed whole on
    // its own side below one record that holds both descriptions.
    if (section == nullptr) return 1;
    CT7DiffSection* child = section->GetChild("Action");
    child->m_changed = 1;
    const CBasicString first = Described(mine);
    const CBasicString second = Described(theirs);
    AppendRecord(child, T7DiffChanged, &first, &second);
    (void)mine->Diff(child, nullptr, T7DiffFirstOnly);
    (void)theirs->Diff(child, nullptr, T7DiffSecondOnly);
    return 1;
}

// Compares one member of two rules, whichever of the two forms, explicit object or reference, each
// rule uses. It answers 0 for equal, 1 for different, and kind when there is no other rule.
int CT7Rule::DiffMember(CT7DiffSection* section, CT7Rule* other, int i, int kind) {
    CT7Obj* x = MemberExplicit(i);
    CT7Obj* r = &RefObject(MemberRef(i));
    const char* label = MemberLabel(i);
    if (other == nullptr) {
        if (i == 4 || i == 5) return 0;
        if (section != nullptr) {
            CT7DiffSection* child = section->GetChild(label);
            child->m_changed = 1;
            // The explicit object is described when there is one, else the reference, so the
            // record has a text for either form.
            const CBasicString first = Described(x != nullptr ? x : r);
            AppendRecord(child, kind, &first, nullptr);
            // Only source and destination, members 0 and 1, list their contents in a one-sided
            // report; the others are reported by description alone.
            if (x != nullptr && i <= 1) (void)x->Diff(child, nullptr, kind);
        }
        return kind;
    }
    CT7Obj* x2 = other->MemberExplicit(i);
    CT7Obj* r2 = &RefObject(other->MemberRef(i));
    if (x != nullptr && x2 != nullptr) {
        // Asked without a section first, so that equal members leave no child behind.
        if (x->Diff(nullptr, x2, kind) == 0) return 0;
        if (section == nullptr) return 1;
        CT7DiffSection* child = section->GetChild(label);
        child->m_changed = 1;
        const CBasicString first = Described(x);
        const CBasicString second = Described(x2);
        AppendRecord(child, kind, &first, &second);
        (void)x->Diff(child, x2, kind);
        return 1;
    }
    // Two references are equal when their names are, compared with case; what they are bound to is
    // not looked at.
    if (x == nullptr && x2 == nullptr &&
        std::strcmp(MemberRef(i).GetRefName(), other->MemberRef(i).GetRefName()) == 0)
        return 0;
    // What remains is two different names, or an explicit object against a reference. The mixed
    // case counts as a difference even if both would select the same things.
    if (section == nullptr) return 1;
    CT7DiffSection* child = section->GetChild(label);
    child->m_changed = 1;
    const CBasicString first = Described(x != nullptr ? x : r);
    const CBasicString second = Described(x2 != nullptr ? x2 : r2);
    AppendRecord(child, kind, &first, &second);
    // An explicit set against a reference lists the set's values against the reference's.
    if (x != nullptr) (void)x->Diff(child, r2, kind);
    return 1;
}

// Routes a property tag to its comparison: the action, a single reference, a member, or else the
// base class. A missing other rule is passed on as null, which the helpers read as a one-sided
// report.
int CT7Rule::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                          CBasicString* theirs, int kind) {
    CT7Rule* otherRule = other != nullptr ? other->AsRule() : nullptr;
    if (tag == "action") return DiffAction(section, otherRule, kind);

    if (CT7Obj* single = SingleRef(*this, tag)) {
        *mine = Described(single);
        // Without another rule, theirs keeps what the caller put there.
        if (otherRule != nullptr) *theirs = Described(SingleRef(*otherRule, tag));
        return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
    }

    for (int i = 0; i < kMembers; ++i) {
        const bool referenceTag = tag == MemberTag(i);
        CBasicString explicitTag(MemberTag(i));
        explicitTag += "Explicit";
        if (!referenceTag && !(tag == explicitTag)) continue;
        // The two tags of a kind are one comparison: the tag that only the
        // other rule prints is skipped when this rule prints its sibling.
        const bool printsExplicit = MemberExplicit(i) != nullptr;
        // For example, this rule has an explicit source and the other a reference. The reference
        // tag answers 0 here, the explicit tag goes on to DiffMember, and the difference is
        // reported once instead of twice.
        if (referenceTag ? printsExplicit : PrintsReference(*this, i)) return 0;
        return DiffMember(section, otherRule, i, kind);
    }
    return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
}

// ---- rule list and rule set --------------------------------------------------

int CT7RuleList::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                              CBasicString* theirs, int kind) {
    (void)mine;
    (void)theirs;
    if (!(tag == "rules")) return 0;
    CT7RuleList* otherList = other != nullptr ? other->AsRuleList() : nullptr;
    // An empty array stands in for a missing other list, so the comparison runs the same way and
    // finds the rules on this side only.
    const CT7RuleArray none;
    return DiffMemberList(section, "Rules", T7DiffRuleArray, m_rules.list,
                          otherList != nullptr ? otherList->m_rules.list : none, kind);
}

int CT7RuleSet::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                             CBasicString* theirs, int kind) {
    // This answers 0 for tags other than "rules", so the early returns below lose no result.
    const int listAnswer = CT7RuleList::DiffProperty(section, other, tag, mine, theirs, kind);
    CT7RuleSet* o = other != nullptr ? other->AsRuleSet() : nullptr;
    // The lists held by the set are compared only against another rule set; without one, their
    // tags go on to CT7ObjectSet.
    if (o != nullptr) {
        if (tag == "sublists")
            return DiffMemberList(section, "Sub Rule Lists", DiffSubMaps<CT7RuleListMap>, m_subLists, o->m_subLists,
                                  kind);
        if (tag == "subsets")
            return DiffMemberList(section, "Subsets", DiffSubMaps<CT7RuleSetMap>, m_subSets, o->m_subSets, kind);
        if (tag == "connobj")
            return DiffMemberList(section, "Connection Objects", T7DiffConnList, m_conn.list, o->m_conn.list, kind);
        if (tag == "devgroupobj")
            return DiffMemberList(section, "Device Group Objects", T7DiffDevGroupList, m_devGroup.list,
                                  o->m_devGroup.list, kind);
        if (tag == "icmpparamobj")
            return DiffMemberList(section, "ICMP  Param Objects", T7DiffICMPParamList, m_icmpParam.list,
                                  o->m_icmpParam.list, kind);
        if (tag == "timeparamobj")
            return DiffMemberList(section, "Time  Param Objects", T7DiffTimeParamList, m_timeParam.list,
                                  o->m_timeParam.list, kind);
        if (tag == "parpobj")
            return DiffMemberList(section, "Proxy ARP Objects", T7DiffPARPList, m_parp.list, o->m_parp.list, kind);
        if (tag == "testobj")
            return DiffMemberList(section, "Test Objects", T7DiffTestObjList, m_testObjs, o->m_testObjs, kind);
    }
    // These two tags skip CT7ObjectSet and go straight to the CT7Obj comparison.
    if (tag == "featureLevel" || tag == "comment")
        return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
    const int objectAnswer = CT7ObjectSet::DiffProperty(section, other, tag, mine, theirs, kind);
    // The answer is reduced to 0 or 1, so a kind value returned from below is not passed on as
    // such.
    return objectAnswer != 0 || listAnswer != 0 ? 1 : 0;
}
