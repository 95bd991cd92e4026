// Construction, release and membership of the object families.

#include "transobj7/ruleobj7.h"

#include <cstring>
#include <initializer_list>

namespace {

// Unless `takeItself`, `member` is replaced by its clone for the holder's
// owner; the stored member gets the holder as parent and its owner, and goes
// into `list` at `position` (0 or less: front; past the end: append).
template <typename T>
T* InsertMember(CT7PtrList<T>& list, T* member, int position, int takeItself, CT7Obj* holder) {
    // A null member is answered with null before the list or the holder is touched.
    if (member == nullptr) return nullptr;
    T* stored = member;
    // With takeItself 0 the caller keeps `member` and the list gets a separate object, so the
    // returned pointer differs from the one passed in. Otherwise the list takes over `member`
    // itself and the same pointer comes back.
    if (takeItself == 0) {
        CT7Obj* copy = member->Clone(holder->m_pOwner);
        // Clone answers with the base class, so the cast checks that the copy fits this list. A
        // null copy also ends here, because the cast of null is null and deleting null does
        // nothing.
        stored = dynamic_cast<T*>(copy);
        if (stored == nullptr) {
            delete copy;
            return nullptr;
        }
    }
    stored->m_pParent = holder;
    stored->m_pOwner = holder->m_pOwner;
    auto* node = new (std::nothrow) typename CT7PtrList<T>::Node(stored);
    // The nothrow allocation above gives null on failure, so both a missing node and a refused
    // insertion take the same way out.
    if (node == nullptr || list.InsertAt(node, position) == nullptr) {
        delete node;
        // Only a clone made here is deleted. A member passed with takeItself stays with the caller
        // on failure, which is why CT7Filter::Parse deletes its object when AddEntry answers null.
        if (stored != member) delete stored;
        return nullptr;
    }
    return stored;
}

// Asks the members to drop their references to other objects. The members themselves stay in the
// list, and empty positions are skipped.
template <typename T>
void ReleaseAll(const CT7PtrList<T>& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetAt(i) != nullptr) list.GetAt(i)->ReleaseRefs();
}

// Passes a change of feature level down to the members, with both the old and the new level,
// skipping empty positions.
template <typename T>
void ChangeAll(const CT7PtrList<T>& list, int oldLevel, int newLevel) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetAt(i) != nullptr) list.GetAt(i)->ChangeFeatureLevel(oldLevel, newLevel);
}

// Finishes the set-up of an object held by value. Constructors give such members only the owner,
// so the link to the holder has to be set here once the holder exists.
void Embed(CT7Obj& embedded, CT7Obj* holder) {
    embedded.m_pParent = holder;
    embedded.m_pOwner = holder->m_pOwner;
}

// Builds the names of dependent objects from the name of their holder: "r1" and ":src" give
// "r1:src".
CBasicString Suffixed(const char* name, const char* suffix) {
    CBasicString text(name);
    text += suffix;
    return text;
}

}  // namespace

// ---- network ---------------------------------------------------------------

CT7NetEntry::CT7NetEntry(CT7RuleSet* owner) : CT7NetBase(owner) {}

// The two IPv6 buffers are arrays and need the array form of delete, while the user reference is a
// single object.
CT7NetEntry::~CT7NetEntry() {
    delete[] m_pAddr6;
    delete[] m_pMask6;
    delete m_pUserRef;
}

// Unbinds the user reference but keeps the reference object, which the destructor deletes.
void CT7NetEntry::ReleaseRefs() {
    if (m_pUserRef != nullptr) (void)m_pUserRef->SetTarget(nullptr);
}

// Deletes the members of both lists and the bridge references. The geographic selection and the
// bridge address, mask and device are left as they are.
void CT7NetSet::Clear() {
    m_list.DeleteObjects();
    m_neglist.DeleteObjects();
    m_bridgePARPRefs.DeleteObjects();
    m_activeBridge = 0;
}

// Unlike Clear, this keeps the members and only unbinds them. The bridge references are deleted
// outright because SetActiveBridge builds them from the members, and the flag is reset to match
// the empty list.
void CT7NetSet::ReleaseRefs() {
    ReleaseAll(m_list);
    ReleaseAll(m_neglist);
    m_bridgePARPRefs.DeleteObjects();
    m_activeBridge = 0;
}

void CT7NetSet::ChangeFeatureLevel(int oldLevel, int newLevel) {
    ChangeAll(m_list, oldLevel, newLevel);
    ChangeAll(m_neglist, oldLevel, newLevel);
}

CT7NetBase* CT7NetSet::AddMember(CT7NetBase* member, int position, int takeItself) {
    return InsertMember(m_list, member, position, takeItself, this);
}

// Negated members live in their own list with their own positions, so an index here is independent
// of the one used by AddMember.
CT7NetBase* CT7NetSet::AddNegMember(CT7NetBase* member, int position, int takeItself) {
    return InsertMember(m_neglist, member, position, takeItself, this);
}

// ---- service and user --------------------------------------------------------

void CT7ServiceSet::ReleaseRefs() { ReleaseAll(m_list); }

CT7ServiceBase* CT7ServiceSet::AddMember(CT7ServiceBase* member, int position, int takeItself) {
    return InsertMember(m_list, member, position, takeItself, this);
}

void CT7UserSet::ReleaseRefs() { ReleaseAll(m_list); }

void CT7UserSet::ChangeFeatureLevel(int oldLevel, int newLevel) { ChangeAll(m_list, oldLevel, newLevel); }

CT7UserBase* CT7UserSet::AddMember(CT7UserBase* member, int position, int takeItself) {
    return InsertMember(m_list, member, position, takeItself, this);
}

// ---- applications and policies -------------------------------------------------

void CT7AppSet::ReleaseRefs() {
    // Included and negated applications both may hold references, so both lists have to be
    // visited.
    ReleaseAll(m_list);
    ReleaseAll(m_neglist);
}

CT7AppBase* CT7AppSet::AddMember(CT7AppBase* member, int position, int takeItself) {
    return InsertMember(m_list, member, position, takeItself, this);
}

CT7AppBase* CT7AppSet::AddNegMember(CT7AppBase* member, int position, int takeItself) {
    return InsertMember(m_neglist, member, position, takeItself, this);
}

CT7ContentPolicyEntry* CT7ContentPolicy::AddEntry(CT7ContentPolicyEntry* entry, int position, int takeItself) {
    return InsertMember(m_entries, entry, position, takeItself, this);
}

CT7CustomAppRef::CT7CustomAppRef(CT7RuleSet* owner, CT7CustomApp* target) : CT7AppBase(owner) {
    (void)SetTarget(target);
}

// Balances the AddReference made by SetTarget, so that the target holds no registration for a
// reference that is gone.
CT7CustomAppRef::~CT7CustomAppRef() {
    if (m_pTarget != nullptr) RemoveReference(m_pTarget);
    m_pTarget = nullptr;
}

// The central place for binding: the constructor and SetRef go through it, which keeps the
// registrations on the targets paired. The old target is released before the new one is
// registered, and m_nId follows the target, becoming 0 when there is none.
CStatus CT7CustomAppRef::SetTarget(CT7CustomApp* target) {
    if (m_pTarget != nullptr) RemoveReference(m_pTarget);
    m_pTarget = target;
    if (target != nullptr) AddReference(target);
    m_nId = target != nullptr ? target->AppId() : 0;
    return CStatus(0);
}

// Binds by application id within the owner. Id 0 means no application and succeeds, while an
// unknown id or a missing owner leaves the reference unbound with status 6.
CStatus CT7CustomAppRef::SetRef(int id) {
    if (id == 0) return SetTarget(nullptr);
    CT7CustomApp* found = m_pOwner != nullptr ? m_pOwner->FindCustomApp(id) : nullptr;
    (void)SetTarget(found);
    if (found != nullptr) return CStatus(0);
    // SetTarget(nullptr) has just reset m_nId to 0, so the requested id is put back. An unknown id
    // 7 is thereby remembered, described as "Ref: <empty>-7", and can still be copied.
    m_nId = id;
    return CStatus(6, "Custom App Object %d not found", id);
}

// Copies the id and not the pointer, so the copy binds to the application with that id in its own
// owner. If that owner lacks it, the copy stays unbound but keeps the id.
void CT7CustomAppRef::CopyTo(CT7Obj* target) const {
    CT7AppBase::CopyTo(target);
    CT7CustomAppRef* copy = target != nullptr ? target->AsCustomAppRef() : nullptr;
    if (copy != nullptr && copy != this) (void)copy->SetRef(m_nId);
}

void CT7CustomAppRef::Describe(CBasicString& out) const {
    if (m_pTarget != nullptr) {
        out = "Ref: ";
        out += m_pTarget->GetName();
        return;
    }
    out.Format("Ref: <empty>-%d", m_nId);
}

// ---- filters ---------------------------------------------------------------------

CT7Filter::CT7Filter(CT7RuleSet* owner) : CT7Obj(owner), m_srv(owner) { Embed(m_srv, this); }

CT7FilterEntry* CT7Filter::AddEntry(CT7FilterEntry* entry, int position, int takeItself) {
    return InsertMember(m_pattlist, entry, position, takeItself, this);
}

// ---- connections -----------------------------------------------------------------

CT7ConnBase::CT7ConnBase(CT7RuleSet* owner) : CT7Obj(owner), m_parp(owner), m_netRef(owner) {
    Embed(m_parp, this);
    Embed(m_netRef, this);
    // Puts the cycle settings into their defined starting state, which the constructor's
    // initializer list does not do.
    ResetCycle();
}

// Returns to cycle type 0 with a primary weight of 1 and default values in the entries.
void CT7ConnBase::ResetCycle() {
    m_cycleType = 0;
    m_cyclePrimWeight = 1;
    for (CT7CycleEntry& entry : m_cycle) entry = CT7CycleEntry();
}

CT7ConnMap::CT7ConnMap(CT7RuleSet* owner) : CT7ConnBase(owner), m_fwd(owner), m_bwd(owner) {}

// The 128 slots own their reference objects. Passing null to SetEntryPARPRef deletes what a slot
// holds and is harmless for an empty one.
CT7ConnMap::~CT7ConnMap() {
    for (int i = 0; i < 128; ++i) SetEntryPARPRef(i, nullptr);
}

// Keeps the names of both directions in step with the map: "m1" leads to "m1:fwd" and "m1:bwd". If
// the map itself cannot be renamed, the directions keep their old names. Their own results are not
// reported.
CStatus CT7ConnMap::Rename(const char* name) {
    CStatus status = CT7ConnBase::Rename(name);
    if (!status.IsOk()) return status;
    (void)m_fwd.Rename(Suffixed(GetName(), ":fwd").CStr());
    (void)m_bwd.Rename(Suffixed(GetName(), ":bwd").CStr());
    return status;
}

// Slots are filled on demand: the first target creates the reference object, later targets reuse
// it, and null deletes it. Indexes outside 0 to 127 are ignored.
void CT7ConnMap::SetEntryPARPRef(int i, CT7Obj* target) {
    if (i < 0 || i >= 128) return;
    if (target == nullptr) {
        delete m_pPairPARP[i];
        m_pPairPARP[i] = nullptr;
        return;
    }
    if (m_pPairPARP[i] == nullptr) {
        m_pPairPARP[i] = new (std::nothrow) CT7PARPRef(m_pOwner);
        // Without memory the slot stays empty and the call ends quietly. GetEntryPARP then answers
        // null for it.
        if (m_pPairPARP[i] == nullptr) return;
        Embed(*m_pPairPARP[i], this);
    }
    (void)m_pPairPARP[i]->SetTarget(target);
}

// An index out of range and an empty slot both give null, so callers need no range check of their
// own.
CT7Obj* CT7ConnMap::GetEntryPARP(int i) const {
    if (i < 0 || i >= 128 || m_pPairPARP[i] == nullptr) return nullptr;
    return m_pPairPARP[i]->GetTarget();
}

CT7ConnAppEntry::CT7ConnAppEntry(CT7RuleSet* owner)
    : CT7Obj(owner), m_appList(owner), m_urlcat(owner), m_conn(owner) {
    Embed(m_appList, this);
    Embed(m_urlcat, this);
    Embed(m_conn, this);
}

CT7ConnApp::CT7ConnApp(CT7RuleSet* owner) : CT7ConnBase(owner), m_defaultConn(owner) { Embed(m_defaultConn, this); }

// Unbinds in three steps: the references of the base class, the default connection, then those
// held by the application entries, which themselves remain in the list.
void CT7ConnApp::ReleaseRefs() {
    CT7ConnBase::ReleaseRefs();
    (void)m_defaultConn.SetTarget(nullptr);
    ReleaseAll(m_connapplist);
}

// ---- actions -----------------------------------------------------------------------

namespace {

// The explicit connection of a pass or redirect action.
template <typename Action>
void TakeConn(Action& action, CT7ConnBase* conn, int takeAsIs) {
    (void)action.SetConnRef(nullptr);
    // SetConnRef(nullptr) above has deleted the former explicit connection and unbound the
    // reference, so a null `conn` leaves the action with neither. As the old connection is gone by
    // now, `conn` must be a different object.
    if (conn == nullptr) return;
    CT7ConnBase* stored = conn;
    if (takeAsIs == 0) {
        CT7Obj* copy = conn->Clone(action.m_pOwner);
        // AsConnBase narrows the clone to a connection. If cloning fails or gives another class,
        // the copy is deleted and the action stays without a connection.
        stored = copy != nullptr ? copy->AsConnBase() : nullptr;
        if (stored == nullptr) {
            delete copy;
            return;
        }
    }
    stored->m_pParent = &action;
    stored->m_pOwner = action.m_pOwner;
    // From here the action owns the connection and deletes it in its destructor or when another
    // connection is set. The name set next follows the action, for example "a1:conn".
    action.m_pConnExplicit = stored;
    (void)stored->Rename(Suffixed(action.GetName(), ":conn").CStr());
}

// `status` is the result of renaming the action itself. It is evaluated as an argument before this
// body runs, so GetName already gives the new name. The embedded reference and the explicit
// connection, if present, get the same ":conn" name.
template <typename Action>
CStatus RenameWithConn(Action& action, CStatus status) {
    if (!status.IsOk()) return status;
    const CBasicString name = Suffixed(action.GetName(), ":conn");
    (void)action.m_conn.Rename(name.CStr());
    if (action.m_pConnExplicit != nullptr) (void)action.m_pConnExplicit->Rename(name.CStr());
    return status;
}

}  // namespace

CT7ActionPass::CT7ActionPass(CT7RuleSet* owner) : CT7Action(owner), m_conn(owner) { Embed(m_conn, this); }

CT7ActionPass::~CT7ActionPass() { delete m_pConnExplicit; }

CStatus CT7ActionPass::Rename(const char* name) { return RenameWithConn(*this, CT7Action::Rename(name)); }

// An action uses either a reference or an explicit connection. Choosing a reference therefore
// deletes the explicit one, and SetConn in turn clears the reference.
CStatus CT7ActionPass::SetConnRef(CT7Obj* target) {
    delete m_pConnExplicit;
    m_pConnExplicit = nullptr;
    return m_conn.SetTarget(target);
}

// The explicit connection is deleted before the name is looked up, so it is gone even when SetRef
// returns an error.
CStatus CT7ActionPass::SetConnByName(const char* name) {
    delete m_pConnExplicit;
    m_pConnExplicit = nullptr;
    return m_conn.SetRef(name, nullptr);
}

void CT7ActionPass::SetConn(CT7ConnBase* conn, int takeAsIs) { TakeConn(*this, conn, takeAsIs); }

CT7ActionRedirect::CT7ActionRedirect(CT7RuleSet* owner) : CT7Action(owner), m_conn(owner), m_targetref(owner) {
    Embed(m_conn, this);
    Embed(m_targetref, this);
}

CT7ActionRedirect::~CT7ActionRedirect() { delete m_pConnExplicit; }

CStatus CT7ActionRedirect::Rename(const char* name) { return RenameWithConn(*this, CT7Action::Rename(name)); }

// Follows the same either-or rule as the pass action: a reference replaces the explicit
// connection. The redirect target in m_targetref is not affected.
CStatus CT7ActionRedirect::SetConnRef(CT7Obj* target) {
    delete m_pConnExplicit;
    m_pConnExplicit = nullptr;
    return m_conn.SetTarget(target);
}

CStatus CT7ActionRedirect::SetConnByName(const char* name) {
    delete m_pConnExplicit;
    m_pConnExplicit = nullptr;
    return m_conn.SetRef(name, nullptr);
}

void CT7ActionRedirect::SetConn(CT7ConnBase* conn, int takeAsIs) { TakeConn(*this, conn, takeAsIs); }

// The two address entries belong to the action's owner and have no parent.
CT7ActionMap::CT7ActionMap(CT7RuleSet* owner)
    : CT7Action(owner), m_internalIP(owner), m_externalIP(owner), m_conn(owner), m_bindMap(owner) {
    Embed(m_conn, this);
    Embed(m_bindMap, this);
}

// ---- rules -------------------------------------------------------------------------

CT7Rule::CT7Rule(CT7RuleSet* owner)
    : CT7Obj(owner),
      m_src(owner),
      m_dst(owner),
      m_srv(owner),
      m_app(owner),
      m_content(owner),
      m_proto(owner),
      m_user(owner),
      m_parp(owner),
      m_devgroup(owner),
      m_revdevgroup(owner),
      m_filtergroup(owner),
      m_icmpParam(owner),
      m_timeParam(owner),
      m_urlcatpolicy(owner),
      m_urlcatcond(owner),
      m_contentPolicy(owner),
      m_agentPolicy(owner) {
    // Links the embedded members to the rule in one pass. The casts give the list one common
    // element type. A member added to the class has to be entered here too, or it will have no
    // parent.
    for (CT7Obj* embedded : {static_cast<CT7Obj*>(&m_src), static_cast<CT7Obj*>(&m_dst), static_cast<CT7Obj*>(&m_srv),
                             static_cast<CT7Obj*>(&m_app), static_cast<CT7Obj*>(&m_content),
                             static_cast<CT7Obj*>(&m_proto), static_cast<CT7Obj*>(&m_user),
                             static_cast<CT7Obj*>(&m_parp), static_cast<CT7Obj*>(&m_devgroup),
                             static_cast<CT7Obj*>(&m_revdevgroup), static_cast<CT7Obj*>(&m_filtergroup),
                             static_cast<CT7Obj*>(&m_icmpParam), static_cast<CT7Obj*>(&m_timeParam),
                             static_cast<CT7Obj*>(&m_urlcatpolicy), static_cast<CT7Obj*>(&m_urlcatcond),
                             static_cast<CT7Obj*>(&m_contentPolicy), static_cast<CT7Obj*>(&m_agentPolicy)})
        Embed(*embedded, this);
}

// The rule owns its action and the explicit members, both of which may be null. Embedded
// references are destroyed with the rule itself.
CT7Rule::~CT7Rule() {
    delete m_pAction;
    for (int i = 0; i < kMembers; ++i) {
        delete MemberExplicit(i);
        MemberExplicit(i) = nullptr;
    }
}

// The index `i` is shared by MemberSuffix, MemberRef and MemberExplicit, so the order must be the
// same in all three: 0 is the source, 9 the URL category policy. It must lie below kMembers, as
// the array access is not checked.
const char* CT7Rule::MemberSuffix(int i) {
    static constexpr const char* kSuffixes[kMembers] = {
        ":src", ":dst", ":srv", ":app", ":content", ":proto", ":user",
        ":contentpolicy", ":agentpolicy", ":urlcatpolicy", ":urlcatcond"};
    return kSuffixes[i];
}

CT7RefInterface& CT7Rule::MemberRef(int i) {
    switch (i) {
    case 0: return m_src;
    case 1: return m_dst;
    case 2: return m_srv;
    case 3: return m_app;
    case 4: return m_content;
    case 5: return m_proto;
    case 6: return m_user;
    case 7: return m_contentPolicy;
    case 8: return m_agentPolicy;
    case 9: return m_urlcatpolicy;
    default: return m_urlcatcond;
    }
}

// Returns the pointer member by reference, so callers can delete, clear and assign it in place. As
// in MemberRef, the last member is the default case.
CT7Obj*& CT7Rule::MemberExplicit(int i) {
    switch (i) {
    case 0: return m_pSrcExplicit;
    case 1: return m_pDstExplicit;
    case 2: return m_pSrvExplicit;
    case 3: return m_pAppExplicit;
    case 4: return m_pContentExplicit;
    case 5: return m_pProtoExplicit;
    case 6: return m_pUserExplicit;
    case 7: return m_pContentPolicyExplicit;
    case 8: return m_pAgentPolicyExplicit;
    case 9: return m_pUrlCatPolicyExplicit;
    default: return m_pUrlCatCondExplicit;
    }
}

// A member is given either by reference or by an explicit object, so setting the reference deletes
// the explicit one. The result of SetTarget is dropped and the status is 0 in every case.
CStatus CT7Rule::SetMemberRef(int i, CT7Obj* target) {
    (void)MemberRef(i).SetTarget(target);
    delete MemberExplicit(i);
    MemberExplicit(i) = nullptr;
    return CStatus(0);
}

// Clears both forms of the member first, then stores `object` or its clone. A null object or a
// failed clone thus leaves the member empty. The stored object belongs to the rule and is renamed
// after it, such as "r1:dst" for index 1.
void CT7Rule::SetMemberExplicit(int i, CT7Obj* object, int takeAsIs) {
    (void)SetMemberRef(i, nullptr);
    if (object == nullptr) return;
    CT7Obj* stored = takeAsIs != 0 ? object : object->Clone(m_pOwner);
    if (stored == nullptr) return;
    stored->m_pParent = this;
    stored->m_pOwner = m_pOwner;
    MemberExplicit(i) = stored;
    (void)stored->Rename(Suffixed(GetName(), MemberSuffix(i)).CStr());
}

void CT7Rule::SetAction(CT7Action* action, int takeAsIs) {
    // The former action is deleted before the new one is looked at, so `action` must not be the
    // one the rule already holds.
    delete m_pAction;
    m_pAction = nullptr;
    if (action == nullptr) return;
    CT7Action* stored = action;
    if (takeAsIs == 0) {
        CT7Obj* copy = action->Clone(m_pOwner);
        // Unlike SetMemberExplicit, the class of the clone is checked here, because m_pAction
        // holds actions only. A failed copy leaves the rule without an action.
        stored = copy != nullptr ? copy->AsAction() : nullptr;
        if (stored == nullptr) {
            delete copy;
            return;
        }
    }
    stored->m_pParent = this;
    stored->m_pOwner = m_pOwner;
    m_pAction = stored;
    (void)stored->Rename(Suffixed(GetName(), ":action").CStr());
}

CStatus CT7Rule::Rename(const char* name) {
    CStatus status = CT7Obj::Rename(name);
    if (!status.IsOk()) return status;
    for (int i = 0; i < kMembers; ++i) {
        // GetName gives the name as stored by the base class. MemberRef returns the reference
        // interface, so the dynamic_cast below crosses over to CT7Obj to reach Rename. Reference
        // and explicit object share one name, such as "r1:srv".
        const CBasicString member = Suffixed(GetName(), MemberSuffix(i));
        (void)dynamic_cast<CT7Obj&>(MemberRef(i)).Rename(member.CStr());
        if (MemberExplicit(i) != nullptr) (void)MemberExplicit(i)->Rename(member.CStr());
    }
    if (m_pAction != nullptr) (void)m_pAction->Rename(Suffixed(GetName(), ":action").CStr());
    return status;
}

void CT7Rule::ReleaseRefs() {
    for (int i = 0; i < kMembers; ++i) (void)MemberRef(i).SetTarget(nullptr);
    // These six references have no explicit counterpart and are not reachable through MemberRef,
    // so they need their own loop.
    for (CT7RefInterface* ref : {static_cast<CT7RefInterface*>(&m_parp), static_cast<CT7RefInterface*>(&m_devgroup),
                                 static_cast<CT7RefInterface*>(&m_revdevgroup),
                                 static_cast<CT7RefInterface*>(&m_filtergroup),
                                 static_cast<CT7RefInterface*>(&m_icmpParam),
                                 static_cast<CT7RefInterface*>(&m_timeParam)})
        (void)ref->SetTarget(nullptr);
}
