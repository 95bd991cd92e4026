// Filter objects: entries, filters with their service reference, filter
// groups and the two reference classes: text format, copies, binding,
// descriptions and the diff of their lists.

#include "transobj7/T7DiffText.h"
#include "transobj7/T7ServiceTags.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <cstring>

namespace {

// SetRef with the stored name and id; still unbound, the owner's external
// resolver is asked and `view` picks the class out of its answer.
template <typename Ref, typename View>
CStatus ResolveRef(Ref& ref, View view, const char* kind) {
    // Name and id are copied first, so that SetRef does not read its arguments from the very
    // fields of the reference it works on.
    const CBasicString name(ref.GetRefName());
    int32_t oid[3];
    std::memcpy(oid, ref.m_refOid, sizeof oid);
    (void)ref.SetRef(name.CStr(), oid);
    // An empty name counts as a reference that is meant to be unset, so it succeeds without asking
    // the resolver.
    if (ref.m_pTarget != nullptr || name.Length() == 0) return CStatus(0);
    CT7RuleSet* owner = ref.m_pOwner;
    if (owner != nullptr && owner->m_resolver != nullptr) {
        CT7Obj* found = owner->m_resolver(&ref, name.CStr(), owner->m_pResolverContext);
        // The resolver may return an object of another class. `view` turns that into null, and the
        // reference then stays unbound and ends with status 6.
        CT7Obj* target = found != nullptr ? view(found) : nullptr;
        if (target != nullptr) (void)ref.SetTarget(target);
    }
    if (ref.m_pTarget == nullptr) return CStatus(6, "%s object '%s' not found", kind, name.CStr());
    return CStatus(0);
}

// The member-list diff of filters and groups: child section "Pattern List".
template <typename Builder, typename List>
int DiffMembers(CT7DiffSection* section, const List& mine, const List& theirs, int kind, Builder builder) {
    // The builder describes the element type of the list, which lets filters and groups share the
    // same section name and comparison.
    return t7difftext::DiffMemberList(section, "Pattern List", builder, mine, theirs, kind);
}

}  // namespace

// ---- entries -----------------------------------------------------------------

void CT7FilterEntry::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7FilterEntry* copy = target != nullptr ? target->AsFilterEntry() : nullptr;
    // A target of another class has received the base part only. Copying onto itself stops here as
    // well.
    if (copy == nullptr || copy == this) return;
    copy->m_dir = m_dir;
    copy->m_os = m_os;
    copy->m_oe = m_oe;
    copy->m_patt = m_patt;
    copy->m_type = m_type;
    copy->m_action = m_action;
}

CStatus CT7FilterEntry::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // A missing tag gets a fixed default, 1 for "dir" and "type" and 0 for the others, so values
    // from an earlier parse do not survive.
    m_dir = t7tags::Int(tags, "dir", 1);
    m_type = t7tags::Int(tags, "type", 1);
    m_action = t7tags::Int(tags, "action", 0);
    m_os = t7tags::Int(tags, "os", 0);
    m_oe = t7tags::Int(tags, "oe", 0);
    t7tags::Text(tags, "patt", m_patt);
    return CStatus(0);
}

void CT7FilterEntry::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    t7tags::PrintLine(out, n, "dir", m_dir);
    t7tags::PrintLine(out, n, "type", m_type);
    // An action of 0 is left out of the text. Parse uses 0 when the tag is missing, so the value
    // comes back unchanged.
    if (m_action != 0) t7tags::PrintLine(out, n, "action", m_action);
    t7tags::PrintLine(out, n, "os", m_os);
    t7tags::PrintLine(out, n, "oe", m_oe);
    t7tags::PrintLine(out, n, "patt", m_patt.CStr());
    t7tags::CloseObject(out, indent, header);
}

// ---- filters -----------------------------------------------------------------

void CT7Filter::Resolve() { (void)m_srv.Resolve(); }

// Binds the service by its name in the filter's owner. A null or empty name unbinds. An unknown
// name also unbinds the previous service, but returns status 6.
CStatus CT7Filter::SetServiceByName(const char* name) {
    if (name == nullptr || *name == '\0') return SetServiceRef(nullptr);
    CT7ServiceSet* found = m_pOwner != nullptr ? m_pOwner->FindService(name) : nullptr;
    (void)SetServiceRef(found);
    if (found == nullptr) return CStatus(6, "Object %s not found", name);
    return CStatus(0);
}

void CT7Filter::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7Filter* copy = target != nullptr ? target->AsFilter() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->ClearEntries();
    // AddEntry with takeItself 0 clones the entry for the copy's owner. Using the current count as
    // position appends, which keeps the order of the entries.
    for (int i = 0; i < m_pattlist.Count(); ++i) (void)copy->AddEntry(m_pattlist.GetAt(i), copy->m_pattlist.Count(), 0);
    // The service is looked up by name in the copy's owner, so the copy never points at a service
    // of another rule set through this step. If the name is unknown there, the copy has no
    // service.
    if (m_srv.GetTarget() != nullptr)
        (void)copy->SetServiceByName(m_srv.GetTarget()->GetName());
    else
        (void)copy->SetServiceRef(nullptr);
    copy->m_action = m_action;
}

CStatus CT7Filter::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    // Entries are cleared only after the base class has parsed successfully, so an error there
    // leaves the old list in place. Without a "pattlist" tag the filter ends up with no entries.
    ClearEntries();
    if (const CBasicString* list = t7tags::Find(tags, "pattlist")) {
        status = t7tags::ReadObjects(*list, m_pOwner, [this](CT7Obj* object) {
            CT7FilterEntry* entry = object->AsFilterEntry();
            // The new entry is handed over without cloning. An object of another class, or one
            // that could not be stored, is still owned here and is deleted. Reading then goes on,
            // since the callback reports success either way.
            if (entry == nullptr || AddEntry(entry, m_pattlist.Count(), 1) == nullptr) delete object;
            return CStatus(0);
        });
        if (!status.IsOk()) return status;
    }
    (void)SetServiceRef(nullptr);
    if (const CBasicString* srv = t7tags::Find(tags, "srv")) {
        int pos = 0;
        // The text is read into the embedded reference itself, so no new object is created and its
        // parent link remains.
        status = T7ReadTypedObject(*srv, pos, &m_srv);
        if (!status.IsOk()) return status;
    }
    m_action = t7tags::Int(tags, "action", 0);
    return CStatus(0);
}

void CT7Filter::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    const int n = indent + 1;
    T7WriteIndent(out, n, '\t');
    out += "srv={\n";
    // The reference is printed as a complete object with its header, one level deeper than the
    // "srv" block around it, which is the nested form Parse reads back.
    m_srv.Print(out, indent + 2, 1);
    T7WriteIndent(out, n, '\t');
    out += "}\n";
    t7tags::PrintLine(out, n, "action", m_action);
    t7tagtext::PrintObjects(out, indent + 1, "pattlist", m_pattlist);
    t7tags::CloseObject(out, indent, header);
}

void CT7Filter::Describe(CBasicString& out) const {
    out = m_name;
    // Without a bound service the description is the plain name. Otherwise a filter "f1" on "http"
    // reads "f1 for http".
    if (m_srv.GetTarget() == nullptr) return;
    out += " for ";
    out += m_srv.GetTarget()->GetName();
}

int CT7Filter::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                            CBasicString* theirs, int kind) {
    CT7Filter* otherFilter = other != nullptr ? other->AsFilter() : nullptr;
    if (tag == "pattlist") {
        // Stands in when there is no other filter or it has another class, so the entries are
        // compared with an empty list.
        static const CT7FilterEntryList kEmpty;
        return DiffMembers(section, m_pattlist, otherFilter != nullptr ? otherFilter->m_pattlist : kEmpty, kind,
                           T7DiffFilterEntryList);
    }
    // Only the two texts are filled in here. Control then falls through to the base class, which
    // receives them along with the tag.
    if (tag == "srv") {
        m_srv.Describe(*mine);
        if (otherFilter != nullptr) otherFilter->m_srv.Describe(*theirs);
    }
    return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
}

// ---- references --------------------------------------------------------------

CBasicString CT7FilterRef::GetKey() const {
    // The key is the description. It is built in a member of the reference even though the method
    // is const, and a copy is returned.
    Describe(m_keyText);
    return m_keyText;
}

CStatus CT7FilterRef::Resolve() {
    return ResolveRef(*this, [](CT7Obj* found) -> CT7Obj* { return found->AsFilter(); }, "filter");
}

CStatus CT7FilterGroupRef::Resolve() {
    return ResolveRef(*this, [](CT7Obj* found) -> CT7Obj* { return found->AsFilterGroup(); }, "filterGroup");
}

// ---- groups ------------------------------------------------------------------

void CT7FilterGroup::Resolve() {
    // Resolves each reference on its own and ignores the results, so one filter that cannot be
    // found does not stop the others.
    for (int i = 0; i < m_list.Count(); ++i)
        if (m_list.GetAt(i) != nullptr) (void)m_list.GetAt(i)->Resolve();
}

// Adds a reference to a filter that already exists in the owner. An unknown name, a null name or a
// missing owner changes nothing and is not reported.
void CT7FilterGroup::AddFilterByName(const char* name, int position) {
    if (m_pOwner == nullptr || name == nullptr) return;
    CT7Filter* filter = m_pOwner->FindFilter(name);
    if (filter == nullptr) return;
    auto* ref = new CT7FilterRef(m_pOwner);
    (void)ref->SetTarget(filter);
    ref->m_pParent = this;
    auto* node = new CT7FilterRefList::Node(ref);
    m_list.InsertAt(node, position);
}

void CT7FilterGroup::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7FilterGroup* copy = target != nullptr ? target->AsFilterGroup() : nullptr;
    if (copy == nullptr || copy == this) return;
    // The old references go first, then the bound ones are added again by filter name in the
    // copy's owner. Unbound references, and filters that owner does not know, are left out of the
    // copy.
    copy->Clear();
    for (int i = 0; i < m_list.Count(); ++i) {
        const CT7FilterRef* ref = m_list.GetAt(i);
        if (ref != nullptr && ref->GetTarget() != nullptr)
            copy->AddFilterByName(ref->GetTarget()->GetName(), copy->m_list.Count());
    }
}

CStatus CT7FilterGroup::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    Clear();
    const CBasicString* list = t7tags::Find(tags, "list");
    if (list == nullptr) return CStatus(0);
    return t7tags::ReadObjects(*list, m_pOwner, [this](CT7Obj* object) {
        CT7FilterRef* ref = object->AsFilterRef();
        // The list takes over the object that was read. Anything that is not a filter reference,
        // or cannot be added, is deleted and skipped without ending the parse.
        if (ref == nullptr || m_list.Add(ref) == nullptr) {
            delete object;
            return CStatus(0);
        }
        // Parent and owner are set only after the list has accepted the reference, since a refused
        // one has already been deleted.
        ref->m_pParent = this;
        ref->m_pOwner = m_pOwner;
        return CStatus(0);
    });
}

void CT7FilterGroup::Print(CBasicString& out, int indent, int header) const {
    t7tags::OpenObject(out, indent, header, *this);
    t7tagtext::PrintObjects(out, indent + 1, "list", m_list);
    t7tags::CloseObject(out, indent, header);
}

int CT7FilterGroup::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                                 CBasicString* theirs, int kind) {
    // Only the "list" property needs a member-by-member comparison, and all other tags are left to
    // the base class.
    if (!(tag == "list")) return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);
    static const CT7FilterRefList kEmpty;
    CT7FilterGroup* otherGroup = other != nullptr ? other->AsFilterGroup() : nullptr;
    return DiffMembers(section, m_list, otherGroup != nullptr ? otherGroup->m_list : kEmpty, kind,
                       T7DiffFilterRefList);
}
