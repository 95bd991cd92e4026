// The text form of the three containers (rule lists, object sets, rule
// sets) and their copies.

#include "transobj7/LeadingInt.h"
#include "transobj7/T7TagText.h"
#include "transobj7/ruleobj7.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

using t7tagtext::FindTag;
using t7tagtext::IntTag;
using t7tagtext::PrintLine;

// An absent tag and a tag with an empty value give the same empty result, so callers cannot tell
// them apart. The text is returned as a copy, not as a pointer into `tags`.
CBasicString TextTag(const mp2map& tags, const char* tag) {
    const CBasicString* value = FindTag(tags, tag);
    return value != nullptr ? *value : CBasicString();
}

// A section: the tag line, every member with its header two levels in, the
// closing brace. `keep` decides which members are written.
template <typename List, typename Keep>
void PrintSection(CBasicString& out, int indent, const char* tag, const List& list, Keep keep) {
    // The tag line and the closing brace are written even when no member passes `keep`. That
    // matters for sections whose absence is an error on reading: an empty list still has to leave
    // its tag in the text.
    T7WriteIndent(out, indent, '\t');
    out += tag;
    out += "={\n";
    for (int i = 0; i < list.Count(); ++i) {
        const auto* object = list.GetAt(i);
        // The null test has to come first, because the predicates passed as `keep` dereference the
        // pointer.
        if (object == nullptr || !keep(object)) continue;
        object->Print(out, indent + 1, 1);
    }
    T7WriteIndent(out, indent, '\t');
    out += "}\n";
}

// Shorthand for sections without a filter: every non-null member is written. The lambda takes
// `const auto*`, so one overload serves every member class.
template <typename List>
void PrintSection(CBasicString& out, int indent, const char* tag, const List& list) {
    PrintSection(out, indent, tag, list, [](const auto*) { return true; });
}

// True when a section that is written only when it has members would show
// one: a section of hidden (global) objects alone reads back as absent.
template <typename List, typename Keep>
bool AnyShown(const List& list, Keep keep) {
    // Callers pass the same `keep` here and to the `PrintSection` that follows. With two different
    // tests a section could be written with nothing in it, or be left out although it has a member
    // to show.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetAt(i) != nullptr && keep(list.GetAt(i))) return true;
    return false;
}

// The values of a map in key order, as a pointer list that owns nothing.
template <typename M>
struct MapValues : CT7PtrList<std::remove_pointer_t<decltype(std::declval<typename M::Node>().m_value)>> {
    // Takes the pointers as they are at this moment and skips null values. The map still holds the
    // objects, so the list must not be used after the map has dropped one. Having `Count` and
    // `GetAt`, it can go through the same `PrintSection` and `CloneInto` as the real lists.
    explicit MapValues(const M& map) {
        for (auto* node = map.First(); node != nullptr; node = map.Next(node))
            if (node->m_value != nullptr) this->Add(node->m_value);
    }
};

// Reads every object of a section value. `take` receives each object and
// answers false when the object is not of the section's class (the object
// is then deleted and the read ends with `illegal`).
template <typename Take>
CStatus ReadSection(const CBasicString& value, CT7RuleSet* owner, const char* illegal, Take take) {
    // `pos` is carried from one object to the next by `T7ReadObject`, and the loop ends when it
    // reaches the end of the value. An empty value therefore reads as success without objects.
    // Nothing is rolled back on failure: if the third object is refused, the first two stay where
    // `take` put them.
    int pos = 0;
    while (pos < value.Length()) {
        CT7Obj* object = nullptr;
        CStatus status = T7ReadObject(value, pos, object, owner);
        if (!status.IsOk()) return status;
        // Answering true means `take` has dealt with the object, by storing or deleting it, so it
        // must not be touched afterwards. After false it still belongs to this function.
        if (!take(object)) {
            // The status is built before the delete because its message needs the type name from
            // the object.
            CStatus refused(2, illegal, object->GetTypeName());
            delete object;
            return refused;
        }
    }
    return CStatus(0);
}

// Takes a member as it was read; one whose name is taken is not added.
template <typename T, typename Add>
bool Keep(T* member, Add add) {
    // A null `member` means that the cast in the caller failed, so the object is of another class.
    // False leaves the deletion to `ReadSection`, which still has the uncast pointer.
    if (member == nullptr) return false;
    // `add` answers the object that is kept under the name. For two members called "lan" the
    // second call answers the first object, which differs from `member`, so the second is deleted
    // and the result is still true. Duplicates are thus dropped without an error and the first one
    // read wins.
    if (add(member) != member) delete member;
    return true;
}

template <typename T>
void ResolveMembers(const CT7PtrList<T>& list) {
    // Binds the references of each member and ignores the outcome, since a name may belong to an
    // object that has not been read yet.
    for (int i = 0; i < list.Count(); ++i) {
        T* object = list.GetAt(i);
        if (object == nullptr) continue;
        // Chosen at compile time for each member class: one that has `Resolve` gets that call, the
        // others get `ResolveRefs`. Giving a class a `Resolve` of its own silently changes what is
        // called here.
        if constexpr (requires { object->Resolve(); })
            (void)object->Resolve();
        else
            (void)object->ResolveRefs();
    }
}

// Whether some reference to `object` is written with the rule set. One that
// the text leaves out (a connection object's proxy-ARP reference unless it is
// EXPLICIT) must not keep the object in the text: after reading, nothing
// would reference it and the next save would drop it.
bool ReferencedInText(const CT7Obj& object) {
    // Looks from the object back at its referrers, and from each of those at its parent. One
    // reference that is written is enough for true, and an object without referrers gives false.
    const CT7ObjSet& referrers = object.Referrers();
    for (auto* node = referrers.First(); node != nullptr; node = referrers.Next(node)) {
        const CT7Obj* referrer = node->m_value;
        // Only a connection object can hold a reference that the text omits, so a referrer without
        // a parent, or with a parent of another class, counts as written. If the sole referrer
        // sits in a connection whose `PrintsReference` answers false, the loop runs out and the
        // object may be dropped.
        CT7Obj* parent = referrer != nullptr ? referrer->m_pParent : nullptr;
        const CT7ConnBase* conn = parent != nullptr ? parent->AsConnBase() : nullptr;
        if (conn == nullptr || conn->PrintsReference(referrer)) return true;
    }
    return false;
}

// A global object is left out unless something references it: a reference
// written without its object would be lost on reading.
bool Global(const CT7ObjectSet& set, const CT7Obj* object) {
    // True means "leave out", so callers negate it. With `m_printGlobal` set nothing is left out.
    // Otherwise a global object disappears only when no written reference needs it. The walk over
    // the referrers comes last, after the two cheap tests.
    return set.m_printGlobal == 0 && object->m_global != 0 && !ReferencedInText(*object);
}

// Offers each non-null member to `add` and ignores the answer. A member whose name is already
// taken in the target is therefore passed over without notice, which is why the copies below empty
// the target first.
template <typename T>
void CloneInto(const CT7PtrList<T>& list, auto add) {
    for (int i = 0; i < list.Count(); ++i)
        if (T* object = list.GetAt(i)) (void)add(object);
}

}  // namespace

// ---- rule list ---------------------------------------------------------------

void CT7RuleList::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    // A zero flag is not written. The reader then derives the flag from the name of the list.
    if (m_isAppRuleList != 0) PrintLine(out, indent + 1, "isAppRuleList", m_isAppRuleList);
    // Written even for a list without rules, because `Parse` refuses a rule list that has no
    // "rules" tag.
    PrintSection(out, indent + 1, "rules", m_rules.list);
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7RuleList::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // This tag is the one thing a rule list cannot do without. The check comes before anything is
    // added, so a text lacking it leaves the existing rules as they were.
    const CBasicString* rules = FindTag(tags, "rules");
    if (rules == nullptr) return CStatus(2, "key 'rules' not found in RuleList");
    // The rules are created with this list's owner, not with the list itself, and `AddRule` then
    // puts them into the list. The huge position stands for the end, so they follow one another as
    // in the text.
    status = ReadSection(*rules, m_pOwner, "illegal object of type '%s' in RuleSet", [&](CT7Obj* object) {
        return Keep(object->AsRule(), [&](CT7Rule* rule) { return AddRule(rule, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;
    // A written flag decides, even against the name. Without it, a name that begins with the five
    // characters "<App>" makes an application rule list: "<App>" and "<App>:web" give 1, "App"
    // gives 0.
    if (const CBasicString* flag = FindTag(tags, "isAppRuleList"))
        m_isAppRuleList = T7LeadingInt(flag->CStr());
    else
        m_isAppRuleList = std::strncmp(m_name.CStr(), "<App>", 5) == 0 ? 1 : 0;
    return CStatus(0);
}

// ---- object set ----------------------------------------------------------------

void CT7ObjectSet::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    // One filter for all sections of the set, so a global object is judged by the same rule
    // whichever list it is in.
    auto shown = [this](const CT7Obj* object) { return !Global(*this, object); };
    // This section and "srvobj" must be written even when they are empty: `Parse` answers an error
    // when either tag is missing.
    PrintSection(out, n, "netobj", m_net.list, shown);
    PrintSection(out, n, "srvobj", m_srv.list, shown);
    PrintSection(out, n, "appobj", m_app.list, shown);
    PrintSection(out, n, "contentobj", m_content.list, shown);
    PrintSection(out, n, "protoobj", m_proto.list, shown);
    // The temporary list lives until the end of the `if` statement, long enough for both the test
    // and the printing. Map members come out in key order, not in the order they were added.
    if (const MapValues apps(m_customApps); AnyShown(apps, shown)) PrintSection(out, n, "customapp", apps, shown);
    if (const MapValues apps(m_overrideApps); AnyShown(apps, shown)) PrintSection(out, n, "overrideapp", apps, shown);
    // From here to "urlcatcondobj" a section without visible members is omitted. Nothing is lost
    // by that, because the reader takes the missing tag as an instruction to empty the list.
    if (AnyShown(m_user.list, shown)) PrintSection(out, n, "userobj", m_user.list, shown);
    if (AnyShown(m_contentPolicy.list, shown)) PrintSection(out, n, "contentpolicyobj", m_contentPolicy.list, shown);
    if (AnyShown(m_agentPolicy.list, shown)) PrintSection(out, n, "agentpolicyobj", m_agentPolicy.list, shown);
    if (AnyShown(m_urlCatPolicy.list, shown)) PrintSection(out, n, "urlcatpolicyobj", m_urlCatPolicy.list, shown);
    if (AnyShown(m_urlCatCond.list, shown)) PrintSection(out, n, "urlcatcondobj", m_urlCatCond.list, shown);
    PrintSection(out, n, "filterobj", m_filter.list, shown);
    PrintSection(out, n, "filtergroupobj", m_filterGroup.list, shown);
    t7tagtext::CloseObject(out, indent, header);
}

namespace {

// What an absent object-set section means on reading.
enum class Absent { kNothing, kError, kClear };

// The object-set sections in reading order with their class test, the text
// of a member of another class, and what their absence means. The texts for
// "contentobj", "protoobj", "overrideapp", "contentpolicyobj",
// "agentpolicyobj" and "urlcatcondobj" follow their siblings; "usreobj" is
// the text readers of these files have always seen.
struct ObjectSection {
    // Searched for among the tags when reading. It has to be the same word that `Print` writes,
    // since nothing else links the two.
    const char* tag;
    // Format text with one %s, which `ReadSection` fills with the type name of the refused object.
    const char* illegal;
    Absent absent;
    // False when the object is not of the section's class; else the object
    // is added (or deleted when its name is taken).
    bool (*take)(CT7ObjectSet& set, CT7Obj* object);
    // Called without a null test when the section is absent and marked `kClear`, so each such row
    // must supply it. The other rows leave it null.
    void (*clear)(CT7ObjectSet& set);
    // Null for sections whose members are not bound after reading; `Parse` tests for that before
    // calling.
    void (*resolve)(CT7ObjectSet& set);
};

// The position handed to the Add calls, 1073741824. It is larger than any list gets and so stands
// for the end.
constexpr int kEnd = 1 << 30;

// `Parse` walks this table from top to bottom, so the order of the rows is the order of reading
// and decides which error is reported first: a text lacking both "netobj" and "srvobj" fails on
// "netobj". A new object family needs a row here and a matching line in both `Print` and `CopyTo`.
const ObjectSection kObjectSections[] = {
    {"netobj", "illegal object of type '%s' in netobj of RuleSet", Absent::kError,
     [](CT7ObjectSet& s, CT7Obj* o) { return Keep(o->AsNetSet(), [&](CT7NetSet* x) { return s.AddNet(x, kEnd, 1); }); },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_net.list); }},
    {"srvobj", "illegal object of type '%s' in srvobj of RuleSet", Absent::kError,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsServiceSet(), [&](CT7ServiceSet* x) { return s.AddService(x, kEnd, 1); });
     },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_srv.list); }},
    {"appobj", "illegal object of type '%s' in appobj of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) { return Keep(o->AsAppSet(), [&](CT7AppSet* x) { return s.AddApp(x, kEnd, 1); }); },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_app.list); }},
    {"contentobj", "illegal object of type '%s' in contentobj of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsContentSet(), [&](CT7ContentSet* x) { return s.AddContent(x, kEnd, 1); });
     },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_content.list); }},
    {"protoobj", "illegal object of type '%s' in protoobj of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsProtoSet(), [&](CT7ProtoSet* x) { return s.AddProto(x, kEnd, 1); });
     },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_proto.list); }},
    // The application maps are not resolved.
    {"customapp", "illegal object of type '%s' in customapp of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         // No position is passed because these objects live in a map, where the key decides the
         // order.
         return Keep(o->AsCustomApp(), [&](CT7CustomApp* x) { return s.AddCustomApp(x, 1); });
     },
     nullptr, nullptr},
    {"overrideapp", "illegal object of type '%s' in overrideapp of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         // Members of this section have the same class as those of "customapp". The class test
         // cannot tell them apart, so the tag alone decides which map receives them.
         return Keep(o->AsCustomApp(), [&](CT7CustomApp* x) { return s.AddOverrideApp(x, 1); });
     },
     nullptr, nullptr},
    {"userobj", "illegal object of type '%s' in usreobj of RuleSet", Absent::kClear,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsUserSet(), [&](CT7UserSet* x) { return s.AddUser(x, kEnd, 1); });
     },
     [](CT7ObjectSet& s) { s.ClearUsers(); }, [](CT7ObjectSet& s) { ResolveMembers(s.m_user.list); }},
    {"contentpolicyobj", "illegal object of type '%s' in contentpolicyobj of RuleSet", Absent::kClear,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsContentPolicy(), [&](CT7ContentPolicy* x) { return s.AddContentPolicy(x, kEnd, 1); });
     },
     [](CT7ObjectSet& s) { s.ClearContentPolicies(); },
     [](CT7ObjectSet& s) { ResolveMembers(s.m_contentPolicy.list); }},
    {"agentpolicyobj", "illegal object of type '%s' in agentpolicyobj of RuleSet", Absent::kClear,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsAgentPolicy(), [&](CT7AgentPolicy* x) { return s.AddAgentPolicy(x, kEnd, 1); });
     },
     [](CT7ObjectSet& s) { s.ClearAgentPolicies(); }, [](CT7ObjectSet& s) { ResolveMembers(s.m_agentPolicy.list); }},
    {"urlcatpolicyobj", "illegal object of type '%s' in urlcatpolicyobj of RuleSet", Absent::kClear,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsUrlCatPolicy(), [&](CT7UrlCatPolicy* x) { return s.AddUrlCatPolicy(x, kEnd, 1); });
     },
     [](CT7ObjectSet& s) { s.ClearUrlCatPolicies(); }, [](CT7ObjectSet& s) { ResolveMembers(s.m_urlCatPolicy.list); }},
    {"urlcatcondobj", "illegal object of type '%s' in urlcatcondobj of RuleSet", Absent::kClear,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsUrlCatCond(), [&](CT7UrlCatCond* x) { return s.AddUrlCatCond(x, kEnd, 1); });
     },
     [](CT7ObjectSet& s) { s.ClearUrlCatConds(); }, [](CT7ObjectSet& s) { ResolveMembers(s.m_urlCatCond.list); }},
    {"filterobj", "illegal object of type '%s' in filterobj of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsFilter(), [&](CT7Filter* x) { return s.AddFilter(x, kEnd, 1); });
     },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_filter.list); }},
    {"filtergroupobj", "illegal object of type '%s' in filtergroupobj of RuleSet", Absent::kNothing,
     [](CT7ObjectSet& s, CT7Obj* o) {
         return Keep(o->AsFilterGroup(), [&](CT7FilterGroup* x) { return s.AddFilterGroup(x, kEnd, 1); });
     },
     nullptr, [](CT7ObjectSet& s) { ResolveMembers(s.m_filterGroup.list); }},
};

}  // namespace

CStatus CT7ObjectSet::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    for (const ObjectSection& section : kObjectSections) {
        const CBasicString* value = FindTag(tags, section.tag);
        if (value == nullptr) {
            // Ends the read at once. Members of sections that were read before this one stay in
            // the set.
            if (section.absent == Absent::kError) return CStatus(2, "key '%s' not found in RuleSet", section.tag);
            // `kClear` removes what the set held before the read, while `kNothing` leaves it in
            // place. This makes a difference when a set that already has objects is read into.
            if (section.absent == Absent::kClear) section.clear(*this);
            continue;
        }
        // A section that is present adds to the list and does not empty it first. An object
        // already in the set therefore wins over one of the same name in the text.
        status =
            ReadSection(*value, m_pOwner, section.illegal, [&](CT7Obj* object) { return section.take(*this, object); });
        if (!status.IsOk()) return status;
        // Members may name objects of later sections: failures to bind are
        // not errors here, the rule set binds everything again at the end.
        if (section.resolve != nullptr) section.resolve(*this);
    }
    return CStatus(0);
}

void CT7ObjectSet::CopyTo(CT7Obj* target) const {
    // The test for the same object protects the source: the target is emptied further down, which
    // would destroy the very members to be copied.
    if (target == nullptr || target == this) return;
    CT7Obj::CopyTo(target);
    CT7ObjectSet* set = target->AsObjectSet();
    // A target that is no object set keeps the common part copied just above and gets nothing
    // more.
    if (set == nullptr) return;
    // Without this, members left in the target would stay beside the copies.
    set->ClearObjects();
    CloneInto(m_urlCatPolicy.list, [&](CT7UrlCatPolicy* o) { return set->AddUrlCatPolicy(o); });
    CloneInto(m_urlCatCond.list, [&](CT7UrlCatCond* o) { return set->AddUrlCatCond(o); });
    CloneInto(m_net.list, [&](CT7NetSet* o) { return set->AddNet(o); });
    CloneInto(m_srv.list, [&](CT7ServiceSet* o) { return set->AddService(o); });
    CloneInto(m_app.list, [&](CT7AppSet* o) { return set->AddApp(o); });
    CloneInto(m_content.list, [&](CT7ContentSet* o) { return set->AddContent(o); });
    CloneInto(m_proto.list, [&](CT7ProtoSet* o) { return set->AddProto(o); });
    // The last argument is 0 where the reader passes 1. There a fresh object is handed over; here
    // the object belongs to this set and has to remain in it. The temporary list holds borrowed
    // pointers and is gone after the statement.
    CloneInto(MapValues(m_customApps), [&](CT7CustomApp* o) { return set->AddCustomApp(o, 0); });
    CloneInto(MapValues(m_overrideApps), [&](CT7CustomApp* o) { return set->AddOverrideApp(o, 0); });
    CloneInto(m_user.list, [&](CT7UserSet* o) { return set->AddUser(o); });
    CloneInto(m_contentPolicy.list, [&](CT7ContentPolicy* o) { return set->AddContentPolicy(o); });
    CloneInto(m_agentPolicy.list, [&](CT7AgentPolicy* o) { return set->AddAgentPolicy(o); });
    CloneInto(m_filter.list, [&](CT7Filter* o) { return set->AddFilter(o); });
    CloneInto(m_filterGroup.list, [&](CT7FilterGroup* o) { return set->AddFilterGroup(o); });
    set->m_writeUsage = m_writeUsage;
    set->m_extAsSet = m_extAsSet;
    // Taken along so that the copy leaves out the same global objects as this set when it is
    // printed.
    set->m_printGlobal = m_printGlobal;
}

// ---- rule set --------------------------------------------------------------------

void CT7RuleSet::AddDefaultDevGroups() {
    for (const auto& [name, device] : {std::pair{"Matching", "match"}, std::pair{"Any", "any"}}) {
        // A group of that name which came with the text is kept as it is, with its own devices and
        // without the reader's mark.
        if (FindDevGroup(name) != nullptr) continue;
        auto* group = new (std::nothrow) CT7DevGroup(this);
        // Running out of memory is not reported; the set merely goes without this default group.
        if (group == nullptr) continue;
        (void)group->Rename(name);
        group->m_list.Add(CBasicString(device));
        // Marks the group as made by the reader. `Print` and `ConvertToVfw` both skip marked
        // groups, so reading and saving a rule set does not add groups to it.
        group->m_readerDefault = 1;
        if (AddDevGroup(group, 1 << 30, 1) != group) delete group;
    }
}

void CT7RuleSet::Print(CBasicString& out, int indent, int header) const {
    t7tagtext::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    PrintLine(out, n, "objrenamed", m_objrenamed);
    PrintLine(out, n, "baseid", m_baseid);
    PrintLine(out, n, "incid", m_incid);
    PrintLine(out, n, "featureLevel", m_featureLevel);
    PrintLine(out, n, "useAppRules", m_useAppRules);
    PrintLine(out, n, "id", m_id.CStr());
    PrintLine(out, n, "creator", m_creator.CStr());
    PrintLine(out, n, "localCascade", m_localCascade);
    PrintLine(out, n, "allowRID", m_allowRID);
    PrintLine(out, n, "allowAppRules", m_allowAppRules);
    // The value 1 is left out because `Parse` assumes it when the tag is missing. The default in
    // both places must stay the same, or a saved value would change on reading.
    if (m_allowAppNoRuleMatch != 1) PrintLine(out, n, "allowAppNoRuleMatch", m_allowAppNoRuleMatch);
    if (m_forceAppCFWGlobal != 0) PrintLine(out, n, "forceAppCFWGlobal", m_forceAppCFWGlobal);
    PrintLine(out, n, "rulesettype", m_rulesettype.CStr());
    PrintLine(out, n, "loadsets", m_loadsets.CStr());
    // Header 0 with the unchanged `indent` puts the object sections directly into the body of this
    // rule set. `Parse` relies on it: it hands its own tags on to the object set instead of
    // looking for a nested object.
    CT7ObjectSet::Print(out, indent, 0);
    // A proxy-ARP object that is neither standalone nor used is not kept.
    PrintSection(out, n, "parpobj", m_parp.list,
                 [](const CT7PARP* parp) { return parp->m_standalone != 0 || ReferencedInText(*parp); });
    // Groups marked as the reader's own are not written, as `AddDefaultDevGroups` creates them
    // again on reading.
    PrintSection(out, n, "devgroupobj", m_devGroup.list,
                 [](const CT7DevGroup* group) { return !group->IsReaderDefault(); });
    // At feature level 0 neither parameter section is written. Above it, the ICMP section appears
    // even when empty, the time section only with members: level 13 without time parameters writes
    // "icmpparamobj" alone.
    if (m_featureLevel > 0) PrintSection(out, n, "icmpparamobj", m_icmpParam.list);
    if (m_featureLevel > 0 && m_timeParam.Count() != 0) PrintSection(out, n, "timeparamobj", m_timeParam.list);
    PrintSection(out, n, "connobj", m_conn.list);
    PrintSection(out, n, "rules", m_rules.list);
    PrintSection(out, n, "testobj", m_testObjs);
    PrintSection(out, n, "subsets", MapValues(m_subSets));
    PrintSection(out, n, "sublists", MapValues(m_subLists));
    t7tagtext::CloseObject(out, indent, header);
}

CStatus CT7RuleSet::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // A missing number takes the default given here, so values from an earlier read do not
    // survive. The defaults are 0 except for `m_incid` and `m_allowAppNoRuleMatch`, which start at
    // 1.
    m_objrenamed = IntTag(tags, "objrenamed", 0);
    m_baseid = IntTag(tags, "baseid", 0);
    m_incid = IntTag(tags, "incid", 1);
    m_featureLevel = IntTag(tags, "featureLevel", 0);
    m_useAppRules = IntTag(tags, "useAppRules", 0);
    m_id = TextTag(tags, "id");
    m_creator = TextTag(tags, "creator");
    m_localCascade = IntTag(tags, "localCascade", 0);
    m_allowRID = IntTag(tags, "allowRID", 0);
    m_allowAppRules = IntTag(tags, "allowAppRules", 0);
    m_allowAppNoRuleMatch = IntTag(tags, "allowAppNoRuleMatch", 1);
    m_forceAppCFWGlobal = IntTag(tags, "forceAppCFWGlobal", 0);
    m_rulesettype = TextTag(tags, "rulesettype");
    m_loadsets = TextTag(tags, "loadsets");

    // A missing section counts as success and leaves the list alone. Where absence has to mean
    // "empty", the caller clears the list itself, as is done for connections and rules.
    auto section = [&](const char* tag, const char* illegal, CT7RuleSet* owner, auto take) -> CStatus {
        const CBasicString* value = FindTag(tags, tag);
        return value != nullptr ? ReadSection(*value, owner, illegal, take) : CStatus(0);
    };
    status = section("parpobj", "illegal object of type '%s' in parpobj of RuleSet", this,
                     [&](CT7Obj* o) { return Keep(o->AsPARP(), [&](CT7PARP* x) { return AddPARP(x, 1 << 30, 1); }); });
    if (!status.IsOk()) return status;
    status = section("devgroupobj", "illegal object of type '%s' in devgroupobj of RuleSet", this, [&](CT7Obj* o) {
        return Keep(o->AsDevGroup(), [&](CT7DevGroup* x) { return AddDevGroup(x, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;
    // Has to follow the reading of "devgroupobj". Done earlier, the defaults would take the names
    // "Matching" and "Any", and groups of those names in the text would be dropped as duplicates.
    AddDefaultDevGroups();
    status = section("icmpparamobj", "illegal object of type '%s' in icmpparamobj of RuleSet", this, [&](CT7Obj* o) {
        // The type code is compared before the cast, and a null result makes `Keep` answer false.
        // An object of another class thus ends the read with the message for this section.
        auto* param = o->GetType() == T7ICMPParam ? dynamic_cast<CT7ICMPParam*>(o) : nullptr;
        return Keep(param, [&](CT7ICMPParam* x) { return AddICMPParam(x, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;
    status = section("timeparamobj", "illegal object of type '%s' in timeparamobj of RuleSet", this, [&](CT7Obj* o) {
        auto* param = o->GetType() == T7TimeParam ? dynamic_cast<CT7TimeParam*>(o) : nullptr;
        return Keep(param, [&](CT7TimeParam* x) { return AddTimeParam(x, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;
    // Reads the object sections out of the same tags. A rule set therefore also fails without
    // "netobj" or "srvobj".
    status = CT7ObjectSet::Parse(tags);
    if (!status.IsOk()) return status;
    // Without the tag the old connections go. With it, the new ones are added to those already
    // present.
    if (FindTag(tags, "connobj") == nullptr) ClearConns();
    status = section("connobj", "illegal object of type '%s' in connobj of RuleSet", this, [&](CT7Obj* o) {
        return Keep(o->AsConnBase(), [&](CT7ConnBase* x) { return AddConn(x, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;
    if (FindTag(tags, "rules") == nullptr) ClearRules();
    status = section("rules", "illegal object of type '%s' in RuleSet", this,
                     [&](CT7Obj* o) { return Keep(o->AsRule(), [&](CT7Rule* x) { return AddRule(x, 1 << 30, 1); }); });
    if (!status.IsOk()) return status;
    // A rule set is a rule list too and may stand in this section.
    status = section("sublists", "illegal object of type '%s' in RuleSet", this, [&](CT7Obj* o) {
        return Keep(o->AsRuleList(), [&](CT7RuleList* x) { return AddSubList(x, 1); });
    });
    if (!status.IsOk()) return status;
    // The owner is null here, unlike in the other sections: a sub set is a rule set in its own
    // right and is not created as a member of this one.
    status = section("subsets", "illegal object of type '%s' in RuleSet", nullptr,
                     [&](CT7Obj* o) { return Keep(o->AsRuleSet(), [&](CT7RuleSet* x) { return AddSubSet(x, 1); }); });
    if (!status.IsOk()) return status;
    status = section("testobj", "illegal object of type '%s' in testobj of RuleSet", this, [&](CT7Obj* o) {
        return Keep(o->AsTestObj(), [&](CT7TestObj* x) { return AddTestObj(x, 1 << 30, 1); });
    });
    if (!status.IsOk()) return status;

    // The bridging proxy-ARP objects are not part of the text: they are
    // generated again from each network object's own bridging setting.
    auto refresh = [](CT7Obj* object) {
        // Sets the value that is already there. The call is made for its effect on the proxy-ARP
        // objects, not to change the setting. Null and objects that are no network sets are
        // ignored, so callers need not check.
        if (CT7NetSet* net = object != nullptr ? object->AsNetSet() : nullptr) net->SetActiveBridge(net->m_activeBridge);
    };
    for (int i = 0; i < m_net.Count(); ++i) refresh(m_net.At(i));
    auto rulesOf = [&](const CT7RuleList& list) {
        for (int i = 0; i < list.RuleCount(); ++i) {
            const CT7Rule* rule = list.GetRuleAt(i);
            if (rule == nullptr) continue;
            int explicitFlag = 0;
            // A rule can have a source or destination of its own that is not in `m_net`, so the
            // loop above would miss it. Objects reported with a flag other than 1 are not
            // refreshed from here.
            if (CT7Obj* src = rule->GetSrcObject(&explicitFlag); explicitFlag == 1) refresh(src);
            if (CT7Obj* dst = rule->GetDstObject(&explicitFlag); explicitFlag == 1) refresh(dst);
        }
    };
    // The rule set is itself a rule list, so its own rules take the same path as those of the sub
    // lists below.
    rulesOf(*this);
    for (auto* node = m_subLists.First(); node != nullptr; node = m_subLists.Next(node))
        if (node->m_value != nullptr) rulesOf(*node->m_value);
    // Comes last, when every section has been read and the bridging objects exist, so names that
    // could not be bound earlier get another chance. Names that still remain unbound do not fail
    // the read.
    Resolve();
    return CStatus(0);
}

void CT7RuleSet::CopyTo(CT7Obj* target) const {
    if (target == nullptr || target == this) return;
    CT7RuleSet* set = target->AsRuleSet();
    // Any other target, even a plain object set, receives the common part and no members.
    if (set == nullptr) {
        CT7Obj::CopyTo(target);
        return;
    }
    CT7Obj::CopyTo(target);
    set->m_creator = m_creator;
    set->m_id = m_id;
    set->m_allowRID = m_allowRID;
    set->m_localCascade = m_localCascade;
    // Emptied whole, not as `Clear` does: objects it keeps would stand in
    // for this set's objects of the same name, which Add never replaces.
    set->ClearAll();
    // These parameters, the proxy-ARP objects and the device groups are copied before the objects,
    // connections and rules, so they are already in the target when those arrive.
    CloneInto(m_timeParam.list, [&](CT7TimeParam* o) { return set->AddTimeParam(o); });
    // The ICMP parameters go too: copied rules bind them by name.
    CloneInto(m_icmpParam.list, [&](CT7ICMPParam* o) { return set->AddICMPParam(o); });
    CloneInto(m_testObjs, [&](CT7TestObj* o) { return set->AddTestObj(o); });
    CloneInto(m_parp.list, [&](CT7PARP* o) { return set->AddPARP(o); });
    CloneInto(m_devGroup.list, [&](CT7DevGroup* o) { return set->AddDevGroup(o); });
    // This call empties the object lists of the target once more before filling them.
    // `ClearObjects` must therefore leave alone the lists that were filled just above.
    CT7ObjectSet::CopyTo(target);
    CloneInto(m_conn.list, [&](CT7ConnBase* o) { return set->AddConn(o); });
    // Every rule goes to the end, so the copy keeps the order of the rules. The 0 leaves the rule
    // with this set.
    CloneInto(m_rules.list, [&](CT7Rule* o) { return set->AddRule(o, 1 << 30, 0); });
    CloneInto(MapValues(m_subSets), [&](CT7RuleSet* o) { return set->AddSubSet(o, 0); });
    CloneInto(MapValues(m_subLists), [&](CT7RuleList* o) { return set->AddSubList(o, 0); });
}
