// Rule actions: text form, descriptions, copy, connection resolution and the
// per-tag comparison.

#include "transobj7/T7DiffText.h"
#include "transobj7/T7TagText.h"
#include "transobj7/T7RuleText.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/t7diff.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

using namespace t7text;

namespace {

int ConnTranslates(const CT7ConnBase* conn) { return conn != nullptr ? conn->IsTranslating() : 0; }

// Picks the connection an action works with: the explicit object wins over the reference. The
// optional flag tells which side was asked, 1 for explicit and 0 for the reference, so 0 can come
// with a null result when the reference is unbound or its target is no connection object.
template <typename Action>
CT7ConnBase* ConnObjectOf(const Action& action, int* explicitFlag) {
    if (action.m_pConnExplicit != nullptr) {
        if (explicitFlag != nullptr) *explicitFlag = 1;
        return action.m_pConnExplicit;
    }
    if (explicitFlag != nullptr) *explicitFlag = 0;
    CT7Obj* bound = action.m_conn.GetTarget();
    return bound != nullptr ? bound->AsConnBase() : nullptr;
}

// "connExplicit" with the explicit object, else "conn" with the reference.
template <typename Action>
void PrintConn(const Action& action, CBasicString& out, int indent) {
    if (action.m_pConnExplicit != nullptr)
        PrintObjectTag(out, indent, "connExplicit", action.m_pConnExplicit);
    else
        PrintObjectTag(out, indent, "conn", &action.m_conn);
}

// Reads what PrintConn writes, with "conn" taking precedence: if both tags are present,
// "connExplicit" is not looked at. Having neither is an error.
template <typename Action>
CStatus ParseConn(Action& action, const mp2map& tags, const char* className) {
    (void)action.SetConnRef(nullptr);
    if (const CBasicString* value = FindTag(tags, "conn")) return ReadInto(*value, &action.m_conn);
    const CBasicString* value = FindTag(tags, "connExplicit");
    if (value == nullptr) return CStatus(2, "key 'conn' or 'connExplicit' not found in %s", className);
    CT7Obj* object = nullptr;
    // The new object belongs to this function until it is stored in m_pConnExplicit, so the exit
    // for a wrong type has to delete it.
    CStatus status = ReadNew(*value, object, action.m_pOwner);
    if (!status.IsOk()) return status;
    CT7ConnBase* conn = object->AsConnBase();
    if (conn == nullptr) {
        // The message is built before the delete because the type name is asked from the object.
        CStatus wrong(2, "explicit conn has invalid type '%s'", object->GetTypeName());
        delete object;
        return wrong;
    }
    conn->m_pParent = &action;
    conn->m_pOwner = action.m_pOwner;
    action.m_pConnExplicit = conn;
    return CStatus(0);
}

// The connection text of a description: the explicit object described, else
// the bound target's name, else empty.
template <typename Action>
CBasicString ConnText(const Action& action) {
    CBasicString text;
    if (action.m_pConnExplicit != nullptr)
        action.m_pConnExplicit->Describe(text);
    else if (action.m_conn.GetTarget() != nullptr)
        text = action.m_conn.GetTarget()->GetName();
    return text;
}

// The connection copy of pass and redirect actions. An unbound reference
// carries its stored name over, so that a later resolution can still bind it.
template <typename Action>
void CopyConn(const Action& source, Action& target) {
    // Explicit first, in the same order as ConnObjectOf; a reference goes over by name rather than
    // by target pointer. With neither, the target is given a null reference instead of keeping the
    // one it had.
    if (source.m_pConnExplicit != nullptr)
        target.SetConn(source.m_pConnExplicit, 0);
    else if (source.m_conn.GetRefName()[0] != '\0')
        (void)target.SetConnByName(source.m_conn.GetRefName());
    else
        (void)target.SetConnRef(nullptr);
}

// `none` is the answer for an action without a connection object: the pass action hands in 0, as
// it can do without one, the redirect action 1.
template <typename Action>
CStatus ResolveConnOf(Action& action, CStatus none) {
    CT7ConnBase* conn = action.GetConnObject(nullptr);
    return conn != nullptr ? conn->Resolve() : none;
}

}  // namespace

// ---- base ------------------------------------------------------------------

void CT7Action::Print(CBasicString& out, int indent, int header) const {
    // Print and Parse form the frame shared by the action classes: the event level is handled
    // here, the tags of the concrete class by PrintOwn and ParseOwn. PrintOwn gets the indent of
    // the tags, one deeper than the object itself.
    t7tagtext::OpenObject(out, indent, header, *this);
    PrintTag(out, indent + 1, "eventLevel", m_eventLevel);
    PrintOwn(out, indent + 1);
    t7tagtext::CloseObject(out, indent, header);
}

// The base tags come first, and a failure there stops the parse before m_eventLevel is touched. An
// absent event level reads as -1, not 0.
CStatus CT7Action::Parse(const mp2map& tags) {
    CStatus status = CT7Obj::Parse(tags);
    if (!status.IsOk()) return status;
    m_eventLevel = IntTag(tags, "eventLevel", -1);
    return ParseOwn(tags);
}

// The CopyTo overrides form a chain: each calls its base first, then copies its own fields only if
// the target has its class. A pass action copied onto a block action thus hands over the event
// level but no connection.
void CT7Action::CopyTo(CT7Obj* target) const {
    CT7Obj::CopyTo(target);
    CT7Action* copy = target != nullptr ? target->AsAction() : nullptr;
    if (copy == nullptr || copy == this) return;
    copy->m_eventLevel = m_eventLevel;
}

// ---- block -----------------------------------------------------------------

void CT7ActionBlock::PrintOwn(CBasicString& out, int indent) const {
    PrintTag(out, indent, "serverity", m_serverity);
    PrintTag(out, indent, "sendDeny", m_sendDeny);
}

CStatus CT7ActionBlock::ParseOwn(const mp2map& tags) {
    m_serverity = IntTag(tags, "serverity", 0);
    m_sendDeny = IntTag(tags, "sendDeny", 0);
    return CStatus(0);
}

void CT7ActionBlock::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionBlock*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_sendDeny = m_sendDeny;
    copy->m_serverity = m_serverity;
}

// ---- pass ------------------------------------------------------------------

int CT7ActionPass::TranslatesSource() const { return ConnTranslates(GetConnObject(nullptr)); }

CT7ConnBase* CT7ActionPass::GetConnObject(int* explicitFlag) const { return ConnObjectOf(*this, explicitFlag); }

// A usable connection, explicit or already bound, is left alone; only otherwise is the reference
// asked to bind itself.
CStatus CT7ActionPass::ResolveRefs() {
    if (GetConnObject(nullptr) != nullptr) return CStatus(0);
    return m_conn.ResolveRefs();
}

CStatus CT7ActionPass::ResolveConn() { return ResolveConnOf(*this, CStatus(0)); }

void CT7ActionPass::PrintOwn(CBasicString& out, int indent) const {
    PrintConn(*this, out, indent);
    PrintTag(out, indent, "bothWays", m_bothWays);
    // The tag is left out when empty, and ParseOwn reads a missing tag as empty, so the two forms
    // agree.
    if (m_passBCMC.Length() > 0) PrintTag(out, indent, "passBCMC", m_passBCMC.CStr());
}

CStatus CT7ActionPass::ParseOwn(const mp2map& tags) {
    CStatus status = ParseConn(*this, tags, "ActionPass");
    if (!status.IsOk()) return status;
    m_bothWays = IntTag(tags, "bothWays", 0);
    const CBasicString* value = FindTag(tags, "passBCMC");
    m_passBCMC = value != nullptr ? value->CStr() : "";
    return CStatus(0);
}

void CT7ActionPass::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionPass*>(target);
    if (copy == nullptr || copy == this) return;
    CopyConn(*this, *copy);
    copy->m_bothWays = m_bothWays;
    copy->m_passBCMC = m_passBCMC;
}

void CT7ActionPass::Describe(CBasicString& out) const {
    // With m_passBCMC "x" and a connection described as "c" the text is "BCMC x (c)"; with it
    // empty, "Pass (c)", or "Pass ()" when there is no connection either.
    if (m_passBCMC.Length() > 0) {
        out = "BCMC ";
        out += m_passBCMC;
        out += " (";
    } else {
        out = "Pass (";
    }
    out += ConnText(*this);
    out += ")";
}

// ---- redirect --------------------------------------------------------------

int CT7ActionRedirect::TranslatesSource() const { return ConnTranslates(GetConnObject(nullptr)); }

CT7ConnBase* CT7ActionRedirect::GetConnObject(int* explicitFlag) const { return ConnObjectOf(*this, explicitFlag); }

CStatus CT7ActionRedirect::ResolveRefs() {
    // Unlike the pass action, the reference is not asked to bind itself here: the connection must
    // already be available, or the call fails before the target reference is looked at.
    if (GetConnObject(nullptr) == nullptr) {
        // The message names the type of the object that holds the action. An action without a
        // parent, or placed directly in its rule list, is called "RuleAction". The casts turn the
        // owner into its CT7Obj base so that it can be compared with m_pParent.
        const char* holder = m_pParent != nullptr && m_pParent != static_cast<const CT7Obj*>(
                                                                     static_cast<const CT7RuleList*>(m_pOwner))
                                 ? m_pParent->GetTypeName()
                                 : "RuleAction";
        return CStatus(2, "%s %s: Reference to connection object %s is unresolved", holder, GetName(),
                       m_conn.GetRefName());
    }
    return m_targetref.ResolveRefs();
}

CStatus CT7ActionRedirect::ResolveConn() {
    // Both parts are resolved even if the first fails, and a failed connection is reported ahead
    // of a failed target.
    CStatus status = ResolveConnOf(*this, CStatus(1));
    CStatus target = m_targetref.Resolve();
    return status.IsOk() ? target : status;
}

// Replaces the list by the ports in a blank-separated text; null or empty text clears it. A token
// that does not begin with a digit is skipped and turns the result to -1, while the others are
// still stored: "80 x 443" gives 80 and 443 with -1. Reading stops once kMaxCriticalPorts are
// stored, so later tokens are not checked.
int CT7ActionRedirect::SetCriticalPorts(const char* text) {
    int result = 0;
    m_criticalPort = 0;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0' && m_criticalPort < kMaxCriticalPorts) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0') break;
        const char* token = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        if (std::isdigit(static_cast<unsigned char>(*token)) == 0) {
            result = -1;
            continue;
        }
        const auto port = static_cast<uint16_t>(std::atoi(token));
        // Port 0 is not stored but does not count as an error either. atoi stops at the first
        // other character, so "443/tcp" is taken as 443.
        if (port != 0) m_criticalPorts[m_criticalPort++] = port;
    }
    return result;
}

void CT7ActionRedirect::FormatCriticalPorts(CBasicString& out) const {
    out = "";
    char buffer[16];
    for (int i = 0; i < m_criticalPort && i < kMaxCriticalPorts; ++i) {
        // Gives "80 443" for two ports, the form SetCriticalPorts reads back. The buffer holds the
        // longest piece, a blank with five digits and the zero byte.
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%u" : " %u", static_cast<unsigned>(m_criticalPorts[i]));
        out += buffer;
    }
}

void CT7ActionRedirect::PrintOwn(CBasicString& out, int indent) const {
    PrintConn(*this, out, indent);
    CBasicString text;
    FormatIPList(m_ipList, text);
    PrintTag(out, indent, "ipList", text.CStr());
    // A stored name is enough: a target that is not bound yet must still be written, or its name
    // would be lost on the next read.
    if (m_targetref.GetTarget() != nullptr || m_targetref.m_refName.Length() > 0)
        PrintObjectTag(out, indent, "targetref", &m_targetref);
    PrintTag(out, indent, "proxyArp", m_proxyArp);
    FormatCriticalPorts(text);
    PrintTag(out, indent, "criticalPort", text.CStr());
}

CStatus CT7ActionRedirect::ParseOwn(const mp2map& tags) {
    CStatus status = ParseConn(*this, tags, "ActionRedirect");
    if (!status.IsOk()) return status;
    const CBasicString* value = FindTag(tags, "ipList");
    // The list is required, whereas the target, proxyArp and the critical ports are optional.
    if (value == nullptr) return CStatus(2, "key 'ipList' not found in ActionRedirect");
    status = ParseIPList(*value, m_ipList);
    if (!status.IsOk()) return status;
    (void)m_targetref.SetTarget(nullptr);
    if ((value = FindTag(tags, "targetref")) != nullptr) {
        // A target that cannot be read leaves the redirect without one.
        if (!ReadInto(*value, &m_targetref).IsOk()) (void)m_targetref.SetTarget(nullptr);
    }
    m_proxyArp = IntTag(tags, "proxyArp", 0);
    value = FindTag(tags, "criticalPort");
    (void)SetCriticalPorts(value != nullptr ? value->CStr() : "");
    return CStatus(0);
}

void CT7ActionRedirect::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionRedirect*>(target);
    if (copy == nullptr || copy == this) return;
    CopyConn(*this, *copy);
    copy->SetTargetByName(m_targetref.GetRefName());
    copy->m_ipList = m_ipList;
    copy->m_proxyArp = m_proxyArp;
    copy->m_criticalPort = m_criticalPort;
    std::memcpy(copy->m_criticalPorts, m_criticalPorts, sizeof m_criticalPorts);
}

void CT7ActionRedirect::Describe(CBasicString& out) const {
    out = "Redirect (";
    if (m_targetref.GetTarget() != nullptr) {
        out += m_targetref.GetTarget()->GetName();
    } else {
        CBasicString list;
        FormatIPList(m_ipList, list);
        // Without the list-type digit and the blank that open the text.
        if (list.Length() > 2) out += list.CStr() + 2;
    }
    out += ",";
    out += ConnText(*this);
    out += ")";
}

// ---- local redirect --------------------------------------------------------

CStatus CT7ActionLocalRedirect::SetAddress(const char* text) {
    const char* value = text != nullptr ? text : "";
    // A text without a colon, or with one in first place, goes to ParseIPv4 whole and sets port 0.
    // Otherwise the part before the colon is the address: followed by ":8080" it gets port 8080,
    // followed by a bare ":" port 0.
    const char* colon = std::strchr(value, ':');
    // Parsed into a local first, so a refused text leaves both m_addr and m_port unchanged.
    uint32_t address = 0;
    if (colon == nullptr || colon == value) {
        if (!ParseIPv4(value, address)) return CStatus(2, "Invalid IP address");
        m_addr = address;
        m_port = 0;
        return CStatus(0);
    }
    const CBasicString host(value, static_cast<int>(colon - value));
    if (!ParseIPv4(host.CStr(), address)) return CStatus(2, "Invalid IP address");
    m_addr = address;
    m_port = static_cast<uint16_t>(std::atoi(colon + 1));
    return CStatus(0);
}

void CT7ActionLocalRedirect::FormatAddress(CBasicString& out) const {
    FormatIPv4(m_addr, out);
    if (m_port != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, ":%u", static_cast<unsigned>(m_port));
        out += buffer;
    }
}

void CT7ActionLocalRedirect::PrintOwn(CBasicString& out, int indent) const {
    CBasicString text;
    FormatAddress(text);
    PrintTag(out, indent, "addr", text.CStr());
    PrintTag(out, indent, "proxyArp", m_proxyArp);
}

CStatus CT7ActionLocalRedirect::ParseOwn(const mp2map& tags) {
    const CBasicString* value = FindTag(tags, "addr");
    if (value == nullptr) return CStatus(2, "key 'addr' not found in ActionLocalRedirect");
    // A malformed address is refused: read as 0.0.0.0 it would be written
    // back so and redirect to nowhere.
    CStatus status = SetAddress(value->CStr());
    // The status of SetAddress is replaced, not passed on, so that the message names the refused
    // text and the class.
    if (!status.IsOk()) return CStatus(2, "invalid address '%s' in %s", value->CStr(), "ActionLocalRedirect");
    m_proxyArp = IntTag(tags, "proxyArp", 0);
    return CStatus(0);
}

void CT7ActionLocalRedirect::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionLocalRedirect*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_proxyArp = m_proxyArp;
    copy->m_addr = m_addr;
    copy->m_port = m_port;
}

void CT7ActionLocalRedirect::Describe(CBasicString& out) const {
    CBasicString address;
    FormatAddress(address);
    out = "LocalRedirect (";
    out += address;
    out += ")";
}

// ---- map -------------------------------------------------------------------

CT7ConnBase* CT7ActionMap::GetConnObject(int* explicitFlag) const {
    // A map action holds references only, so the flag is 0 whether or not a connection is found.
    if (explicitFlag != nullptr) *explicitFlag = 0;
    return GetMapConn();
}

CT7ConnBase* CT7ActionMap::GetMapConn() const {
    CT7Obj* target = m_conn.GetTarget();
    return target != nullptr ? target->AsConnBase() : nullptr;
}

CT7ConnBase* CT7ActionMap::GetBindConn() const {
    CT7Obj* target = m_bindMap.GetTarget();
    return target != nullptr ? target->AsConnBase() : nullptr;
}

namespace {

// Reads a required address tag. For a bad address the status from ParseNetEntryAddress is kept and
// extended by the tag and text it came from.
CStatus ParseEntry(const mp2map& tags, const char* tag, CT7NetEntry& entry) {
    const CBasicString* value = FindTag(tags, tag);
    if (value == nullptr) return CStatus(2, "key '%s' not found in ActionMap", tag);
    CStatus status = ParseNetEntryAddress(entry, value->CStr());
    if (status.IsOk()) return status;
    CStatus wrapped(2, "key '%s' with invalid address(%s) found in ActionMap", tag, value->CStr());
    status.Append(wrapped);
    return status;
}

}  // namespace

void CT7ActionMap::PrintOwn(CBasicString& out, int indent) const {
    CBasicString text;
    FormatNetEntryAddress(m_externalIP, text);
    PrintTag(out, indent, "externalIP", text.CStr());
    FormatNetEntryAddress(m_internalIP, text);
    PrintTag(out, indent, "internalIP", text.CStr());
    PrintTag(out, indent, "proxyArp", m_proxyArp);
    PrintTag(out, indent, "bothWays", m_bothWays);
    PrintObjectTag(out, indent, "conn", &m_conn);
    PrintObjectTag(out, indent, "bindMap", &m_bindMap);
}

CStatus CT7ActionMap::ParseOwn(const mp2map& tags) {
    CStatus status = ParseEntry(tags, "externalIP", m_externalIP);
    if (!status.IsOk()) return status;
    status = ParseEntry(tags, "internalIP", m_internalIP);
    if (!status.IsOk()) return status;
    m_proxyArp = IntTag(tags, "proxyArp", 0);
    // Absent means 1 here, whereas the pass action takes an absent bothWays as 0.
    m_bothWays = IntTag(tags, "bothWays", 1);
    // Cleared before the tag is looked up, so that a text without it does not keep the target of
    // an earlier parse; bindMap is treated the same way.
    SetConnTarget(nullptr);
    if (const CBasicString* value = FindTag(tags, "conn")) {
        // A reference that cannot be read fails the whole parse, unlike the redirect's target,
        // which is dropped.
        status = ReadInto(*value, &m_conn);
        if (!status.IsOk()) return status;
    }
    SetBindMapTarget(nullptr);
    if (const CBasicString* value = FindTag(tags, "bindMap")) {
        status = ReadInto(*value, &m_bindMap);
        if (!status.IsOk()) return status;
    }
    return CStatus(0);
}

void CT7ActionMap::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionMap*>(target);
    if (copy == nullptr || copy == this) return;
    m_externalIP.CopyTo(&copy->m_externalIP);
    m_internalIP.CopyTo(&copy->m_internalIP);
    copy->m_proxyArp = m_proxyArp;
    copy->m_bothWays = m_bothWays;
    // Unbound references carry their stored names, as the pass and redirect copies do.
    for (auto [from, to] : {std::pair{&m_conn, &copy->m_conn}, std::pair{&m_bindMap, &copy->m_bindMap}}) {
        // Only the name goes over, with a null target; the source's target pointer is not handed
        // to the copy.
        if (from->GetRefName()[0] != '\0')
            (void)to->SetRef(from->GetRefName(), nullptr);
        else
            (void)to->SetTarget(nullptr);
    }
}

void CT7ActionMap::Describe(CBasicString& out) const {
    out = "Map (";
    // With a bound connection "c" and bind map "b" the text is "Map (c bind b)". Without the
    // connection the two addresses take the place of its name, joined by "->", and an unbound bind
    // map adds nothing.
    if (m_conn.GetTarget() != nullptr) {
        out += m_conn.GetTarget()->GetName();
    } else {
        CBasicString text;
        FormatNetEntryAddress(m_externalIP, text);
        out += text;
        out += "->";
        FormatNetEntryAddress(m_internalIP, text);
        out += text;
    }
    if (m_bindMap.GetTarget() != nullptr) {
        out += " bind ";
        out += m_bindMap.GetTarget()->GetName();
    }
    out += ")";
}

// ---- execute, cascade, group -------------------------------------------------

void CT7ActionExecute::PrintOwn(CBasicString& out, int indent) const { PrintTag(out, indent, "exe", m_exe.CStr()); }

CStatus CT7ActionExecute::ParseOwn(const mp2map& tags) {
    const CBasicString* value = FindTag(tags, "exe");
    if (value == nullptr) return CStatus(2, "key 'exe' not found in ActionExecute");
    m_exe = *value;
    return CStatus(0);
}

void CT7ActionExecute::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionExecute*>(target);
    if (copy != nullptr && copy != this) copy->m_exe = m_exe;
}

void CT7ActionExecute::Describe(CBasicString& out) const {
    out = "Execute (";
    out += m_exe;
    out += ")";
}

void CT7ActionCascade::PrintOwn(CBasicString& out, int indent) const {
    PrintTag(out, indent, "subsetName", m_subsetName.CStr());
    PrintTag(out, indent, "continueNoMatch", m_continueNoMatch);
}

CStatus CT7ActionCascade::ParseOwn(const mp2map& tags) {
    const CBasicString* value = FindTag(tags, "subsetName");
    if (value == nullptr) return CStatus(2, "key 'subsetName' not found in ActionCascade");
    m_subsetName = *value;
    m_continueNoMatch = IntTag(tags, "continueNoMatch", 0);
    return CStatus(0);
}

void CT7ActionCascade::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionCascade*>(target);
    if (copy == nullptr || copy == this) return;
    copy->m_subsetName = m_subsetName;
    copy->m_continueNoMatch = m_continueNoMatch;
}

void CT7ActionCascade::Describe(CBasicString& out) const {
    out = "Cascade(";
    out += m_subsetName;
    out += ")";
}

void CT7ActionGroup::PrintOwn(CBasicString& out, int indent) const { PrintTag(out, indent, "group", m_group.CStr()); }

CStatus CT7ActionGroup::ParseOwn(const mp2map& tags) {
    const CBasicString* value = FindTag(tags, "group");
    // A missing tag gives an empty group rather than an error, unlike "exe" and "subsetName".
    m_group = value != nullptr ? value->CStr() : "";
    return CStatus(0);
}

void CT7ActionGroup::CopyTo(CT7Obj* target) const {
    CT7Action::CopyTo(target);
    auto* copy = dynamic_cast<CT7ActionGroup*>(target);
    if (copy != nullptr && copy != this) copy->m_group = m_group;
}

void CT7ActionGroup::Describe(CBasicString& out) const {
    out = "Group ";
    out += m_group;
}

// ---- comparison ------------------------------------------------------------

namespace {

// The connection side of an action for a connection tag: the explicit
// object (pass, redirect) or the reference; null for other classes.
void ConnSide(CT7Obj* object, const CBasicString& tag, CT7Obj*& explicitObject, CT7Obj*& reference) {
    explicitObject = nullptr;
    reference = nullptr;
    if (auto* pass = dynamic_cast<CT7ActionPass*>(object)) {
        explicitObject = pass->m_pConnExplicit;
        // The reference is returned even when an explicit object exists, so callers must test the
        // explicit one first.
        reference = &pass->m_conn;
    } else if (auto* redirect = dynamic_cast<CT7ActionRedirect*>(object)) {
        explicitObject = redirect->m_pConnExplicit;
        reference = &redirect->m_conn;
    } else if (auto* map = dynamic_cast<CT7ActionMap*>(object)) {
        reference = tag == "bindMap" ? &map->m_bindMap : &map->m_conn;
    }
}

using t7difftext::AppendRecord;
using t7difftext::Described;

}  // namespace

// Compares the connection tags as objects and leaves the other tags to CT7Obj. With a null section
// it only answers whether there is a difference; with a section it also records it. For these tags
// the result is 0 for no difference, `kind` when the other action is missing or of another type,
// and 1 when two actions of one type differ.
int CT7Action::DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                            CBasicString* theirs, int kind) {
    const int type = GetType();
    const bool passLike = type == T7ActionPass || type == T7ActionRedirect;
    const bool handled = (passLike && (tag == "conn" || tag == "connExplicit")) ||
                         (type == T7ActionMap && (tag == "conn" || tag == "bindMap"));
    if (!handled) return CT7Obj::DiffProperty(section, other, tag, mine, theirs, kind);

    CT7Obj* explicitObject = nullptr;
    CT7Obj* reference = nullptr;
    // For pass and redirect, explicitObject also decides which tag counts: with one set, "conn"
    // returns 0 at once and "connExplicit" is compared; without one it is the other way round.
    ConnSide(this, tag, explicitObject, reference);
    // Pass and redirect print one of their two connection tags; the other
    // one, printed only by the other action, is the same comparison.
    if (passLike && (tag == "conn") == (explicitObject != nullptr)) return 0;
    // Only the "conn" tag of a map action gets the first label; its bindMap shares "Connection"
    // with pass and redirect.
    const char* label = type == T7ActionMap && !(tag == "bindMap") ? "Translation Map" : "Connection";

    // The types must be equal: a pass and a redirect are not matched against each other even
    // though both have a connection.
    const bool counted = other != nullptr && other->GetType() == type;
    if (!counted) {
        if (section != nullptr) {
            CT7DiffSection* child = section->GetChild(label);
            child->m_changed = 1;
            const CBasicString first = Described(explicitObject != nullptr ? explicitObject : reference);
            AppendRecord(child, kind, &first, nullptr);
            // An explicit object has properties of its own, which are listed below the record; a
            // reference is covered by its description.
            if (explicitObject != nullptr) (void)explicitObject->Diff(child, nullptr, kind);
        }
        return kind;
    }
    CT7Obj* otherExplicit = nullptr;
    CT7Obj* otherReference = nullptr;
    ConnSide(other, tag, otherExplicit, otherReference);

    if (explicitObject != nullptr && otherExplicit != nullptr) {
        // This first Diff has no section and only asks whether anything differs, so equal objects
        // leave no entry in the report.
        if (explicitObject->Diff(nullptr, otherExplicit, kind) == 0) return 0;
        if (section != nullptr) {
            // The record carries no texts of its own; the Diff that follows supplies the details.
            AppendRecord(section->GetChild(label), kind, nullptr, nullptr);
            (void)explicitObject->Diff(section, otherExplicit, kind);
        }
        return 1;
    }
    if (explicitObject == nullptr && otherExplicit == nullptr) {
        const auto* q = dynamic_cast<CT7RefInterface*>(reference);
        const auto* q2 = dynamic_cast<CT7RefInterface*>(otherReference);
        // References are the same when their names match exactly, whatever they are bound to. If
        // either is no CT7RefInterface, they count as different.
        if (q != nullptr && q2 != nullptr && std::strcmp(q->GetRefName(), q2->GetRefName()) == 0) return 0;
    }
    // What remains differs: two references that did not match, or an explicit object on one side
    // and a reference on the other.
    if (section == nullptr) return 1;
    const CBasicString first = Described(explicitObject != nullptr ? explicitObject : reference);
    const CBasicString second = Described(otherExplicit != nullptr ? otherExplicit : otherReference);
    CT7DiffSection* child = section->GetChild(label);
    // Set even when both descriptions read the same, as can happen with an explicit object against
    // a reference.
    child->m_changed = 1;
    if (explicitObject != nullptr) {
        AppendRecord(child, kind, &first, &second);
        if (!(first == second)) (void)explicitObject->Diff(section, otherReference, kind);
    } else if (!(first == second)) {
        AppendRecord(child, kind, &first, &second);
    }
    return 1;
}
