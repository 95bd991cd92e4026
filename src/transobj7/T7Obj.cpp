/*
 * Gives rule objects their shared root behaviour: two-way links between objects, copying, usage
 * counters stored under a text key, and neutral defaults for operations that a type may replace.
 * AddReference and RemoveReference change both ends of a link together, and the destructor relies
 * on that to reach the objects that still point here. Clone runs through NewInstance and CopyTo,
 * which passes the name through the target's Rename and carries over neither links nor usage. Two
 * process-wide values act on later calls: the skip flag on SetComment and the diff context on new
 * diff records.
 */
#include "transobj7/tobj7.h"

#include <atomic>

int g_T7DiffContext = 0;

namespace {
std::atomic<bool> g_skipComments{false};
}  // namespace

// ---- reference sets and diff records ----------------------------------------

bool CT7ObjSet::Insert(CT7Obj* object) {
    if (object == nullptr || Contains(object)) return false;
    return Add(Key(object), object) != nullptr;
}

bool CT7ObjSet::Erase(const CT7Obj* object) {
    Node* node = Find(Key(object));
    if (node == nullptr) return false;
    Remove(node, 1);
    return true;
}

CT7DiffAction::CT7DiffAction() : m_context(g_T7DiffContext) {}

// A fresh record is assigned, so m_context takes the value g_T7DiffContext has now, not the one
// from when this record was made.
void CT7DiffAction::Reset() {
    *this = CT7DiffAction();
    m_secondPos = 0;
    m_firstPos = 0;
}

// ---- the root object -------------------------------------------------------

CT7Obj::CT7Obj(CT7RuleSet* owner, CT7Obj* parent) : m_pParent(parent), m_pOwner(owner) {}

// Both loops ask for First() again, because each pass removes the node it looked at. Derived
// destructors have already run by now, so ReferenceDestroyed must use the pointer it gets for no
// more than the root part or a comparison.
CT7Obj::~CT7Obj() {
    while (CT7ObjSet::Node* node = m_references.First()) RemoveReference(node->m_value);
    // A referrer must not keep a link to an object that is gone.
    while (CT7ObjSet::Node* node = m_referrers.First()) {
        CT7Obj* referrer = node->m_value;
        m_referrers.Remove(node, 1);
        referrer->m_references.Erase(this);
        referrer->ReferenceDestroyed(this);
    }
}

// AssignOid and Rename live with the rule set, whose maps and ids they use.

CStatus CT7Obj::SetComment(const char* comment) {
    CStatus status = T7CheckValue(comment, "comment");
    if (!status.IsOk()) return status;
    // The text is checked first, so a bad comment fails even while comments are skipped; skipping
    // keeps the old comment.
    if (SkipComments()) return CStatus(0);
    m_comment = comment != nullptr ? comment : "";
    return CStatus(0);
}

void CT7Obj::SetRGB(int red, int green, int blue) {
    m_rgb[0] = red;
    m_rgb[1] = green;
    m_rgb[2] = blue;
}

void CT7Obj::GetRGB(int& red, int& green, int& blue) const {
    red = m_rgb[0];
    green = m_rgb[1];
    blue = m_rgb[2];
}

void CT7Obj::ChangeFeatureLevel(int oldLevel, int newLevel) {
    (void)oldLevel;
    (void)newLevel;
}

// Depth-first walk that calls Add once per path, not once per object. The depth limit is what ends
// a cycle: if A and B refer just to each other, a call on A at depth 0 leads to 11 Adds, at depths
// 0 to 10.
void CT7Obj::CollectRefs(CT7ObjPList& list, int depth) {
    if (depth == 0) list.RemoveAll();
    if (depth > 10) return;
    for (CT7ObjSet::Node* node = m_references.First(); node != nullptr; node = m_references.Next(node)) {
        list.Add(node->m_value);
        node->m_value->CollectRefs(list, depth + 1);
    }
}

void CT7Obj::AfterParse() {}

void CT7Obj::CopyTo(CT7Obj* target) const {
    if (target == nullptr || target == this) return;
    (void)target->Rename(m_name.CStr());
    target->m_comment = m_comment;
    target->m_readOnly = m_readOnly;
    target->m_origin = m_origin;
    target->m_global = m_global;
    target->SetRGB(m_rgb[0], m_rgb[1], m_rgb[2]);
    target->m_nImportIndex = m_nImportIndex;
}

namespace {
// Gives type::prefix:name, or type::name for a null or empty prefix; saving and loading must pass
// the same prefix to meet at the same key.
CBasicString UsageKey(const CT7Obj& object, const char* prefix) {
    CBasicString key(object.GetTypeName());
    key += "::";
    if (prefix != nullptr && *prefix != '\0') {
        key += prefix;
        key += ":";
    }
    key += object.GetName();
    return key;
}
}  // namespace

void CT7Obj::SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const {
    if (m_usage <= 0) return;
    CT7UsageMap& map = m_global != 0 ? global : local;
    map.GetOrAdd(UsageKey(*this, prefix)) = CT7Usage{m_usage, m_lastUsage};
}

// m_global plays no part here: a local entry wins over a global one with the same key, and with
// neither the counters go back to 0.
void CT7Obj::LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
    const CBasicString key = UsageKey(*this, prefix);
    const CT7UsageMap::Node* node = local.Find(key);
    if (node == nullptr) node = global.Find(key);
    m_usage = node != nullptr ? node->m_value.usage : 0;
    m_lastUsage = node != nullptr ? node->m_value.lastUsage : 0;
}

CStatus CT7Obj::NoVfwConversion() const { return CStatus(3, "No Velt  conversion for Obj Type %s", GetTypeName()); }

CStatus CT7Obj::ConvertFromVfw(const mp2map& vars, int index) {
    (void)vars;
    (void)index;
    return NoVfwConversion();
}

CStatus CT7Obj::ConvertToVfw(mp2map& vars, int index) const {
    (void)vars;
    (void)index;
    return NoVfwConversion();
}

void CT7Obj::Describe(CBasicString& out) const { out = m_name; }

void CT7Obj::Export(int32_t, uint32_t, int, uint32_t, int, const char*, T7FlatRuleRecord*, mp2list*, void*) {}

void CT7Obj::ExportDefault(int32_t protocol, const uint8_t*, int srcPort, const uint8_t*, int dstPort,
                           const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    Export(protocol, 0, srcPort, 0, dstPort, service, record, serviceNames, ninth);
}

int CT7Obj::MatchAddress(int, uint32_t, uint32_t, CT7ObjPList*) { return 0; }

CStatus CT7Obj::ResolveRefs() { return CStatus(0); }

void CT7Obj::ReleaseRefs() {}

void CT7Obj::AddReference(CT7Obj* target) {
    if (target == nullptr) return;
    // Insert refuses duplicates, so repeated calls leave one link and a single RemoveReference
    // undoes them all.
    m_references.Insert(target);
    target->m_referrers.Insert(this);
}

void CT7Obj::RemoveReference(CT7Obj* target) {
    if (target == nullptr) return;
    m_references.Erase(target);
    target->m_referrers.Erase(this);
}

CT7Obj* CT7Obj::Clone(CT7RuleSet* owner) const {
    CT7Obj* copy = NewInstance(owner);
    if (copy != nullptr) CopyTo(copy);
    return copy;
}

bool CT7Obj::HasOid(int32_t base, int32_t sequence, int32_t stamp) const {
    return HasCompleteOid() && m_oid[0] == base && m_oid[1] == sequence && m_oid[2] == stamp;
}

void CT7Obj::PrintTo(CBasicString& out, int indent, int header) const {
    out = "";
    Print(out, indent, header);
}

void CT7Obj::SetSkipComments(bool skip) { g_skipComments.store(skip); }

bool CT7Obj::SkipComments() { return g_skipComments.load(); }
