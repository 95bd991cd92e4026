// Operations that walk every member of a rule set and its nested lists and
// sets: usage, dynamic-rule numbering, redirect-target records, collections,
// origin/global/import flags and the DNS network sets.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7match.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every object of every section, in the sections' fixed order.
template <typename F>
void ForEachObject(const CT7ObjectSet& set, F&& visit) {
    // The lambda is generic because each section holds its own element type; visitors see the
    // element through the base CT7Obj. Empty slots are skipped, so a visitor never has to test for
    // null.
    auto each = [&](const auto& section) {
        for (int i = 0; i < section.Count(); ++i)
            if (CT7Obj* object = section.At(i)) visit(*object);
    };
    // The two app maps are keyed maps, not sections, and this walk does not reach them. Methods
    // that must cover them, such as SetOrigin, loop over them separately.
    each(set.m_net);
    each(set.m_user);
    each(set.m_contentPolicy);
    each(set.m_agentPolicy);
    each(set.m_srv);
    each(set.m_app);
    each(set.m_content);
    each(set.m_proto);
    each(set.m_filter);
    each(set.m_filterGroup);
    each(set.m_urlCatPolicy);
    each(set.m_urlCatCond);
}

template <typename F>
void ForEachRule(const CT7RuleList& list, F&& visit) {
    for (int i = 0; i < list.m_rules.Count(); ++i)
        if (CT7Rule* rule = list.m_rules.At(i)) visit(*rule);
}

// Sub sets and sub lists in name order.
template <typename F>
void ForEachSubSet(const CT7RuleSet& set, F&& visit) {
    for (auto* node = set.m_subSets.First(); node != nullptr; node = set.m_subSets.Next(node))
        if (node->m_value != nullptr) visit(node->GetKey(), *node->m_value);
}

template <typename F>
void ForEachSubList(const CT7RuleSet& set, F&& visit) {
    for (auto* node = set.m_subLists.First(); node != nullptr; node = set.m_subLists.Next(node))
        if (node->m_value != nullptr) visit(node->GetKey(), *node->m_value);
}

// Taking the base type lets one helper serve both the objects of a set and the rules of a list.
void ResetObject(CT7Obj& object, int counter) {
    object.m_usage = counter;
    object.m_lastUsage = 0;
}

// "prefix:" or nothing, followed by `name`.
CBasicString Prefixed(const char* prefix, const char* name) {
    // Null and empty prefixes both count as none. Nested calls chain: "a" and "b" give "a:b", and
    // that with "r1" gives "a:b:r1".
    CBasicString text;
    if (prefix != nullptr && *prefix != '\0') {
        text = prefix;
        text += ":";
    }
    text += name;
    return text;
}

// Names gather under one key as a list with a space after each: r1 and r2 give "r1 r2 ". A name
// added twice appears twice.
void Append(mp2map& map, const CBasicString& key, const char* name) {
    CBasicString& value = map[key];
    value += name;
    value += " ";
}

// Trimming works on a copy because Trim changes its string in place and the text stored in the
// rule or entry must stay as it was. Blank text comes back empty, which callers take as "not set".
CBasicString Trimmed(const CBasicString& text) {
    CBasicString copy = text;
    copy.Trim(" \t");
    return copy;
}

// The members of a service set that carry a plug-in module: TCP and UDP entries.
void CollectPlugins(CT7ServiceSet& set, mp2map& map) {
    for (int i = 0; i < set.m_list.Count(); ++i) {
        CT7Obj* member = set.m_list.GetAt(i);
        // The type is tested before the cast below, since static_cast does no checking of its own.
        if (member == nullptr || (member->GetType() != T7ServiceEntryTCP && member->GetType() != T7ServiceEntryUDP))
            continue;
        CT7ServiceEntry* entry = static_cast<CT7ServiceBase*>(member->AsServiceBase())->AsServiceEntry();
        if (entry == nullptr) continue;
        const CBasicString module = Trimmed(entry->m_pluginModule);
        if (module.Length() > 0) Append(map, module, member->GetName());
    }
}

}  // namespace

// ---- usage ------------------------------------------------------------------------------

void CT7ObjectSet::SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const {
    ForEachObject(*this, [&](CT7Obj& object) { object.SaveUsage(local, global, prefix); });
}

void CT7ObjectSet::LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
    ForEachObject(*this, [&](CT7Obj& object) { object.LoadUsage(local, global, prefix); });
}

void CT7ObjectSet::ResetUsage(int counter) {
    ForEachObject(*this, [&](CT7Obj& object) { ResetObject(object, counter); });
}

void CT7RuleList::SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const {
    ForEachRule(*this, [&](CT7Rule& rule) { rule.SaveUsage(local, global, prefix); });
}

void CT7RuleList::LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
    ForEachRule(*this, [&](CT7Rule& rule) { rule.LoadUsage(local, global, prefix); });
}

void CT7RuleList::ResetUsage(int counter) {
    ForEachRule(*this, [&](CT7Rule& rule) { ResetObject(rule, counter); });
}

// Objects of a sub set are keyed with its prefix as well, so that they do not
// share a counter with objects of the same name in the top set.
void CT7RuleSet::SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const {
    // The base versions are called by qualified name; an unqualified call would come straight back
    // to this method and never end.
    CT7ObjectSet::SaveUsage(local, global, prefix);
    CT7RuleList::SaveUsage(local, global, prefix);
    // The sub set's key replaces the caller's prefix instead of extending it: a set b inside a is
    // saved under b alone. Sub lists keep the caller's prefix. LoadUsage makes the same choices,
    // and the two must stay in step or saved counters are not found again.
    ForEachSubSet(*this, [&](const CBasicString& key, CT7RuleSet& sub) { sub.SaveUsage(local, global, key.CStr()); });
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) { sub.SaveUsage(local, global, prefix); });
}

void CT7RuleSet::LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
    CT7ObjectSet::LoadUsage(local, global, prefix);
    CT7RuleList::LoadUsage(local, global, prefix);
    ForEachSubSet(*this, [&](const CBasicString& key, CT7RuleSet& sub) { sub.LoadUsage(local, global, key.CStr()); });
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) { sub.LoadUsage(local, global, prefix); });
}

void CT7RuleSet::ResetUsage(int counter) {
    CT7ObjectSet::ResetUsage(counter);
    CT7RuleList::ResetUsage(counter);
    ForEachSubSet(*this, [&](const CBasicString&, CT7RuleSet& sub) { sub.ResetUsage(counter); });
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) { sub.ResetUsage(counter); });
}

// ---- dynamic-rule numbering -------------------------------------------------------------

void CT7RuleList::NumberRules(const char* prefix, int noAdd) {
    int count = 0;
    T7DynRuleEntry* table = T7GetDynRuleTable(&count);
    ForEachRule(*this, [&](CT7Rule& rule) {
        // The number is the index of the rule's entry in the shared table. It stays -1 when there
        // is no table, the rule is not dynamic, or no entry matches and none may or can be added.
        // The returns below leave only the lambda, so the walk goes on to the next rule.
        rule.m_ruleNumber = -1;
        if (table == nullptr || rule.m_dynamic == 0) return;
        // The name as the entry can hold it (255 characters and the terminator).
        char name[sizeof table[0].name];
        std::snprintf(name, sizeof name, "%s%s%s", prefix != nullptr && *prefix != '\0' ? prefix : "",
                      prefix != nullptr && *prefix != '\0' ? ":" : "", rule.GetName());
        // The first free slot is only remembered, because a match may lie behind it. With slot 0
        // free and slot 1 holding "a:r1", rule r1 under prefix a gets 1; taking slot 0 at once
        // would give the rule a second entry.
        int free = -1;
        for (int i = 0; i < count; ++i) {
            T7DynRuleEntry& entry = table[i];
            if (entry.inUse == 0) {
                if (free < 0) free = i;
                continue;
            }
            if (std::strncmp(entry.name, name, sizeof entry.name) == 0) {
                entry.seen = 1;
                rule.m_ruleNumber = i;
                return;
            }
        }
        // With noAdd set the call is a pure lookup: known rules get their number and the table
        // gains no entries.
        if (noAdd != 0 || free < 0) return;
        T7DynRuleEntry& entry = table[free];
        entry.inUse = 1;
        entry.seen = 1;
        // Clearing the whole field supplies the terminator, which the copy below leaves out. The
        // name was cut to one character less than the field, so there is room for it.
        std::memset(entry.name, 0, sizeof entry.name);
        std::memcpy(entry.name, name, std::strlen(name));
        // A reused slot must not hand the values of its former rule to the new one.
        entry.state = 0;
        entry.word272 = 0;
        entry.word276 = 0;
        rule.m_ruleNumber = free;
    });
}

void CT7RuleSet::NumberRules(const char* prefix, int noAdd) {
    // The set's own rules go first, so on an empty table they take lower slots than the rules of
    // nested sets and lists.
    CT7RuleList::NumberRules(prefix, noAdd);
    const bool table = T7GetDynRuleTable(nullptr) != nullptr;
    ForEachSubSet(*this, [&](const CBasicString& key, CT7RuleSet& sub) {
        // The temporary string lives until the call returns, so the pointer from CStr stays valid
        // throughout the recursion.
        sub.NumberRules(Prefixed(prefix, key.CStr()).CStr(), noAdd);
    });
    ForEachSubList(*this, [&](const CBasicString& key, CT7RuleList& sub) {
        // With a table, rules of a sub list are looked up by their bare name, without the list's
        // key. Without one the prefix has no effect, since every rule gets -1 before a name is
        // built.
        if (table)
            sub.NumberRules(nullptr, noAdd);
        else
            sub.NumberRules(Prefixed(prefix, key.CStr()).CStr(), noAdd);
    });
}

// ---- collections ------------------------------------------------------------------------

void CT7RuleList::CollectAclServiceRules(mp2map& map, int depth) {
    // Only the outermost call, at depth 0, starts with an empty map. Nested calls pass depth + 1
    // and add to what is already there.
    if (depth == 0) map = mp2map();
    ForEachRule(*this, [&](CT7Rule& rule) {
        const CBasicString service = Trimmed(rule.m_aclService);
        if (service.Length() > 0) Append(map, service, rule.GetName());
    });
}

void CT7RuleSet::CollectAclServiceRules(mp2map& map, int depth) {
    // This call must come first: at depth 0 it clears the map, and anything collected earlier
    // would be lost.
    CT7RuleList::CollectAclServiceRules(map, depth);
    ForEachSubSet(*this, [&](const CBasicString&, CT7RuleSet& sub) { sub.CollectAclServiceRules(map, depth + 1); });
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) { sub.CollectAclServiceRules(map, depth + 1); });
}

void CT7RuleList::CollectPluginModules(mp2map& map, int depth) {
    if (depth == 0) map = mp2map();
    ForEachRule(*this, [&](CT7Rule& rule) {
        int isExplicit = 0;
        CT7Obj* service = rule.GetServiceObject(&isExplicit);
        // A rule whose service is not flagged as explicit adds nothing here. The service sets
        // stored in a rule set are read from m_srv by the rule-set version below.
        if (isExplicit == 0) return;
        if (CT7ServiceSet* set = service->AsServiceSet()) CollectPlugins(*set, map);
    });
}

void CT7RuleSet::CollectPluginModules(mp2map& map, int depth) {
    CT7RuleList::CollectPluginModules(map, depth);
    // The set's own service sets follow the base call because that call may clear the map.
    for (int i = 0; i < m_srv.Count(); ++i)
        if (CT7ServiceSet* set = m_srv.At(i)) CollectPlugins(*set, map);
    ForEachSubSet(*this, [&](const CBasicString&, CT7RuleSet& sub) { sub.CollectPluginModules(map, depth + 1); });
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) { sub.CollectPluginModules(map, depth + 1); });
}

// ---- redirect targets -------------------------------------------------------------------

int CT7RuleList::ExportRedirectTargets(void* buffer, int capacity, const char* prefix) {
    int produced = 0;
    auto* records = static_cast<T7RedirectTargetRecord*>(buffer);
    ForEachRule(*this, [&](CT7Rule& rule) {
        // Once capacity is reached the remaining rules are still visited but skipped. The type
        // test is what makes the cast below valid.
        if (produced >= capacity || rule.m_pAction == nullptr || rule.m_pAction->GetType() != T7ActionRedirect) return;
        const auto& redirect = static_cast<const CT7ActionRedirect&>(*rule.m_pAction);
        const CT7IPList& list = redirect.m_ipList;
        // A redirect with fewer than two addresses yields no record and does not count towards the
        // result.
        if (list.m_count < 2) return;
        // With a null buffer the records are only counted. The count is still limited by capacity,
        // so a caller that wants the full number must pass a large enough one.
        if (records != nullptr) {
            T7RedirectTargetRecord& record = records[produced];
            // Clearing first leaves zeros in the array places beyond the counts written below.
            std::memset(&record, 0, sizeof record);
            // The name is cut to the field with its terminator.
            std::snprintf(record.name, sizeof record.name, "%s%s%s",
                          prefix != nullptr && *prefix != '\0' ? prefix : "",
                          prefix != nullptr && *prefix != '\0' ? ":" : "", rule.GetName());
            // The count is cut to the array size, so the stored count and the number of copied
            // pairs agree.
            const int n = list.m_count > CT7IPList::kMax ? CT7IPList::kMax : list.m_count;
            record.count = n;
            for (int i = 0; i < n; ++i) {
                record.address[i] = list.m_addr[i];
                record.port[i] = list.m_port[i];
            }
            const int m = redirect.m_criticalPort > CT7ActionRedirect::kMaxCriticalPorts
                              ? CT7ActionRedirect::kMaxCriticalPorts
                              : redirect.m_criticalPort;
            record.criticalCount = m;
            for (int i = 0; i < m; ++i) record.criticalPort[i] = redirect.m_criticalPorts[i];
        }
        ++produced;
    });
    return produced;
}

int CT7RuleSet::ExportRedirectTargets(void* buffer, int capacity, const char* prefix) {
    int produced = CT7RuleList::ExportRedirectTargets(buffer, capacity, prefix);
    // The lambda captures produced by reference and so gives the next free record at each call.
    // With capacity 10 and 3 own records, the first sub list gets record 3 and room for 7. A null
    // buffer stays null, which keeps the nested calls in counting mode.
    auto at = [&]() -> void* {
        return buffer != nullptr ? static_cast<T7RedirectTargetRecord*>(buffer) + produced : nullptr;
    };
    ForEachSubList(*this, [&](const CBasicString&, CT7RuleList& sub) {
        if (produced < capacity) produced += sub.ExportRedirectTargets(at(), capacity - produced, prefix);
    });
    // Sub lists come before sub sets here, unlike in the other walks, and this fixes the order of
    // the records. Each sub set passes its own name as the prefix, not a chain of outer names.
    ForEachSubSet(*this, [&](const CBasicString&, CT7RuleSet& sub) {
        if (produced < capacity) produced += sub.ExportRedirectTargets(at(), capacity - produced, sub.GetName());
    });
    return produced;
}

// ---- flags ------------------------------------------------------------------------------

void CT7ObjectSet::SetAllImported() {
    // Together with m_global, this mark decides what PurgeImportedGlobals may remove.
    ForEachObject(*this, [](CT7Obj& object) { object.m_nImportIndex = 1; });
    for (auto* node = m_customApps.First(); node != nullptr; node = m_customApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_nImportIndex = 1;
    for (auto* node = m_overrideApps.First(); node != nullptr; node = m_overrideApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_nImportIndex = 1;
}

CStatus CT7ObjectSet::SetOrigin(const char* origin) {
    // The value is checked before any object is touched, so a failed check leaves all origins
    // unchanged.
    CStatus status = T7CheckValue(origin, "origin");
    if (!status.IsOk()) return status;
    ForEachObject(*this, [&](CT7Obj& object) { object.m_origin = origin != nullptr ? origin : ""; });
    for (auto* node = m_customApps.First(); node != nullptr; node = m_customApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_origin = origin != nullptr ? origin : "";
    for (auto* node = m_overrideApps.First(); node != nullptr; node = m_overrideApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_origin = origin != nullptr ? origin : "";
    return CStatus(0);
}

void CT7ObjectSet::SetGlobal(int global) {
    ForEachObject(*this, [&](CT7Obj& object) { object.m_global = global; });
    for (auto* node = m_customApps.First(); node != nullptr; node = m_customApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_global = global;
    for (auto* node = m_overrideApps.First(); node != nullptr; node = m_overrideApps.Next(node))
        if (node->m_value != nullptr) node->m_value->m_global = global;
}

// ---- DNS network sets -------------------------------------------------------------------

void CT7ObjectSet::ForEachDnsNetSet(DnsNetSetCallback callback, void* context) {
    if (callback == nullptr) return;
    for (int i = 0; i < m_net.Count(); ++i) {
        CT7NetSet* set = m_net.At(i);
        // Other kinds of network set are passed over. The resolved pointer is handed on as stored,
        // with no null test here.
        if (set != nullptr && set->m_netType == 5) callback(context, set->GetName(), set->m_dnsLifetime, set->m_pResolved);
    }
}

void CT7RuleSet::ForEachDnsNetSet(DnsNetSetCallback callback, void* context) {
    CT7ObjectSet::ForEachDnsNetSet(callback, context);
    ForEachSubSet(*this, [&](const CBasicString&, CT7RuleSet& sub) { sub.ForEachDnsNetSet(callback, context); });
}

// ---- purge of imported global objects ---------------------------------------------------

namespace {

// Both flags must be set: a global object without an import mark, or an imported one that is not
// global, is kept. Null gives false, so callers can test a slot directly and use the object after
// a true result.
bool Imported(const CT7Obj* object) { return object != nullptr && object->m_global != 0 && object->m_nImportIndex != 0; }

// These overloads give the differently named clearing methods one name, so that PurgeSection can
// be a single template. A section purged through it needs a matching overload for its element
// type.
void EmptyMembers(CT7NetSet& set) { set.Clear(); }
void EmptyMembers(CT7UserSet& set) { set.Clear(); }
void EmptyMembers(CT7UrlCatPolicy& policy) { policy.Reset(); }
void EmptyMembers(CT7UrlCatCond& condition) { condition.ClearCategories(); }
void EmptyMembers(CT7ServiceSet& set) { set.Clear(); }
void EmptyMembers(CT7AppSet& set) { set.Clear(); }
void EmptyMembers(CT7FilterGroup& group) { group.Clear(); }
void EmptyMembers(CT7Filter& filter) { filter.ClearEntries(); }
void EmptyMembers(CT7ContentPolicy& policy) { policy.ClearEntries(); }
void EmptyMembers(CT7AgentPolicy& policy) { policy.Clear(); }

template <typename T>
void RemoveAt(CT7Section<T>& section, int i) {
    T* object = section.list.GetAt(i);
    // The index is dropped as a whole because it would no longer match the list once a member is
    // gone.
    section.oidIndex.reset();
    if (object != nullptr) {
        // The name may lead to another object in the map. Its node is removed only if it points to
        // the object being deleted, so a namesake keeps its entry.
        if (CT7ObjMap::Node* node = section.map.Find(object->m_name); node != nullptr && node->m_value == object)
            section.map.Remove(node, 1);
        // References to other objects are given up while this object still exists, so that their
        // referrer lists do not keep a pointer to deleted memory.
        object->ReleaseRefs();
        delete object;
    }
    section.list.Remove(i, 1);
}

// Both passes from the last member to the first.
template <typename T>
void PurgeSection(CT7Section<T>& section) {
    // The first pass empties every imported object before any is deleted, so members of one
    // another no longer hold each other. If A contains B and both are imported, B has lost that
    // referrer before the second pass, whatever their order.
    for (int i = section.Count() - 1; i >= 0; --i)
        if (T* object = section.At(i); Imported(object)) EmptyMembers(*object);
    // Going backwards keeps the index valid: a removal shifts only the later members, which have
    // already been visited. An object that still has referrers stays in the section, but with its
    // members emptied.
    for (int i = section.Count() - 1; i >= 0; --i) {
        T* object = section.At(i);
        if (Imported(object) && object->Referrers().Count() == 0) RemoveAt(section, i);
    }
}

void PurgeAppMap(CT7CustomAppMap& map) {
    // Keys are gathered first because removing a node during the walk would pull it from under the
    // call to Next.
    std::vector<int32_t> keys;
    for (auto* node = map.First(); node != nullptr; node = map.Next(node))
        if (Imported(node->m_value)) keys.push_back(node->GetKey());
    for (const int32_t key : keys) {
        CT7CustomAppMap::Node* node = map.Find(key);
        if (node == nullptr) continue;
        // The app pointer is read before its node is removed, since the node cannot be used
        // afterwards. Deleting a null pointer does nothing, so only ReleaseRefs needs the test.
        CT7CustomApp* app = node->m_value;
        map.Remove(node, 1);
        if (app != nullptr) app->ReleaseRefs();
        delete app;
    }
}

}  // namespace

void CT7ObjectSet::PurgeImportedGlobals() {
    PurgeSection(m_net);
    PurgeSection(m_user);
    PurgeSection(m_urlCatPolicy);
    PurgeSection(m_urlCatCond);
    PurgeSection(m_srv);
    PurgeSection(m_app);
    PurgeSection(m_content);
    PurgeSection(m_proto);
    PurgeAppMap(m_customApps);
    PurgeAppMap(m_overrideApps);
    // Filter groups go before filters. A filter held only by an imported group has then lost that
    // referrer when its own section is examined and can be deleted; in the reverse order it would
    // stay behind, emptied.
    PurgeSection(m_filterGroup);
    PurgeSection(m_filter);
    PurgeSection(m_contentPolicy);
    PurgeSection(m_agentPolicy);
}
