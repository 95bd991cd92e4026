// Rule lists, object sets and rule sets: sections, lookups, membership,
// object ids, renaming, clearing and the orchestration over the families.

#include "transobj7/ruleobj7.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace {

// Replaceable time source for the third part of new object ids. It is atomic so that it can be
// swapped while ids are handed out on another thread; null means the system time is used.
std::atomic<T7OidClock> g_oidClock{nullptr};

// A zero in one of the three parts makes the id incomplete, so {5, 0, 9} matches nothing in the
// lookups. A null pointer counts as no id at all.
bool IsComplete(const int32_t* oid) { return oid != nullptr && oid[0] != 0 && oid[1] != 0 && oid[2] != 0; }

// The 12 raw bytes of the three numbers, used as the index key. The explicit length matters: even
// a small number such as 1 contains zero bytes, and a plain C string would be cut at the first of
// them. The byte order is the machine's own, so the key is only good in memory.
std::string OidKey(const int32_t* oid) { return std::string(reinterpret_cast<const char*>(oid), 3 * sizeof(int32_t)); }

// By name in the map; else, with a complete id, the first object of the
// list (in list order) with that id, reported to the rename callback.
template <typename T>
T* FindIn(const CT7Section<T>& section, const char* name, const int32_t* oid, const CT7ObjectSet* reporter,
          const char* kind) {
    // A hit by name settles the lookup: the id is then not compared and nothing is reported. When
    // the map's object is not a T the result is null, with no second try by id. A name that is
    // missing from the map falls through to the id.
    if (name != nullptr) {
        if (const CT7ObjMap::Node* node = section.map.Find(CBasicString(name)))
            return dynamic_cast<T*>(node->m_value);
    }
    // Without a complete id there is nothing further to match, and an empty list needs neither a
    // scan nor an index.
    if (!IsComplete(oid) || section.list.Count() == 0) return nullptr;
    // While the reporter has a batch active, ids are looked up in an index built on the first such
    // call, so many lookups share one pass over the list. Outside a batch the list is scanned each
    // time and no index is built.
    if (reporter != nullptr && reporter->OidBatchActive()) {
        if (section.oidIndex == nullptr) {
            section.oidIndex = std::make_unique<CT7OidIndex>();
            // Built in list order, and emplace keeps an entry that is already there. With two
            // objects of the same id at positions 2 and 5, the one at 2 is found, exactly as in
            // the plain scan below. Objects with an incomplete id are left out.
            for (int i = 0; i < section.list.Count(); ++i)
                if (T* object = section.list.GetAt(i); object != nullptr && object->HasCompleteOid())
                    section.oidIndex->emplace(OidKey(object->m_oid), object);  // the first one stays
        }
        const auto found = section.oidIndex->find(OidKey(oid));
        if (found == section.oidIndex->end()) return nullptr;
        // The index holds base pointers shared by all section kinds, so the object is cast back to
        // T here.
        T* object = dynamic_cast<T*>(found->second);
        // The callback gets the name that was asked for, or an empty string when there was none,
        // and then the name the object has now.
        reporter->ReportRenamed(kind, name != nullptr ? name : "", object->GetName());
        return object;
    }
    for (int i = 0; i < section.list.Count(); ++i) {
        T* object = section.list.GetAt(i);
        if (object != nullptr && object->HasOid(oid[0], oid[1], oid[2])) {
            if (reporter != nullptr) reporter->ReportRenamed(kind, name != nullptr ? name : "", object->GetName());
            return object;
        }
    }
    return nullptr;
}

// Wraps the object in a new list node. On failure the node is freed but the object is not touched,
// so the caller still has to decide what happens to it; AddTo relies on this to delete its own
// clone and leave an offered object alone.
template <typename T>
bool InsertAt(CT7PtrList<T>& list, T* object, int position) {
    auto* node = new (std::nothrow) typename CT7PtrList<T>::Node(object);
    if (node == nullptr) return false;
    if (list.InsertAt(node, position) == nullptr) {
        delete node;
        return false;
    }
    return true;
}

// The section add: unique by name (the existing object is returned and the
// offered one stays the caller's); else the object or its clone for the
// owner, with the container as parent, at `position` and in the name map.
template <typename T>
T* AddTo(CT7Section<T>& section, T* object, int position, int takeAsIs, CT7Obj* container, bool unique = true) {
    if (object == nullptr) return nullptr;
    if (unique) {
        // The caller must compare the result with what it passed in: a different pointer with
        // takeAsIs set means the offered object was not taken and still has to be freed by the
        // caller.
        if (const CT7ObjMap::Node* node = section.map.Find(object->m_name)) return dynamic_cast<T*>(node->m_value);
    }
    T* stored = object;
    // With takeAsIs 0 the offered object stays the caller's in every outcome, and only a clone
    // made for the container's owner goes into the section.
    if (takeAsIs == 0) {
        CT7Obj* copy = object->Clone(container->m_pOwner);
        stored = dynamic_cast<T*>(copy);
        // Covers a clone that failed as well as one of another kind: the cast of null gives null,
        // and deleting null does nothing.
        if (stored == nullptr) {
            delete copy;
            return nullptr;
        }
    }
    stored->m_pParent = container;
    stored->m_pOwner = container->m_pOwner;
    // The list insert comes before the map entry, so a failed insert leaves no name pointing at an
    // object that is about to be deleted. Only the clone made above is freed here, never the
    // caller's object.
    if (!InsertAt(section.list, stored, position)) {
        if (stored != object) delete stored;
        return nullptr;
    }
    if (unique) section.map.GetOrAdd(stored->m_name) = stored;
    // The id index was built from the old list and lacks the new object. Dropping it makes the
    // next batched lookup build it again.
    section.oidIndex.reset();
    return stored;
}

// The same objects are reachable through the list, the name map and the id index. All three have
// to be emptied together, or a later lookup would return an object that was just deleted.
template <typename T>
void ClearSection(CT7Section<T>& section) {
    section.oidIndex.reset();
    section.list.DeleteObjects();
    section.map.Clear();
}

// Deletes `count` objects from position `first` and closes the gap. A negative count means up to
// the end, and a `first` outside the list does nothing.
template <typename T>
void RemoveRange(CT7Section<T>& section, int first, int count) {
    const int total = section.list.Count();
    if (first < 0 || first >= total) return;
    section.oidIndex.reset();
    // Comparing with total - first, not first + count, keeps a very large count from overflowing.
    // With 5 objects and first 3, a count of 10 exceeds 2, so the end is 5; a count of 1 gives the
    // end 4.
    const int end = count < 0 || count > total - first ? total : first + count;
    for (int i = first; i < end; ++i) {
        T*& slot = section.list.GetAt(i);
        T* object = slot;
        // The slot is emptied before the object is deleted, so the list holds no dangling pointer
        // while the loop runs. The empty slots are taken out in one step after it.
        slot = nullptr;
        if (object == nullptr) continue;
        // The name entry goes only when it points at this very object; an entry that belongs to
        // another object under the same name stays.
        if (CT7ObjMap::Node* node = section.map.Find(object->m_name); node != nullptr && node->m_value == object)
            section.map.Remove(node, 1);
        delete object;
    }
    section.list.Remove(first, end - first);
}

// Empty slots are skipped, so the actions passed in need no null check of their own.
template <typename T>
void ForEach(const CT7PtrList<T>& list, auto&& action) {
    for (int i = 0; i < list.Count(); ++i)
        if (T* object = list.GetAt(i)) action(object);
}

template <typename T>
void ReleaseSection(const CT7Section<T>& section) {
    ForEach(section.list, [](T* object) { object->ReleaseRefs(); });
}

template <typename T>
void ChangeSection(const CT7PtrList<T>& list, int oldLevel, int newLevel) {
    ForEach(list, [&](T* object) { object->ChangeFeatureLevel(oldLevel, newLevel); });
}

// With force 0 only objects whose id is incomplete get a new one, which keeps ids that came with
// the object. Any other value renumbers everything in the list.
template <typename T>
void AssignSection(const CT7PtrList<T>& list, int force) {
    ForEach(list, [&](T* object) {
        if (force != 0 || !object->HasCompleteOid()) object->AssignOid();
    });
}

// Stops at the first failure and returns it; the objects after that one are not processed. An
// empty list is a success.
template <typename T>
CStatus ResolveRefsOf(const CT7PtrList<T>& list) {
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetAt(i) == nullptr) continue;
        CStatus status = list.GetAt(i)->ResolveRefs();
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

// Results of the single objects are dropped here, so one that fails does not stop the rest.
// Failures that must reach the caller go through ResolveRefsOf instead.
template <typename T>
void ResolveEach(const CT7PtrList<T>& list) {
    ForEach(list, [](T* object) { (void)object->Resolve(); });
}

// The next node is taken after the action has run, so an action must not remove the node it is
// called for.
template <typename M>
void ForEachValue(const M& map, auto&& action) {
    for (auto* node = map.First(); node != nullptr; node = map.Next(node))
        if (node->m_value != nullptr) action(node->m_value);
}

// Moves `self` from its current name to `newName` in `map`, when the map
// holds it under the current name. Code 2 when another object of the kind
// has the new name there.
template <typename M, typename V>
CStatus Rekey(M& map, V self, const CBasicString& current, const char* newName) {
    auto* node = map.Find(current);
    // An object that is not in the map under its current name, such as one that was never added,
    // may take the new name freely. The same holds when the entry belongs to another object, which
    // must not lose its place.
    if (node == nullptr || node->m_value != self) return CStatus(0);
    const CBasicString wanted(newName);
    if (auto* other = map.Find(wanted)) {
        // The map already leads from the new name to this object, so there is nothing to move.
        // Renaming to the present name ends here.
        if (other->m_value == self) return CStatus(0);
        return CStatus(2, "name '%s' is already used", newName);
    }
    // Reached only when the new name is free. Renaming "a" to "b" removes the entry "a" and then
    // adds "b" for the same object; the list position does not change, as only the map is keyed by
    // name.
    map.Remove(node, 1);
    map.GetOrAdd(wanted) = self;
    return CStatus(0);
}

// Joins type and name, so that objects of different kinds with the same name get separate entries:
// type "T" and name "a" give "T::a".
CBasicString BackRefKey(const char* typeName, const char* name) {
    CBasicString key(typeName);
    key += "::";
    key += name;
    return key;
}

}  // namespace

// ---- object ids and names --------------------------------------------------------

void T7SetOidClock(T7OidClock clock) { g_oidClock.store(clock); }

// The id is made of the owner's base id, the owner's running number and the low 32 bits of the
// time in seconds or of the installed clock's value. Without an owner there is no base id or
// counter, and the present id is left as it is.
void CT7Obj::AssignOid() {
    if (m_pOwner == nullptr) return;
    const T7OidClock clock = g_oidClock.load();
    const int64_t now = clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
    m_oid[0] = m_pOwner->m_baseid;
    m_oid[1] = m_pOwner->TakeIncid();
    // The detour over uint32_t cuts the 64-bit time to its low 32 bits, so times beyond the signed
    // range come out negative.
    m_oid[2] = static_cast<int32_t>(static_cast<uint32_t>(now));
}

// Returns the present number and moves the counter on. The sum is done in 64 bits so that it
// cannot overflow: at INT32_MAX that value is returned and the counter restarts at 1. A negative
// counter also continues at 1, so the step never leaves it at zero or below.
int32_t CT7RuleSet::TakeIncid() {
    const int32_t current = m_incid;
    const int64_t next = static_cast<int64_t>(m_incid) + 1;
    m_incid = next > INT32_MAX || next <= 0 ? 1 : static_cast<int32_t>(next);
    return current;
}

// Checks the name, moves the map entry that leads to this object, then the back references, and
// sets m_name last. Both moves look up their entry under the old name, so setting m_name earlier
// would make them miss it. A failed check or a name in use returns before anything has changed.
CStatus CT7Obj::Rename(const char* name) {
    // A name is written between braces as it is; one that does not balance
    // would change what the text reads back as.
    CStatus status = T7CheckValue(name, "name");
    if (!status.IsOk()) return status;
    const char* newName = name != nullptr ? name : "";
    if (m_pOwner != nullptr) {
        CT7RuleSet* owner = m_pOwner;
        // Chooses the map that holds this kind of object. Kinds that share a section share a map
        // as well, so a name taken by one of them is refused for the others. A new kind with a
        // name map needs a case here, or its entry would stay under the old name.
        switch (GetType()) {
        case T7NetSet:
        case T7NetESet: status = Rekey(owner->m_net.map, this, m_name, newName); break;
        case T7ServiceSet: status = Rekey(owner->m_srv.map, this, m_name, newName); break;
        case T7AppSet: status = Rekey(owner->m_app.map, this, m_name, newName); break;
        case T7ContentSet: status = Rekey(owner->m_content.map, this, m_name, newName); break;
        case T7ProtoSet: status = Rekey(owner->m_proto.map, this, m_name, newName); break;
        case T7UserSet: status = Rekey(owner->m_user.map, this, m_name, newName); break;
        case T7UrlCatPolicy: status = Rekey(owner->m_urlCatPolicy.map, this, m_name, newName); break;
        case T7ContentPolicy: status = Rekey(owner->m_contentPolicy.map, this, m_name, newName); break;
        case T7AgentPolicy: status = Rekey(owner->m_agentPolicy.map, this, m_name, newName); break;
        case T7UrlCatCond: status = Rekey(owner->m_urlCatCond.map, this, m_name, newName); break;
        case T7ConnStd:
        case T7ConnMap:
        case 15:
        case 16:
        case T7ConnApp: status = Rekey(owner->m_conn.map, this, m_name, newName); break;
        case T7PARP: status = Rekey(owner->m_parp.map, this, m_name, newName); break;
        case T7DevGroup: status = Rekey(owner->m_devGroup.map, this, m_name, newName); break;
        case T7ICMPParam: status = Rekey(owner->m_icmpParam.map, this, m_name, newName); break;
        case T7TimeParam: status = Rekey(owner->m_timeParam.map, this, m_name, newName); break;
        case T7Filter: status = Rekey(owner->m_filter.map, this, m_name, newName); break;
        case T7FilterGroup: status = Rekey(owner->m_filterGroup.map, this, m_name, newName); break;
        case T7Rule:
            // Rules are keyed in the list that holds them, not in the owner, so two lists may each
            // have a rule of the same name. A rule that is in no list skips this step.
            if (CT7RuleList* list = AsRule()->m_pRuleList) status = Rekey(list->m_rules.map, this, m_name, newName);
            break;
        case T7RuleSet:
            // A nested rule set is its own owner; its name lives in the holder's map.
            if (CT7RuleSet* holder = m_pParent != nullptr ? m_pParent->AsRuleSet() : nullptr)
                status = Rekey(holder->m_subSets, AsRuleSet(), m_name, newName);
            break;
        case T7RuleList: status = Rekey(owner->m_subLists, AsRuleList(), m_name, newName); break;
        default: break;
        }
        if (!status.IsOk()) return status;
        // A rule set that is its own owner is left out here, since the references it holds are for
        // the objects inside it.
        if (GetType() != T7RuleSet || owner != this) owner->RekeyFileBackRefs(this, newName);
    }
    m_name = newName;
    return CStatus(0);
}

// Moves the entry for a renamed object to its new key. It must run while the object still has its
// old name, because the old key is built from it. Empty names, old or new, and an unchanged name
// do nothing.
void CT7RuleSet::RekeyFileBackRefs(const CT7Obj* object, const char* newName) {
    if (object == nullptr || newName == nullptr || m_fileBackRefs.Count() == 0) return;
    if (*newName == '\0' || object->m_name.Length() == 0 || object->m_name == newName) return;
    CT7FileBackRefMap::Node* node = m_fileBackRefs.Find(BackRefKey(object->GetTypeName(), object->GetName()));
    if (node == nullptr) return;
    // Copied before the removal, because the value lives in the node that goes away.
    const mp2map refs(node->m_value);
    m_fileBackRefs.Remove(node, 1);
    // An entry already under the new key keeps its value.
    (void)m_fileBackRefs.Add(BackRefKey(object->GetTypeName(), newName), refs);
}

// ---- finders of the references -----------------------------------------------------

#define T7_FINDER(Function, Method)                                                       \
    CT7Obj* Function(CT7RuleSet* owner, const char* name, const int32_t* oid) {           \
        return owner != nullptr ? static_cast<CT7Obj*>(owner->Method(name, oid)) : nullptr; \
    }
// Each line makes a free function that forwards to the typed finder of the owner and returns the
// result as the base type, so all of them share one signature. A null owner finds nothing.
T7_FINDER(T7FindNetFor, FindNet)
T7_FINDER(T7FindServiceFor, FindService)
T7_FINDER(T7FindUserFor, FindUser)
T7_FINDER(T7FindAppFor, FindApp)
T7_FINDER(T7FindContentFor, FindContent)
T7_FINDER(T7FindProtoFor, FindProto)
T7_FINDER(T7FindUrlCatPolicyFor, FindUrlCatPolicy)
T7_FINDER(T7FindUrlCatCondFor, FindUrlCatCond)
T7_FINDER(T7FindContentPolicyFor, FindContentPolicy)
T7_FINDER(T7FindAgentPolicyFor, FindAgentPolicy)
T7_FINDER(T7FindFilterFor, FindFilter)
T7_FINDER(T7FindFilterGroupFor, FindFilterGroup)
T7_FINDER(T7FindConnFor, FindConn)
T7_FINDER(T7FindPARPFor, FindPARP)
T7_FINDER(T7FindDevGroupFor, FindDevGroup)
T7_FINDER(T7FindICMPParamFor, FindICMPParam)
T7_FINDER(T7FindTimeParamFor, FindTimeParam)
#undef T7_FINDER

void T7NoteRebound(CT7RuleSet* owner) {
    // Only ever sets the flag here; a null owner is ignored.
    if (owner != nullptr) owner->m_rebound = 1;
}

bool T7RuleSetWritesUsage(const CT7RuleSet* owner) { return owner != nullptr && owner->m_writeUsage != 0; }

// ---- rule list ------------------------------------------------------------------------

CT7RuleList::CT7RuleList(CT7RuleSet* owner, int constructBase) : CT7Obj(owner) { (void)constructBase; }

// The list owns its rules and deletes them with itself.
CT7RuleList::~CT7RuleList() { ClearRules(); }

// Rules are found by name alone; there is no fallback to the object id as in the object sections.
CT7Rule* CT7RuleList::FindRule(const char* name) const {
    if (name == nullptr) return nullptr;
    const CT7ObjMap::Node* node = m_rules.map.Find(CBasicString(name));
    return node != nullptr ? node->m_value->AsRule() : nullptr;
}

CT7Rule* CT7RuleList::AddRule(CT7Rule* rule, int position, int takeAsIs) {
    if (rule == nullptr) return nullptr;
    // A rule of the same name is returned unchanged, before its list pointer is touched. The
    // offered rule then still belongs to the caller, whatever takeAsIs says.
    if (CT7Rule* existing = FindRule(rule->GetName())) return existing;
    CT7Rule* stored = AddTo(m_rules, rule, position, takeAsIs, this);
    // Rename reaches the rule map through this pointer, so every rule stored here must have it
    // set, clones included.
    if (stored != nullptr) stored->m_pRuleList = this;
    return stored;
}

void CT7RuleList::ClearRules() { ClearSection(m_rules); }

void CT7RuleList::Resolve() { ResolveRules(); }

void CT7RuleList::ResolveRules() { ResolveEach(m_rules.list); }

CStatus CT7RuleList::ResolveRuleRefs() { return ResolveRefsOf(m_rules.list); }

void CT7RuleList::AssignOids(int force) { AssignRuleOids(force); }

void CT7RuleList::AssignRuleOids(int force) { AssignSection(m_rules.list, force); }

// ---- object set ---------------------------------------------------------------------------

CT7ObjectSet::CT7ObjectSet(CT7RuleSet* owner, int constructBase) : CT7Obj(owner) { (void)constructBase; }

// Uses ClearObjects, not Clear, because Clear keeps several sections and their objects would be
// left behind.
CT7ObjectSet::~CT7ObjectSet() { ClearObjects(); }

// The finders differ only in the section and in the kind name that goes to the rename callback.
// Each passes the set itself as reporter, so lookups by id use the index during a batch.
CT7NetSet* CT7ObjectSet::FindNet(const char* name, const int32_t* oid) const { return FindIn(m_net, name, oid, this, "Net"); }
CT7ServiceSet* CT7ObjectSet::FindService(const char* name, const int32_t* oid) const {
    return FindIn(m_srv, name, oid, this, "Service");
}
CT7AppSet* CT7ObjectSet::FindApp(const char* name, const int32_t* oid) const { return FindIn(m_app, name, oid, this, "app"); }
CT7ContentSet* CT7ObjectSet::FindContent(const char* name, const int32_t* oid) const {
    return FindIn(m_content, name, oid, this, "content");
}
CT7ProtoSet* CT7ObjectSet::FindProto(const char* name, const int32_t* oid) const {
    return FindIn(m_proto, name, oid, this, "proto");
}
CT7UserSet* CT7ObjectSet::FindUser(const char* name, const int32_t* oid) const { return FindIn(m_user, name, oid, this, "User"); }
CT7ContentPolicy* CT7ObjectSet::FindContentPolicy(const char* name, const int32_t* oid) const {
    return FindIn(m_contentPolicy, name, oid, this, "ContentPolicy");
}
CT7AgentPolicy* CT7ObjectSet::FindAgentPolicy(const char* name, const int32_t* oid) const {
    return FindIn(m_agentPolicy, name, oid, this, "AgentPolicy");
}
CT7UrlCatPolicy* CT7ObjectSet::FindUrlCatPolicy(const char* name, const int32_t* oid) const {
    return FindIn(m_urlCatPolicy, name, oid, this, "urlCatPolicy");
}
CT7UrlCatCond* CT7ObjectSet::FindUrlCatCond(const char* name, const int32_t* oid) const {
    return FindIn(m_urlCatCond, name, oid, this, "urlCatCond");
}
CT7Filter* CT7ObjectSet::FindFilter(const char* name, const int32_t* oid) const {
    return FindIn(m_filter, name, oid, this, "Filter");
}
CT7FilterGroup* CT7ObjectSet::FindFilterGroup(const char* name, const int32_t* oid) const {
    return FindIn(m_filterGroup, name, oid, this, "FilterGroup");
}
// Looked up by number in a map of their own; names and object ids play no part. The override apps
// are in a second map, so one number can be present in both.
CT7CustomApp* CT7ObjectSet::FindCustomApp(int id) const {
    const CT7CustomAppMap::Node* node = m_customApps.Find(id);
    return node != nullptr ? node->m_value : nullptr;
}
CT7CustomApp* CT7ObjectSet::FindOverrideApp(int id) const {
    const CT7CustomAppMap::Node* node = m_overrideApps.Find(id);
    return node != nullptr ? node->m_value : nullptr;
}

// The add methods all have the rules of AddTo: an object with the same name wins over the offered
// one, and takeAsIs decides between storing the object itself and storing a clone.
CT7NetSet* CT7ObjectSet::AddNet(CT7NetSet* object, int position, int takeAsIs) {
    return AddTo(m_net, object, position, takeAsIs, this);
}
CT7ServiceSet* CT7ObjectSet::AddService(CT7ServiceSet* object, int position, int takeAsIs) {
    return AddTo(m_srv, object, position, takeAsIs, this);
}
CT7AppSet* CT7ObjectSet::AddApp(CT7AppSet* object, int position, int takeAsIs) {
    return AddTo(m_app, object, position, takeAsIs, this);
}
CT7ContentSet* CT7ObjectSet::AddContent(CT7ContentSet* object, int position, int takeAsIs) {
    return AddTo(m_content, object, position, takeAsIs, this);
}
CT7ProtoSet* CT7ObjectSet::AddProto(CT7ProtoSet* object, int position, int takeAsIs) {
    return AddTo(m_proto, object, position, takeAsIs, this);
}
CT7UserSet* CT7ObjectSet::AddUser(CT7UserSet* object, int position, int takeAsIs) {
    return AddTo(m_user, object, position, takeAsIs, this);
}
CT7ContentPolicy* CT7ObjectSet::AddContentPolicy(CT7ContentPolicy* object, int position, int takeAsIs) {
    return AddTo(m_contentPolicy, object, position, takeAsIs, this);
}
CT7AgentPolicy* CT7ObjectSet::AddAgentPolicy(CT7AgentPolicy* object, int position, int takeAsIs) {
    return AddTo(m_agentPolicy, object, position, takeAsIs, this);
}
CT7UrlCatPolicy* CT7ObjectSet::AddUrlCatPolicy(CT7UrlCatPolicy* object, int position, int takeAsIs) {
    return AddTo(m_urlCatPolicy, object, position, takeAsIs, this);
}
CT7UrlCatCond* CT7ObjectSet::AddUrlCatCond(CT7UrlCatCond* object, int position, int takeAsIs) {
    return AddTo(m_urlCatCond, object, position, takeAsIs, this);
}
CT7Filter* CT7ObjectSet::AddFilter(CT7Filter* object, int position, int takeAsIs) {
    return AddTo(m_filter, object, position, takeAsIs, this);
}
CT7FilterGroup* CT7ObjectSet::AddFilterGroup(CT7FilterGroup* object, int position, int takeAsIs) {
    return AddTo(m_filterGroup, object, position, takeAsIs, this);
}

namespace {
// Stores an app under its number. Unlike the named sections, a duplicate updates what is there:
// the offered app is copied over the stored one, so pointers to the stored app stay valid and see
// the new content.
CT7CustomApp* AddToAppMap(CT7CustomAppMap& map, CT7CustomApp* app, int takeAsIs, CT7Obj* container) {
    if (app == nullptr) return nullptr;
    if (CT7CustomAppMap::Node* node = map.Find(app->AppId()); node != nullptr && node->m_value != nullptr) {
        // Offering the app that is already stored must not copy it onto itself. When another app
        // is returned, the offered one remains the caller's, even with takeAsIs set.
        if (node->m_value != app) app->CopyTo(node->m_value);
        return node->m_value;
    }
    CT7CustomApp* stored = app;
    if (takeAsIs == 0) {
        stored = new (std::nothrow) CT7CustomApp(container->m_pOwner);
        if (stored == nullptr) return nullptr;
        app->CopyTo(stored);
    }
    stored->m_pParent = container;
    stored->m_pOwner = container->m_pOwner;
    // GetOrAdd also fills an entry that exists with a null value, which the check above let
    // through. From here on the map owns the app and deletes it when the set is cleared.
    map.GetOrAdd(stored->AppId()) = stored;
    return stored;
}
}  // namespace

CT7CustomApp* CT7ObjectSet::AddCustomApp(CT7CustomApp* app, int takeAsIs) {
    return AddToAppMap(m_customApps, app, takeAsIs, this);
}

CT7CustomApp* CT7ObjectSet::AddOverrideApp(CT7CustomApp* app, int takeAsIs) {
    return AddToAppMap(m_overrideApps, app, takeAsIs, this);
}

// Throws away the id indexes of all sections; the next batched lookup builds the one it needs from
// the list as it then is. An index keeps each id as it was when built, so it does not follow an id
// that changes afterwards. A new section has to be added to these lists by hand.
void CT7ObjectSet::DropOidIndexes() {
    for (std::unique_ptr<CT7OidIndex>* index :
         {&m_net.oidIndex, &m_srv.oidIndex, &m_app.oidIndex, &m_content.oidIndex, &m_proto.oidIndex, &m_user.oidIndex,
          &m_contentPolicy.oidIndex, &m_agentPolicy.oidIndex, &m_urlCatPolicy.oidIndex, &m_urlCatCond.oidIndex,
          &m_filter.oidIndex, &m_filterGroup.oidIndex})
        index->reset();
    // The sections that only a rule set has are dropped as well when this object set is part of
    // one.
    if (CT7RuleSet* set = AsRuleSet()) {
        for (std::unique_ptr<CT7OidIndex>* index : {&set->m_conn.oidIndex, &set->m_parp.oidIndex,
                                                    &set->m_devGroup.oidIndex, &set->m_icmpParam.oidIndex,
                                                    &set->m_timeParam.oidIndex})
            index->reset();
    }
}

// These calls work on one section and delete at once, without the release pass over all sections
// that Clear and ClearObjects make first.
void CT7ObjectSet::ClearAgentPolicies() { ClearSection(m_agentPolicy); }
void CT7ObjectSet::ClearContentPolicies() { ClearSection(m_contentPolicy); }
void CT7ObjectSet::ClearUrlCatPolicies() { ClearSection(m_urlCatPolicy); }
void CT7ObjectSet::ClearUrlCatConds() { ClearSection(m_urlCatCond); }
void CT7ObjectSet::ClearUsers() { ClearSection(m_user); }
// Positions are those of the section's list at the time of the call. Later objects move down, so a
// caller removing several ranges should go from the back.
void CT7ObjectSet::RemoveNetSets(int first, int count) { RemoveRange(m_net, first, count); }
void CT7ObjectSet::RemoveServiceSets(int first, int count) { RemoveRange(m_srv, first, count); }
void CT7ObjectSet::RemoveUserSets(int first, int count) { RemoveRange(m_user, first, count); }
void CT7ObjectSet::RemoveUrlCatPolicies(int first, int count) { RemoveRange(m_urlCatPolicy, first, count); }
void CT7ObjectSet::RemoveUrlCatConds(int first, int count) { RemoveRange(m_urlCatCond, first, count); }
void CT7ObjectSet::RemoveFilters(int first, int count) { RemoveRange(m_filter, first, count); }
void CT7ObjectSet::RemoveFilterGroups(int first, int count) { RemoveRange(m_filterGroup, first, count); }

// Every section releases, so that no member keeps a link into one that goes.
void CT7ObjectSet::ReleaseObjectRefs() {
    ReleaseSection(m_net);
    ReleaseSection(m_srv);
    ReleaseSection(m_user);
    ReleaseSection(m_filter);
    ReleaseSection(m_filterGroup);
    ReleaseSection(m_app);
    ReleaseSection(m_content);
    ReleaseSection(m_proto);
    ReleaseSection(m_contentPolicy);
    ReleaseSection(m_agentPolicy);
    ReleaseSection(m_urlCatPolicy);
    ReleaseSection(m_urlCatCond);
}

// The part of the clearing that Clear and ClearObjects share. It does not release references, so
// ReleaseObjectRefs has to run before it. The app maps own their values, hence DeleteValues.
void CT7ObjectSet::ClearClearableSections() {
    ClearSection(m_srv);
    ClearSection(m_user);
    ClearSection(m_net);
    ClearSection(m_filterGroup);
    ClearSection(m_filter);
    ClearSection(m_app);
    m_customApps.DeleteValues();
    m_overrideApps.DeleteValues();
}

// Empties every section, for the end of the set's life. All references are released before the
// first object is deleted, as objects in one section can link to objects in another.
void CT7ObjectSet::ClearObjects() {
    ReleaseObjectRefs();
    ClearClearableSections();
    ClearSection(m_content);
    ClearSection(m_proto);
    ClearSection(m_contentPolicy);
    ClearSection(m_agentPolicy);
    ClearSection(m_urlCatPolicy);
    ClearSection(m_urlCatCond);
}

// Keeps the content, protocol, content policy, agent policy and both URL category sections with
// their objects. Those objects still release their references, since what they link to may be
// deleted here.
void CT7ObjectSet::Clear() {
    ReleaseObjectRefs();
    ClearClearableSections();
}

void CT7ObjectSet::Resolve() { ResolveObjects(); }

void CT7ObjectSet::ResolveObjects() {
    ResolveEach(m_srv.list);
    ResolveEach(m_app.list);
    ResolveEach(m_content.list);
    ResolveEach(m_proto.list);
    ResolveEach(m_net.list);
    ResolveEach(m_user.list);
    ResolveEach(m_filterGroup.list);
    ResolveEach(m_filter.list);
}

CStatus CT7ObjectSet::ResolveObjectRefs() {
    // The braced list is evaluated completely before the loop starts, so every section is
    // processed even when an early one fails. The status returned is the first failure in this
    // order: with failures in m_app and m_net, the one from m_app.
    for (CStatus status : {ResolveRefsOf(m_srv.list), ResolveRefsOf(m_app.list), ResolveRefsOf(m_content.list),
                           ResolveRefsOf(m_proto.list), ResolveRefsOf(m_net.list), ResolveRefsOf(m_user.list),
                           ResolveRefsOf(m_filterGroup.list), ResolveRefsOf(m_filter.list)})
        if (!status.IsOk()) return status;
    return CStatus(0);
}

void CT7ObjectSet::AssignOids(int force) { AssignObjectOids(force); }

// The order of the sections decides the running numbers: each id takes the next one from the
// owner, so moving a line changes which object gets which number. The apps come last, in the key
// order of their maps.
void CT7ObjectSet::AssignObjectOids(int force) {
    AssignSection(m_net.list, force);
    AssignSection(m_user.list, force);
    AssignSection(m_urlCatPolicy.list, force);
    AssignSection(m_urlCatCond.list, force);
    AssignSection(m_srv.list, force);
    AssignSection(m_app.list, force);
    AssignSection(m_content.list, force);
    AssignSection(m_proto.list, force);
    AssignSection(m_filter.list, force);
    AssignSection(m_filterGroup.list, force);
    AssignSection(m_contentPolicy.list, force);
    AssignSection(m_agentPolicy.list, force);
    for (const CT7CustomAppMap* map : {&m_customApps, &m_overrideApps})
        ForEachValue(*map, [&](CT7CustomApp* app) {
            if (force != 0 || !app->HasCompleteOid()) app->AssignOid();
        });
}

// Passes the change on to every object section and both app maps; the same two levels go to each
// object.
void CT7ObjectSet::ChangeObjectsFeatureLevel(int oldLevel, int newLevel) {
    ChangeSection(m_net.list, oldLevel, newLevel);
    ChangeSection(m_srv.list, oldLevel, newLevel);
    ChangeSection(m_app.list, oldLevel, newLevel);
    ChangeSection(m_content.list, oldLevel, newLevel);
    ChangeSection(m_proto.list, oldLevel, newLevel);
    ChangeSection(m_user.list, oldLevel, newLevel);
    ChangeSection(m_contentPolicy.list, oldLevel, newLevel);
    ChangeSection(m_agentPolicy.list, oldLevel, newLevel);
    ChangeSection(m_urlCatPolicy.list, oldLevel, newLevel);
    ChangeSection(m_urlCatCond.list, oldLevel, newLevel);
    ChangeSection(m_filter.list, oldLevel, newLevel);
    ChangeSection(m_filterGroup.list, oldLevel, newLevel);
    for (const CT7CustomAppMap* map : {&m_customApps, &m_overrideApps})
        ForEachValue(*map, [&](CT7CustomApp* app) { app->ChangeFeatureLevel(oldLevel, newLevel); });
}

// ---- rule set -------------------------------------------------------------------------------

CT7RuleSet::CT7RuleSet(CT7RuleSet* owner) : CT7Obj(nullptr), CT7RuleList(nullptr, 0), CT7ObjectSet(nullptr, 0) {
    (void)owner;
    // A rule set is always its own owner, so its ids and its objects' ids come from its own
    // counter. The bases are built with a null owner and the pointer is set here, once the object
    // exists; the `owner` argument has no effect.
    m_pOwner = this;
}

// Everything goes while the members of this class still exist. The base destructors run later and
// find their sections already empty.
CT7RuleSet::~CT7RuleSet() { ClearAll(); }

CT7ConnBase* CT7RuleSet::FindConn(const char* name, const int32_t* oid) const {
    return FindIn(m_conn, name, oid, this, "Conn");
}
CT7PARP* CT7RuleSet::FindPARP(const char* name, const int32_t* oid) const { return FindIn(m_parp, name, oid, this, "PARP"); }
CT7DevGroup* CT7RuleSet::FindDevGroup(const char* name, const int32_t* oid) const {
    return FindIn(m_devGroup, name, oid, this, "DevGroup");
}
CT7ICMPParam* CT7RuleSet::FindICMPParam(const char* name, const int32_t* oid) const {
    return FindIn(m_icmpParam, name, oid, this, "ICMPParam");
}
CT7TimeParam* CT7RuleSet::FindTimeParam(const char* name, const int32_t* oid) const {
    return FindIn(m_timeParam, name, oid, this, "TimeParam");
}

namespace {
// Sub lists and sub sets: by name, else a complete id walking the map in key order.
template <typename M>
auto FindInMap(const M& map, const char* name, const int32_t* oid, const CT7ObjectSet* reporter, const char* kind)
    -> decltype(map.First()->m_value) {
    // A null value stored under the name is returned as it is, without a try by id.
    if (name != nullptr) {
        if (auto* node = map.Find(CBasicString(name))) return node->m_value;
    }
    if (!IsComplete(oid)) return nullptr;
    // Always a plain walk, also during a batch, as these maps have no id index. With equal ids the
    // first key wins. The reporter is used unchecked here, so callers must pass one.
    for (auto* node = map.First(); node != nullptr; node = map.Next(node)) {
        if (node->m_value != nullptr && node->m_value->HasOid(oid[0], oid[1], oid[2])) {
            reporter->ReportRenamed(kind, name != nullptr ? name : "", node->m_value->GetName());
            return node->m_value;
        }
    }
    return nullptr;
}
}  // namespace

CT7RuleList* CT7RuleSet::FindSubList(const char* name, const int32_t* oid) const {
    return FindInMap(m_subLists, name, oid, this, "SubList");
}
CT7RuleSet* CT7RuleSet::FindSubSet(const char* name, const int32_t* oid) const {
    return FindInMap(m_subSets, name, oid, this, "SubSet");
}

CT7ConnBase* CT7RuleSet::AddConn(CT7ConnBase* object, int position, int takeAsIs) {
    return AddTo(m_conn, object, position, takeAsIs, this);
}
CT7PARP* CT7RuleSet::AddPARP(CT7PARP* object, int position, int takeAsIs) {
    return AddTo(m_parp, object, position, takeAsIs, this);
}
CT7DevGroup* CT7RuleSet::AddDevGroup(CT7DevGroup* object, int position, int takeAsIs) {
    return AddTo(m_devGroup, object, position, takeAsIs, this);
}
CT7ICMPParam* CT7RuleSet::AddICMPParam(CT7ICMPParam* object, int position, int takeAsIs) {
    return AddTo(m_icmpParam, object, position, takeAsIs, this);
}
CT7TimeParam* CT7RuleSet::AddTimeParam(CT7TimeParam* object, int position, int takeAsIs) {
    return AddTo(m_timeParam, object, position, takeAsIs, this);
}

// Test objects have no name map: two with the same name can both be stored, and each call adds
// one. Apart from that, cloning and cleanup follow AddTo.
CT7TestObj* CT7RuleSet::AddTestObj(CT7TestObj* object, int position, int takeAsIs) {
    if (object == nullptr) return nullptr;
    CT7TestObj* stored = object;
    if (takeAsIs == 0) {
        CT7Obj* copy = object->Clone(this);
        stored = copy != nullptr ? copy->AsTestObj() : nullptr;
        if (stored == nullptr) {
            delete copy;
            return nullptr;
        }
    }
    stored->m_pParent = this;
    stored->m_pOwner = this;
    if (!InsertAt(m_testObjs, stored, position)) {
        if (stored != object) delete stored;
        return nullptr;
    }
    return stored;
}

CT7RuleList* CT7RuleSet::AddSubList(CT7RuleList* list, int takeAsIs) {
    // A set that held itself would delete itself again when its sub lists are deleted.
    if (list == nullptr || list == this) return nullptr;
    if (CT7RuleList* existing = FindSubList(list->GetName())) return existing;
    CT7RuleList* stored = list;
    if (takeAsIs == 0) {
        CT7Obj* copy = list->Clone(this);
        stored = copy != nullptr ? copy->AsRuleList() : nullptr;
        if (stored == nullptr) {
            delete copy;
            return nullptr;
        }
    }
    // The parent is the holder in both cases, while the owner differs: a plain list takes ids from
    // the holder's counter, a nested rule set from its own.
    stored->m_pParent = this;
    // A rule set held as a sub list stays its own owner, as every rule set.
    CT7RuleSet* nested = stored->AsRuleSet();
    stored->m_pOwner = nested != nullptr ? nested : this;
    m_subLists.GetOrAdd(stored->m_name) = stored;
    return stored;
}

// Same steps as AddSubList, but the stored set is always its own owner. The parent pointer is
// therefore the only way back to the holder, and Rename depends on it to find the map with the
// set's name.
CT7RuleSet* CT7RuleSet::AddSubSet(CT7RuleSet* set, int takeAsIs) {
    if (set == nullptr || set == this) return nullptr;
    if (CT7RuleSet* existing = FindSubSet(set->GetName())) return existing;
    CT7RuleSet* stored = set;
    if (takeAsIs == 0) {
        CT7Obj* copy = set->Clone(this);
        stored = copy != nullptr ? copy->AsRuleSet() : nullptr;
        if (stored == nullptr) {
            delete copy;
            return nullptr;
        }
    }
    stored->m_pParent = this;
    stored->m_pOwner = stored;
    m_subSets.GetOrAdd(stored->m_name) = stored;
    return stored;
}

// Counts along the map in key order, so positions shift when a list is added or renamed. With keys
// a, b and c and i = 1, the first node lowers i to 0 and the second, b, is returned. A position
// past the end gives null.
CT7RuleList* CT7RuleSet::GetSubListAt(int i) const {
    if (i < 0) return nullptr;
    for (auto* node = m_subLists.First(); node != nullptr; node = m_subLists.Next(node))
        if (i-- == 0) return node->m_value;
    return nullptr;
}

void CT7RuleSet::ClearConns() { ClearSection(m_conn); }

// Drops the links held by rules, connections and the other sections named here, then those of the
// object sections. It deletes nothing itself and has to come before the clearing steps.
void CT7RuleSet::ReleaseRefs() {
    ReleaseSection(m_rules);
    ReleaseSection(m_conn);
    ReleaseSection(m_parp);
    ReleaseSection(m_devGroup);
    ReleaseObjectRefs();
}

// Deletes what a rule set has beyond its object sections. Rules and sub lists go first, before the
// sections they may refer to. With keepParams the time and ICMP parameters survive.
void CT7RuleSet::ClearRuleSetOnly(bool keepParams) {
    ClearRules();
    m_subLists.DeleteValues();
    m_testObjs.DeleteObjects();
    m_subSets.DeleteValues();
    ClearSection(m_conn);
    ClearSection(m_devGroup);
    ClearSection(m_parp);
    if (keepParams) return;
    ClearSection(m_timeParam);
    ClearSection(m_icmpParam);
}

// Empties the set for further use. The time and ICMP parameters stay, as do the sections that
// CT7ObjectSet::Clear keeps. Rules go before the object sections.
void CT7RuleSet::Clear() {
    ReleaseRefs();
    ClearRuleSetOnly(true);
    ClearClearableSections();
}

// Like Clear, but nothing is kept; the destructor uses it.
void CT7RuleSet::ClearAll() {
    ReleaseRefs();
    ClearRuleSetOnly(false);
    ClearObjects();
}

// Objects first, then the rules and sub lists that build on them, and the connections last. The
// two base parts are called by their own names, since both bases have a Resolve.
void CT7RuleSet::Resolve() {
    ResolveObjects();
    ResolveRules();
    ForEachValue(m_subLists, [](CT7RuleList* list) { list->Resolve(); });
    ResolveEach(m_conn.list);
}

// Goes through objects, own rules and sub lists, and stops at the first failure, so later groups
// are then left untouched.
CStatus CT7RuleSet::ResolveRefs() {
    CStatus status = ResolveObjectRefs();
    if (!status.IsOk()) return status;
    status = ResolveRuleRefs();
    if (!status.IsOk()) return status;
    for (auto* node = m_subLists.First(); node != nullptr; node = m_subLists.Next(node)) {
        if (node->m_value == nullptr) continue;
        status = node->m_value->ResolveRefs();
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

void CT7RuleSet::AssignOids(int force) {
    AssignObjectOids(force);
    AssignRuleOids(force);
    AssignSection(m_conn.list, force);
    AssignSection(m_parp.list, force);
    AssignSection(m_devGroup.list, force);
    AssignSection(m_testObjs, force);
    ForEachValue(m_subLists, [&](CT7RuleList* list) {
        if (force != 0 || !list->HasCompleteOid()) list->AssignOid();
        // The qualified call runs the plain list version even when the sub list is a nested rule
        // set, so only its rules get ids here and not its object sections. The list's own id is
        // handled in the line before.
        list->CT7RuleList::AssignOids(force);
    });
}

// Reaches the nested sets and sub lists too, and each nested set passes the change on to its own
// contents in the same way.
void CT7RuleSet::ChangeFeatureLevel(int oldLevel, int newLevel) {
    ChangeObjectsFeatureLevel(oldLevel, newLevel);
    ChangeSection(m_timeParam.list, oldLevel, newLevel);
    ChangeSection(m_testObjs, oldLevel, newLevel);
    ChangeSection(m_parp.list, oldLevel, newLevel);
    ChangeSection(m_devGroup.list, oldLevel, newLevel);
    ChangeSection(m_conn.list, oldLevel, newLevel);
    ChangeSection(m_rules.list, oldLevel, newLevel);
    ForEachValue(m_subSets, [&](CT7RuleSet* set) { set->ChangeFeatureLevel(oldLevel, newLevel); });
    ForEachValue(m_subLists, [&](CT7RuleList* list) { list->ChangeFeatureLevel(oldLevel, newLevel); });
}
