// Access rules ("fw_access_rule_") and application rules ("appid_policy_")
// from the T-Series configuration variables.

#include "transobj7/LeadingInt.h"
#include "transobj7/T7RuleVfw.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/appobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/userobj7.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Looks up one variable for rule number `n`; callers pass -1 for variables that are not numbered
// by rule, such as "system_ip". A null result means the variable is absent, which callers treat
// differently from an empty value.
const CBasicString* Find(const mp2map& vars, const char* variable, int n) { return T7VfwFind(vars, variable, n); }

// The value as model text (braces must balance); absent: `present` false.
CStatus Text(const mp2map& vars, const char* variable, int n, CBasicString& out, bool& present) {
    // Going through T7VfwGetText rather than Find is what gives the brace check. Values that end
    // up as free text or object names are read this way; fixed keywords and numbers use Find or
    // T7VfwIsYes instead.
    return T7VfwGetText(vars, variable, n, out, present);
}

// Reads a variable and splits it into list items. `present` stays meaningful for an empty value,
// so a caller can tell "listed nothing" from "not configured". Callers that use one list for
// several variables clear it before the next call.
CStatus Items(const mp2map& vars, const char* variable, int n, mp2list& items, bool& present) {
    CBasicString value;
    CStatus status = Text(vars, variable, n, value, present);
    // The split waits for a good status, so text that failed the brace check never produces items.
    if (status.IsOk() && present) T7VfwSplitList(value.CStr(), items);
    return status;
}

// The comparison stops at the length of the prefix and is case-sensitive. A text shorter than the
// prefix fails at its terminator, so no length check is needed first.
bool StartsWith(const CBasicString& text, const char* prefix) {
    return std::strncmp(text.CStr(), prefix, std::strlen(prefix)) == 0;
}

// A CIDR item ("a.b.c.d/prefix", or the forms without "/") as an entry. An
// address that cannot be read is refused: it would become an entry whose
// address nobody chose, possibly one that matches everything.
CStatus EntryFromCidr(const char* rule, const CBasicString& item, const CBasicString& rest, CT7RuleSet* owner,
                      CT7NetEntry*& entry) {
    // Cleared before anything can fail, so a caller that gets an error holds no entry to free.
    entry = nullptr;
    CBasicString expression = rest;
    // The search starts at the second character, so a slash in first place is not taken for a
    // prefix separator. The length test keeps the start position inside the text.
    const int slash = rest.Length() > 1 ? rest.Find("/", 1) : -1;
    if (slash > 0) {
        const CBasicString prefix = rest.Mid(slash + 1);
        const int p = T7LeadingInt(prefix.CStr());
        // The digit test rejects an empty prefix and trailing text, of which T7LeadingInt would
        // read just the leading part. The upper bound keeps 32 - p from going negative; 0 and 32
        // are both accepted and become 32 and 0.
        if (prefix.IsEmpty() || std::strspn(prefix.CStr(), "0123456789") != size_t(prefix.Length()) || p > 32)
            return CStatus(2, "Rule %s: illegal address in item '%s'", rule, item.CStr());
        expression = rest.Left(slash) + "/" + CBasicString::FromInt(32 - p);
    }
    // These values hold when the expression sets nothing else: a full mask, meaning one address,
    // and a count of -1, meaning no range.
    uint32_t addr = 0;
    uint32_t mask = 0xFFFFFFFFu;
    int32_t count = -1;
    if (!T7ParseAddrExpr(expression.CStr(), addr, mask, count).IsOk())
        return CStatus(2, "Rule %s: illegal address in item '%s'", rule, item.CStr());
    // Allocated after all the checks, so the error returns above have nothing to release. From
    // here the caller owns the entry until a set accepts it.
    entry = new (std::nothrow) CT7NetEntry(owner);
    if (entry == nullptr) return CStatus(2, "out of memory in Rule");
    entry->SetIPv4(addr, mask);
    // A range keeps its count: without it the entry would hold one address.
    if (count >= 1) entry->m_rangeCount = count;
    return CStatus(0);
}

// The items of one address variable into `set`; `negative` selects the
// exclusion prefixes and the negative list.
CStatus ReadAddressItems(const CT7Rule& rule, const mp2map& vars, const char* variable, int n, bool negative,
                         CT7NetSet& set, CT7RuleSet* owner) {
    mp2list items;
    bool present = false;
    CStatus status = Items(vars, variable, n, items, present);
    // An absent variable returns the good status and leaves the set as it was. A rule without
    // exclusions therefore passes through here normally.
    if (!status.IsOk() || !present) return status;
    const char* ipPrefix = negative ? "excip^" : "incip^";
    const char* objPrefix = negative ? "excobj^" : "incobj^";
    const char* geoPrefix = negative ? "excgeo^" : "incgeo^";
    // Each known prefix leads to one of three results: an address entry, a reference to a named
    // object, or a country number. The first two become members and meet at the add below the
    // branches.
    for (int i = 0; i < items.Count(); ++i) {
        const CBasicString& item = items.GetAt(i);
        CT7NetBase* member = nullptr;
        if (StartsWith(item, ipPrefix)) {
            CT7NetEntry* entry = nullptr;
            status = EntryFromCidr(rule.GetName(), item, item.Mid(static_cast<int>(std::strlen(ipPrefix))), owner, entry);
            if (!status.IsOk()) return status;
            member = entry;
        } else if (StartsWith(item, objPrefix)) {
            // The reference gets just a name and no object id. An unknown name is not an error
            // here, because the result of SetRef is ignored.
            auto* ref = new (std::nothrow) CT7NetRef(owner);
            if (ref == nullptr) return CStatus(2, "out of memory in Rule");
            (void)ref->SetRef(item.Mid(static_cast<int>(std::strlen(objPrefix))).CStr(), nullptr);
            member = ref;
        } else if (StartsWith(item, geoPrefix)) {
            // Countries are kept in lists of their own in the set, not as members, so this branch
            // leaves the loop pass before the member is added.
            const auto country = static_cast<uint8_t>(T7LeadingInt(item.CStr() + std::strlen(geoPrefix)));
            if (negative)
                set.AddGeoExclude(country);
            else
                set.AddGeoInclude(country);
            continue;
        } else if (negative) {
            // Skipping an exclusion would widen the rule.
            return CStatus(2, "Rule %s: excluded item '%s' cannot be converted", rule.GetName(), item.CStr());
        } else {
            // On the inclusion side an item with no known prefix is passed over and the rest of
            // the list is still read, whereas the same item on the exclusion side ends the import
            // of the rule.
            continue;
        }
        // The position 1 << 30 lies beyond any real list, so the member goes to the end and the
        // configured order is kept. The final 1 hands the heap object to the set; a null result
        // means the set did not take it, and it has to be freed here.
        CT7NetBase* added = negative ? set.AddNegMember(member, 1 << 30, 1) : set.AddMember(member, 1 << 30, 1);
        if (added == nullptr) delete member;
    }
    return CStatus(0);
}

// Builds one address side of a rule. Inclusions and exclusions go into one set named after the
// rule, for example "R1:src", and the set is attached when both have been read. It is attached
// even if both variables are absent, so the rule then has an empty set on that side.
CStatus ReadSide(CT7Rule& rule, const mp2map& vars, int n, const char* inc, const char* exc, const char* suffix,
                 bool source) {
    CT7RuleSet* owner = rule.m_pOwner;
    auto set = std::unique_ptr<CT7NetSet>(new (std::nothrow) CT7NetSet(owner));
    if (!set) return CStatus(2, "out of memory in Rule");
    (void)set->Rename((CBasicString(rule.GetName()) + suffix).CStr());
    // An error in either list returns before the set is attached. The unique_ptr then frees the
    // half-filled set and the rule keeps the side it had.
    CStatus status = ReadAddressItems(rule, vars, inc, n, false, *set, owner);
    if (status.IsOk()) status = ReadAddressItems(rule, vars, exc, n, true, *set, owner);
    if (!status.IsOk()) return status;
    // release() goes together with the 1 argument: the rule becomes the owner at the moment the
    // local pointer lets go.
    if (source)
        rule.SetSrc(set.release(), 1);
    else
        rule.SetDst(set.release(), 1);
    return CStatus(0);
}

// Translates a priority word and returns 1 if it is known. An unknown word returns 0 and leaves
// `priority` untouched, which lets callers ignore the result and keep the earlier value. "voip"
// gives 0, which is a real priority, so the return value and not the number shows success.
int ShapingFromText(const CBasicString& value, bool application, int32_t& priority) {
    static const struct {
        const char* text;
        int value;
    } kRows[] = {{"internet", 2},   {"business", 1},   {"voip", 0}, {"interactive", 3},
                 {"background", 4}, {"lowprio", 5},    {"lowestprio", 6}, {"choke", 7}};
    // The comma expression stores the number first and then returns 1.
    for (const auto& row : kRows)
        if (value == row.text) return priority = row.value, 1;
    // The special words depend on the kind of rule. "none" is known for access rules alone,
    // "noaction" and "fromaccessrule" for application rules alone; in the other kind each of them
    // counts as unknown.
    if (!application && value == "none") return priority = -1, 1;
    if (application && value == "noaction") return priority = -1, 1;
    if (application && value == "fromaccessrule") return priority = -3, 1;
    return 0;
}

// Turns one table row into a service entry of the matching class. The caller owns the result; null
// means the allocation failed.
CT7ServiceEntry* NewEntry(const T7RedirectService& row, CT7RuleSet* owner) {
    CT7ServiceEntry* entry = nullptr;
    if (row.protocol == 6)
        entry = new (std::nothrow) CT7ServiceEntryTCP(owner);
    else if (row.protocol == 17)
        entry = new (std::nothrow) CT7ServiceEntryUDP(owner);
    else
        entry = new (std::nothrow) CT7ServiceEntryOther(owner);
    if (entry == nullptr) return nullptr;
    // Ports are parsed for protocols 6 and 17 only. Rows for other protocols carry a null port
    // text and need their number stored, because the class alone does not tell which protocol is
    // meant.
    if (row.protocol == 6 || row.protocol == 17)
        (void)entry->ParsePortLimits(row.ports);
    else
        entry->m_protocol = row.protocol;
    // A timeout of 0 in the table means that the entry keeps the values it was constructed with.
    // The VPN rows with 300 overwrite both timeouts.
    if (row.timeout > 0) {
        entry->m_sessionTimeout = row.timeout;
        entry->m_balancedTimeout = row.timeout;
    }
    return entry;
}

// The application redirect: the local redirect action and its service set.
CStatus ReadAppRedirect(CT7Rule& rule, const mp2map& vars, int n, std::unique_ptr<CT7Action>& action) {
    // The value is the name of a row in kRedirects, not an address. The row supplies both the
    // target address and the services, so a missing or unknown name leaves nothing to build from
    // and the rule is refused.
    const CBasicString* target = Find(vars, "fw_access_rule_redir_to", n);
    if (target == nullptr) return CStatus(2, "%s: no fw_access_rule_redir_to entry", rule.GetName());
    const T7AppRedirect* row = T7FindAppRedirect(target->CStr());
    if (row == nullptr) return CStatus(2, "%s: Unknown app redirect '%s'", rule.GetName(), target->CStr());
    CT7RuleSet* owner = rule.m_pOwner;
    auto local = std::unique_ptr<CT7ActionLocalRedirect>(new (std::nothrow) CT7ActionLocalRedirect(owner));
    auto set = std::unique_ptr<CT7ServiceSet>(new (std::nothrow) CT7ServiceSet(owner));
    if (!local || !set) return CStatus(2, "out of memory in Rule");
    (void)set->Rename((CBasicString(rule.GetName()) + ":srv").CStr());
    // A row without a fixed target, "SNMP" in the table, takes the box's own address from
    // "system_ip". If that variable is absent as well, the action keeps its initial address.
    if (row->target != nullptr) {
        (void)local->SetAddress(row->target);
    } else if (const CBasicString* systemIp = Find(vars, "system_ip", -1)) {
        (void)local->SetAddress(systemIp->CStr());
    }
    // The two switches are compared with different words, "Yes" and "1", and have different scope:
    // the TLS switch is read once for the whole configuration, the HTTPS switch for this rule.
    const bool tls = T7VfwIsYes(vars, "sip_proxy_tls_enabled", -1, "Yes");
    const bool httpsForward = T7VfwIsYes(vars, "fw_access_rule_https_forward", n, "1");
    for (int i = 0; i < row->serviceCount; ++i) {
        const T7RedirectService& service = row->services[i];
        // Rows whose condition fails are left out. For "SIP" with TLS on this yields UDP 5060 and
        // 5065 plus TCP 5060, 5061 and 5065; with TLS off the TCP entry has 5060 and 5065. The two
        // TCP rows exclude each other, so exactly one of them is used.
        if (service.when == T7RedirectService::kHttpsForward && !httpsForward) continue;
        if (service.when == T7RedirectService::kSipTls && !tls) continue;
        if (service.when == T7RedirectService::kSipPlain && tls) continue;
        CT7ServiceEntry* entry = NewEntry(service, owner);
        if (entry == nullptr) return CStatus(2, "out of memory in Rule");
        if (set->AddMember(entry, 1 << 30, 1) == nullptr) delete entry;
    }
    // This takes the place of a service set that ConvertFromVfw may have attached from
    // "fw_access_rule_sel_services", so the redirect has to be read after those services.
    rule.SetSrv(set.release(), 1);
    if (T7VfwIsYes(vars, "fw_access_rule_redir_parp", n, "yes")) local->m_proxyArp = 1;
    action = std::move(local);
    return CStatus(0);
}

// Builds the redirect action from the connection, the target list, the mode and the critical
// ports. `action` is filled at the very end, so an error on the way leaves the caller's pointer
// empty and frees the partial object.
CStatus ReadDnat(CT7Rule& rule, const mp2map& vars, int n, std::unique_ptr<CT7Action>& action) {
    CT7RuleSet* owner = rule.m_pOwner;
    auto redirect = std::unique_ptr<CT7ActionRedirect>(new (std::nothrow) CT7ActionRedirect(owner));
    if (!redirect) return CStatus(2, "out of memory in Rule");
    CBasicString text;
    bool present = false;
    CStatus status = Text(vars, "fw_access_rule_connection", n, text, present);
    if (!status.IsOk()) return status;
    if (present) (void)redirect->SetConnByName(text.CStr());
    const CBasicString* value = Find(vars, "fw_access_rule_redir", n);
    if (value == nullptr) return CStatus(2, "DNAT rule %s has no redirection target", rule.GetName());
    auto loopback = [&](const char* address) {
        uint32_t addr = 0;
        uint32_t mask = 0xFFFFFFFFu;
        int32_t count = -1;
        if (!T7ParseAddrExpr(address, addr, mask, count).IsOk()) return false;
        CBasicString dotted;
        T7FormatIPv4(addr, dotted);
        return T7LeadingInt(dotted.CStr()) == 127;
    };
    auto refuseLoopback = [&](const char* address) {
        return CStatus(2, "Rule %s: Destination NAT to loopback (%s) address is not allowed", rule.GetName(), address);
    };
    // This first test sees the raw value and catches a plain address without an item prefix. Such
    // a value would add no target in the loop below and so would not reach the test there.
    if (loopback(value->CStr())) return refuseLoopback(value->CStr());

    // Targets are gathered as keys of a map, which lets literal addresses and the addresses of
    // named objects go through the same checks and formatting afterwards.
    mp2map targets;
    mp2list items;
    T7VfwSplitList(value->CStr(), items);
    for (int i = 0; i < items.Count(); ++i) {
        const CBasicString& item = items.GetAt(i);
        if (StartsWith(item, "incip^")) {
            CBasicString rest = item.Mid(6);
            const int slash = rest.Find("/");
            if (slash >= 0) rest = rest.Left(slash);
            (void)targets.Insert(rest);
        } else if (StartsWith(item, "incobj^") && owner != nullptr) {
            // A named object is expanded to its addresses now, so it has to be in the rule set
            // before the rule is converted. A name that is not found adds no target.
            if (CT7NetSet* net = owner->FindNet(item.Mid(7).CStr())) net->CollectAddressTexts(targets, 0);
        }
    }
    CBasicString list = CBasicString::FromInt(T7RedirectListType(Find(vars, "fw_access_rule_redir_mode", n))) + ",";
    bool first = true;
    for (mp2mnode* node = targets.GetFirst(); node != nullptr; node = targets.StepForward(node, 1)) {
        CBasicString address = static_cast<mp2mapNode*>(node)->GetKey();
        // Keys that came from a named object may still carry a mask, so the cut is repeated here
        // for every key.
        const int slash = address.Find("/");
        if (slash >= 0) address = address.Left(slash);
        // Every target, also one named by an item, is held to the loopback test.
        if (loopback(address.CStr())) return refuseLoopback(address.CStr());
        if (!first) list += " ";
        list += address;
        first = false;
    }
    // Not reported: a list of more than 32 targets keeps the first 32.
    (void)redirect->SetIPList(list.CStr());
    if (T7VfwIsYes(vars, "fw_access_rule_redir_parp", n, "yes")) redirect->m_proxyArp = 1;
    // Absent ports leave the action's initial value; the setter is not called with an empty text.
    if (const CBasicString* ports = Find(vars, "fw_access_rule_redir_critical_ports", n))
        (void)redirect->SetCriticalPorts(ports->CStr());
    action = std::move(redirect);
    return CStatus(0);
}

// Builds the address mapping action. It cannot create the proxy ARP object itself but reports the
// wish through `wantsParp`; ConvertFromVfw acts on it once this action, which holds the external
// address, has been returned.
CStatus ReadMap(CT7Rule& rule, const mp2map& vars, int n, std::unique_ptr<CT7Action>& action, bool& wantsParp) {
    auto map = std::unique_ptr<CT7ActionMap>(new (std::nothrow) CT7ActionMap(rule.m_pOwner));
    if (!map) return CStatus(2, "out of memory in Rule");
    CBasicString text;
    bool present = false;
    CStatus status = Text(vars, "fw_access_rule_map_nat_obj", n, text, present);
    if (!status.IsOk()) return status;
    // A named NAT object takes precedence. When it is given, the two addresses and the proxy ARP
    // switch of the rule are not read at all; an empty name counts as not given.
    if (present && !text.IsEmpty()) {
        (void)map->SetConnByName(text.CStr());
    } else {
        if (const CBasicString* dst = Find(vars, "fw_access_rule_redir_dst_ip", n))
            (void)map->m_externalIP.SetAddress(dst->CStr());
        if (const CBasicString* to = Find(vars, "fw_access_rule_redir_to", n))
            (void)map->m_internalIP.SetAddress(to->CStr());
        // The flag on the action and the flag for the caller are set together, so the action never
        // asks for proxy ARP without the caller creating or binding the object for an active rule.
        if (T7VfwIsYes(vars, "fw_access_rule_map_parp", n, "yes")) {
            wantsParp = true;
            map->m_proxyArp = 1;
        }
    }
    action = std::move(map);
    return CStatus(0);
}

}  // namespace

// ---- the tables shared with the export ------------------------------------------------------

namespace {

using S = T7RedirectService;
// Each row holds protocol, ports, timeout and the condition under which ReadAppRedirect uses it.
// Port 80 is always included, port 443 only with HTTPS forwarding.
const S kProxy[] = {{6, "80", 0, S::kAlways}, {6, "443", 0, S::kHttpsForward}};
const S kSip[] = {{17, "5060 5065", 0, S::kAlways}, {6, "5060 5061 5065", 0, S::kSipTls}, {6, "5060 5065", 0, S::kSipPlain}};
const S kNtp[] = {{17, "123", 0, S::kAlways}};
const S kDns[] = {{17, "53", 0, S::kAlways}, {6, "53", 0, S::kAlways}};
// The rows for protocols 47 and 50 have no port text, and NewEntry relies on that pairing. The
// zero timeout of the TCP row leaves the defaults in place while the other three rows set 300.
const S kVpn[] = {{17, "691 500 4500 1701", 300, S::kAlways},
                  {6, "443 1723 691", 0, S::kAlways},
                  {47, nullptr, 300, S::kAlways},
                  {50, nullptr, 300, S::kAlways}};
const S kTcp443[] = {{6, "443", 0, S::kAlways}};
const S kTcp80[] = {{6, "80", 0, S::kAlways}};
const S kSnmp[] = {{17, "161", 0, S::kAlways}};

// Takes the row count from the array type at compile time, so adding a service row needs no second
// change. It accepts real arrays only; a pointer does not compile.
template <size_t N>
constexpr int Count(const S (&)[N]) {
    return static_cast<int>(N);
}

// Row order is the export's order of preference: "Caching DNS" before
// "DNS", which builds the same target and services.
const T7AppRedirect kRedirects[] = {
    {"Proxy", "127.0.0.1:3128", kProxy, Count(kProxy), 6, 80},
    {"SIP", "0.0.0.0", kSip, Count(kSip), 17, 5060},
    {"NTP", "127.0.0.1:123", kNtp, Count(kNtp), 17, 123},
    {"Caching DNS", "127.0.0.1:53", kDns, Count(kDns), 17, 53},
    {"DNS", "127.0.0.1:53", kDns, Count(kDns), 17, 53},
    {"VPN", "127.0.0.9", kVpn, Count(kVpn), 17, 691},
    {"SSL VPN", "127.0.0.10:443", kTcp443, Count(kTcp443), 6, 443},
    {"Guest Ticketing", "127.0.0.1:80", kTcp80, Count(kTcp80), 6, 80},
    {"Guest Ticketing HTTPS", "127.0.0.1:443", kTcp443, Count(kTcp443), 6, 443},
    {"SNMP", nullptr, kSnmp, Count(kSnmp), 17, 161},
};

}  // namespace

// Returns the static table itself. The pointer stays valid for the whole run and must not be
// freed.
const T7AppRedirect* T7AppRedirects(int& count) {
    count = static_cast<int>(sizeof kRedirects / sizeof kRedirects[0]);
    return kRedirects;
}

// Exact, case-sensitive search; null means an unknown name. "Caching DNS" and "DNS" are separate
// rows, so each name finds its own row although the contents agree.
const T7AppRedirect* T7FindAppRedirect(const char* name) {
    for (const auto& row : kRedirects)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// An absent mode and any word other than "cycle" count as type 0. T7RedirectModeText is the
// reverse and writes "fallback" for 0, so an absent mode comes back as an explicit one.
int T7RedirectListType(const CBasicString* mode) { return mode != nullptr && *mode == "cycle" ? 1 : 0; }

const char* T7RedirectModeText(int listType) { return listType == 1 ? "cycle" : "fallback"; }

// ---- access rules ----------------------------------------------------------------------------

CStatus CT7Rule::ConvertFromVfw(const mp2map& vars, int n) {
    // Fills the rule step by step and returns at the first error. Whatever was set before stays in
    // the rule, so after a failed status the rule is incomplete. `text`, `present` and `items` are
    // shared by the steps and overwritten by each read.
    CBasicString text;
    bool present = false;
    CStatus status = Text(vars, "fw_access_rule_desc", n, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }
    const CBasicString* actionValue = Find(vars, "fw_access_rule_action", n);
    // A missing action becomes an empty name, which matches no branch below and ends in the
    // "Unknown action type" error.
    const CBasicString actionName = actionValue != nullptr ? *actionValue : CBasicString();

    // These three switches are only ever turned on here. If the variable is absent or has another
    // value, the rule keeps what it had. m_deactivated must be set before the proxy ARP step
    // further down reads it.
    if (T7VfwIsYes(vars, "fw_access_rule_disabled", n, "yes")) m_deactivated = 1;
    if (T7VfwIsYes(vars, "fw_access_rule_clear_defrag_bit", n, "Yes")) m_clearDF = 1;
    if (T7VfwIsYes(vars, "fw_access_rule_log_session_state_change", n, "Yes")) m_logState = 1;
    // The forward and the reverse direction get the same value. Unlike the switches above, this
    // field is written in both cases, so an absent variable resets it to 0.
    m_icmpPolicy = m_icmpRevPolicy = T7VfwIsYes(vars, "fw_access_rule_block_icmp", n, "Yes") ? 0x3FFFF1 : 0;
    if (const CBasicString* mss = Find(vars, "fw_access_rule_mss", n)) m_msstcp = T7VfwInt(mss->CStr());
    m_acceptPolicy = m_reversePolicy = T7VfwIsYes(vars, "fw_access_rule_syn_fld_protection", n, "Inbound") ? 2 : 1;
    // The limits and the block page setting fall back to 0 when absent, while an absent
    // "fw_access_rule_mss" leaves its field alone.
    const CBasicString* value = Find(vars, "fw_access_rule_max_sess", n);
    m_maxInst = value != nullptr ? T7VfwInt(value->CStr()) : 0;
    value = Find(vars, "fw_access_rule_max_sess_per_src", n);
    m_maxInstSrc = value != nullptr ? T7VfwInt(value->CStr()) : 0;
    value = Find(vars, "fw_access_rule_show_block_page", n);
    m_showBlockPage = value != nullptr ? T7VfwInt(value->CStr()) : 0;
    m_transparentRedirect = T7VfwIsYes(vars, "fw_access_rule_transparent_redirect", n, "Yes") ? 1 : 0;

    status = ReadSide(*this, vars, n, "fw_access_rule_src_inc", "fw_access_rule_src_exc", ":src", true);
    if (status.IsOk()) status = ReadSide(*this, vars, n, "fw_access_rule_dst_inc", "fw_access_rule_dst_exc", ":dst", false);
    if (!status.IsOk()) return status;

    mp2list items;
    status = Items(vars, "fw_access_rule_sel_services", n, items, present);
    if (!status.IsOk()) return status;
    // A variable that is present but lists nothing still attaches an empty service set. The user
    // list below differs: it needs at least one item before a set is attached.
    if (present) {
        auto set = std::unique_ptr<CT7ServiceSet>(new (std::nothrow) CT7ServiceSet(m_pOwner));
        if (!set) return CStatus(2, "out of memory in Rule");
        (void)set->Rename((CBasicString(GetName()) + ":srv").CStr());
        for (int i = 0; i < items.Count(); ++i) {
            auto* ref = new (std::nothrow) CT7ServiceRef(m_pOwner);
            if (ref == nullptr) return CStatus(2, "out of memory in Rule");
            (void)ref->SetRef(items.GetAt(i).CStr(), nullptr);
            if (set->AddMember(ref, 1 << 30, 1) == nullptr) delete ref;
        }
        SetSrv(set.release(), 1);
    }
    // The list still holds the services. Without clearing it, an absent user variable would leave
    // old items behind, and a present one could mix service names into the users.
    items.RemoveAll();
    status = Items(vars, "fw_access_rule_sel_users", n, items, present);
    if (!status.IsOk()) return status;
    if (present && items.Count() > 0) {
        auto set = std::unique_ptr<CT7UserSet>(new (std::nothrow) CT7UserSet(m_pOwner));
        if (!set) return CStatus(2, "out of memory in Rule");
        (void)set->Rename((CBasicString(GetName()) + ":user").CStr());
        for (int i = 0; i < items.Count(); ++i) {
            auto* ref = new (std::nothrow) CT7UserRef(m_pOwner);
            if (ref == nullptr) return CStatus(2, "out of memory in Rule");
            (void)ref->SetRef(items.GetAt(i).CStr(), nullptr);
            if (set->AddMember(ref, 1 << 30, 1) == nullptr) delete ref;
        }
        SetUser(set.release(), 1);
    }

    // The branches below all deliver into this one pointer, so an error before the handover frees
    // the action and the rule never holds a partly read one.
    std::unique_ptr<CT7Action> action;
    bool wantsParp = false;
    if (actionName == "Allow") {
        auto pass = std::unique_ptr<CT7ActionPass>(new (std::nothrow) CT7ActionPass(m_pOwner));
        if (!pass) return CStatus(2, "out of memory in Rule");
        status = Text(vars, "fw_access_rule_connection", n, text, present);
        if (!status.IsOk()) return status;
        if (present) (void)pass->SetConnByName(text.CStr());
        if (T7VfwIsYes(vars, "fw_access_rule_bidirectional", n, "yes")) pass->m_bothWays = 1;
        action = std::move(pass);
    } else if (actionName == "Block" || actionName == "Deny" || actionName == "block") {
        auto block = std::unique_ptr<CT7ActionBlock>(new (std::nothrow) CT7ActionBlock(m_pOwner));
        if (!block) return CStatus(2, "out of memory in Rule");
        // Of the three accepted words "Deny" alone sets this flag; "Block" and "block" drop
        // without it.
        block->m_sendDeny = actionName == "Deny" ? 1 : 0;
        action = std::move(block);
    } else if (actionName == "Redirect") {
        status = ReadAppRedirect(*this, vars, n, action);
    } else if (actionName == "DNAT") {
        status = ReadDnat(*this, vars, n, action);
    } else if (actionName == "Map") {
        status = ReadMap(*this, vars, n, action, wantsParp);
    } else {
        return CStatus(2, "Unknown action type '%s'", actionName.CStr());
    }
    if (!status.IsOk()) return status;

    // The cast below holds because ReadMap alone sets wantsParp, and it then returns a
    // CT7ActionMap. The step has to come before the action is released to the rule.
    if (wantsParp) {
        // A deactivated rule creates no proxy ARP object, as that would keep answering for an
        // address the rule does not serve; its reference is cleared instead.
        if (m_deactivated == 0) {
            CBasicString address;
            static_cast<CT7ActionMap*>(action.get())->m_externalIP.FormatAddress(address);
            // An object that already exists for the address is shared, so two map rules with the
            // same external address create one entry.
            if (m_pOwner != nullptr && m_pOwner->FindPARP(address.CStr()) == nullptr) {
                auto* parp = new (std::nothrow) CT7PARP(m_pOwner);
                if (parp == nullptr) return CStatus(2, "out of memory in Rule");
                (void)parp->SetAddress(address.CStr());
                // Ownership passes only if the rule set returns this very object. With any other
                // result the new one was not taken and is freed; the rule is then bound by address
                // text.
                if (m_pOwner->AddPARP(parp, 1 << 30, 1) != parp) delete parp;
            }
            (void)SetPARPByName(address.CStr());
        } else {
            (void)SetPARPRef(nullptr);
        }
    }
    // The action is attached before AfterParse, which therefore sees a rule with its addresses,
    // services, users and action in place.
    SetAction(action.release(), 1);
    AfterParse();

    status = Text(vars, "fw_access_rule_time_obj", n, text, present);
    if (!status.IsOk()) return status;
    if (present) (void)SetTimeParamByName(text.CStr());
    status = Text(vars, "fw_access_rule_iface_group", n, text, present);
    if (!status.IsOk()) return status;
    // Without the variable the rule has no interface group and devBlock
    // keeps its value; no group is added that the variables never held.
    if (present) {
        (void)SetDevGroupByName(text.CStr());
        // Reset first, then set to 1 if the bound group lists "match". A name that could not be
        // bound has no group to look into and leaves 0.
        m_devBlock = 0;
        if (CT7Obj* bound = m_devgroup.GetTarget())
            if (CT7DevGroup* group = bound->AsDevGroup())
                for (int i = 0; i < group->m_list.Count(); ++i)
                    if (group->m_list.GetAt(i) == "match") m_devBlock = 1;
    }
    // The reverse group gets this default only when the rule has none and the rule set already
    // holds a group of that name, so no dangling reference is created.
    if (m_revdevgroup.GetTarget() == nullptr && m_pOwner != nullptr && m_pOwner->FindDevGroup("Matching") != nullptr)
        (void)SetRevDevGroupByName("Matching");
    if (const CBasicString* prio = Find(vars, "fw_access_rule_bw_prio", n)) (void)ShapingFromText(*prio, false, m_priority);
    m_p2poverride = 1;
    // A word outside the table leaves m_p2ppolicy as it was.
    if (const CBasicString* policy = Find(vars, "fw_access_rule_app_policy", n)) {
        static const struct {
            const char* text;
            int value;
        } kPolicies[] = {{"noaction", -1}, {"default", 0}, {"report", 1}, {"drop", 3}, {"limit", 4}};
        for (const auto& row : kPolicies)
            if (*policy == row.text) m_p2ppolicy = row.value;
    }
    if (const CBasicString* apps = Find(vars, "fw_access_rule_sel_apps", n)) {
        // The bits are cleared only if the variable exists, so an empty list removes every
        // selection while an absent variable keeps the old one.
        for (int32_t& word : m_p2pbits) word = 0;
        mp2list numbers;
        T7VfwSplitList(apps->CStr(), numbers);
        for (int i = 0; i < numbers.Count(); ++i) {
            // Application k is bit k % 32 of word k / 32: number 70 sets bit 6 of word 2. Numbers
            // outside 0 to 255 are skipped, as they would fall outside the eight words. The shift
            // is done unsigned because bit 31 does not fit a signed shift.
            const int k = T7LeadingInt(numbers.GetAt(i).CStr());
            if (k >= 0 && k <= 255)
                m_p2pbits[k / 32] = static_cast<int32_t>(static_cast<uint32_t>(m_p2pbits[k / 32]) | (1u << (k % 32)));
        }
    }
    m_appPolicyBits = 0;
    // Each row names the value that sets its bit, and for the first two that is a "no". With
    // "fw_access_enforce_ssl" at "No" and "fw_access_rule_enable_av" at "yes" the result is 2 + 8
    // = 10. Without the policy the rows are not looked at and the field is 7.
    if (T7VfwIsYes(vars, "fw_access_app_policy", n, "Yes")) {
        static const struct {
            const char* variable;
            const char* test;
            int bit;
        } kBits[] = {{"fw_access_enforce_ssl", "No", 2},
                     {"fw_access_rule_enable_urlcat", "no", 4},
                     {"fw_access_rule_enable_av", "yes", 8},
                     {"fw_access_rule_enable_atd", "yes", 16},
                     {"fw_access_rule_enable_safe_search", "yes", 32},
                     {"fw_access_rule_youtube_for_schools", "yes", 64},
                     {"fw_access_rule_enable_mail_blacklist", "yes", 1024},
                     {"fw_access_rule_google_accounts", "yes", 128}};
        for (const auto& row : kBits)
            if (T7VfwIsYes(vars, row.variable, n, row.test)) m_appPolicyBits |= row.bit;
    } else {
        m_appPolicyBits = 7;
    }
    // Two separate tests instead of an if/else, so an absent variable or another word leaves the
    // field unchanged.
    if (T7VfwIsYes(vars, "fw_access_rule_ips_policy", n, "Default")) m_ipsPolicy = 0;
    if (T7VfwIsYes(vars, "fw_access_rule_ips_policy", n, "Disabled")) m_ipsPolicy = 1;
    return CStatus(0);
}

// ---- application rules -----------------------------------------------------------------------

CStatus CT7Rule::ConvertFromVfwApp(const mp2map& vars, int n) {
    // The counterpart of ConvertFromVfw for application rules, with the same early returns and
    // partly filled rule on error. The action is settled right after the description, so a rule
    // without a usable one is refused before any sets are built.
    CBasicString text;
    bool present = false;
    CStatus status = Text(vars, "appid_policy_description", n, text, present);
    if (!status.IsOk()) return status;
    if (present) {
        status = SetComment(text.CStr());
        if (!status.IsOk()) return status;
    }
    const CBasicString* action = Find(vars, "appid_policy_action", n);
    if (action != nullptr && *action == "Allow") {
        auto* pass = new (std::nothrow) CT7ActionPass(m_pOwner);
        if (pass == nullptr) return CStatus(2, "out of memory in Rule");
        (void)pass->SetConnByName("");
        SetAction(pass, 1);
    } else if (action != nullptr && (*action == "Block" || *action == "Deny" || *action == "block")) {
        auto* block = new (std::nothrow) CT7ActionBlock(m_pOwner);
        if (block == nullptr) return CStatus(2, "out of memory in Rule");
        // All three words set the flag here, whereas an access rule sets it for "Deny" alone.
        block->m_sendDeny = 1;
        SetAction(block, 1);
    } else {
        // A rule without an action could not be read back from its text.
        return CStatus(2, "No action for application rule %s", GetName());
    }
    // Written in both cases, so an earlier deactivation is undone when the variable is absent.
    m_deactivated = T7VfwIsYes(vars, "appid_policy_disabled", n, "yes") ? 1 : 0;

    mp2list items;
    status = Items(vars, "appid_policy_users", n, items, present);
    if (!status.IsOk()) return status;
    if (present && items.Count() > 0) {
        auto set = std::unique_ptr<CT7UserSet>(new (std::nothrow) CT7UserSet(m_pOwner));
        if (!set) return CStatus(2, "out of memory in Rule");
        for (int i = 0; i < items.Count(); ++i) {
            auto* ref = new (std::nothrow) CT7UserRef(m_pOwner);
            if (ref == nullptr) return CStatus(2, "out of memory in Rule");
            (void)ref->SetRef(items.GetAt(i).CStr(), nullptr);
            if (set->AddMember(ref, 1 << 30, 1) == nullptr) delete ref;
        }
        SetUser(set.release(), 1);
    }
    // The true argument selects the application words, so "fromaccessrule" gives -3 and "none" is
    // unknown and changes nothing.
    if (const CBasicString* prio = Find(vars, "appid_policy_bw_policy", n)) (void)ShapingFromText(*prio, true, m_priority);

    status = Text(vars, "appid_policy_applications", n, text, present);
    if (!status.IsOk()) return status;
    if (present && !text.IsEmpty()) {
        // These helper objects live on the stack and are set anew for further items. They are
        // therefore added with 0, which leaves ownership here; only the set itself is handed to
        // the rule.
        CT7AppList list(m_pOwner);
        auto set = std::unique_ptr<CT7AppSet>(new (std::nothrow) CT7AppSet(m_pOwner));
        if (!set) return CStatus(2, "out of memory in Rule");
        CT7AppRef appRef(m_pOwner);
        CT7CustomAppRef customRef(m_pOwner);
        bool sawIds = false;
        items.RemoveAll();
        T7VfwSplitList(text.CStr(), items);
        for (int i = 0; i < items.Count(); ++i) {
            // A copy, because the marker is removed from the text in place.
            CBasicString item = items.GetAt(i);
            static const char* const kMarkers[] = {"application^", "appobject^", "customapp^", "dynamicapp^"};
            int marker = -1;
            // The first marker in table order that occurs anywhere in the item decides, not only
            // one at its start. Items without a marker are skipped.
            for (int m = 0; m < 4 && marker < 0; ++m)
                if (item.Find(kMarkers[m]) >= 0) marker = m;
            if (marker < 0) continue;
            item.Replace(kMarkers[marker], "");
            // Plain application numbers are collected in one shared list: "application^12" and
            // "application^40" give a single member with 12 and 40. Custom applications are
            // referenced by number, the two remaining kinds by name, and each becomes a member of
            // its own.
            if (marker == 0) {
                (void)list.m_ids.Add(T7LeadingInt(item.CStr()));
                sawIds = true;
            } else if (marker == 2) {
                (void)customRef.SetRef(T7LeadingInt(item.CStr()));
                (void)set->AddMember(&customRef, 1 << 30, 0);
            } else {
                (void)appRef.SetRef(item.CStr(), nullptr);
                (void)set->AddMember(&appRef, 1 << 30, 0);
            }
        }
        // Added after the loop, when the list is complete, and only if a number was seen, so the
        // set gets no empty list.
        if (sawIds) (void)set->AddMember(&list, 1, 0);
        SetApp(set.release(), 1);
    }
    status = Text(vars, "appid_policy_time_objects", n, text, present);
    if (!status.IsOk()) return status;
    if (present && !text.IsEmpty()) (void)SetTimeParamByName(text.CStr());
    const CBasicString* contents = Find(vars, "appid_policy_contents", n);
    if (contents != nullptr && !contents->IsEmpty()) {
        // The content value is read as a single number; the protocols below are split and may give
        // several. In both cases list and set are stack objects passed with 0, so the rule must
        // not take them over.
        CT7AppList list(m_pOwner);
        (void)list.m_ids.Add(T7LeadingInt(contents->CStr()));
        CT7ContentSet set(m_pOwner);
        (void)set.AddMember(&list, 1 << 30, 0);
        SetContent(&set, 0);
    }
    const CBasicString* protocols = Find(vars, "appid_policy_protocols", n);
    if (protocols != nullptr && !protocols->IsEmpty()) {
        CT7AppList list(m_pOwner);
        items.RemoveAll();
        T7VfwSplitList(protocols->CStr(), items);
        for (int i = 0; i < items.Count(); ++i) (void)list.m_ids.Add(T7LeadingInt(items.GetAt(i).CStr()));
        CT7ProtoSet set(m_pOwner);
        (void)set.AddMember(&list, 1 << 30, 0);
        SetProto(&set, 0);
    }
    const CBasicString* sources = Find(vars, "appid_policy_source_networks", n);
    if (sources != nullptr && !sources->IsEmpty()) {
        // The source list accepts addresses and named objects through the same entry reader as
        // access rules. Without a source the rule is bound to "Any", and so is the destination in
        // either case.
        auto set = std::unique_ptr<CT7NetSet>(new (std::nothrow) CT7NetSet(m_pOwner));
        if (!set) return CStatus(2, "out of memory in Rule");
        items.RemoveAll();
        T7VfwSplitList(sources->CStr(), items);
        for (int i = 0; i < items.Count(); ++i) {
            const CBasicString& item = items.GetAt(i);
            CT7NetBase* member = nullptr;
            if (StartsWith(item, "incip^")) {
                CT7NetEntry* entry = nullptr;
                status = EntryFromCidr(GetName(), item, item.Mid(6), m_pOwner, entry);
                // An unreadable address ends the import; the unique_ptr frees the set with the
                // members it already owns.
                if (!status.IsOk()) return status;
                member = entry;
            } else if (StartsWith(item, "incobj^")) {
                auto* ref = new (std::nothrow) CT7NetRef(m_pOwner);
                if (ref == nullptr) return CStatus(2, "out of memory in Rule");
                (void)ref->SetRef(item.Mid(7).CStr(), nullptr);
                member = ref;
            } else if (StartsWith(item, "exc") || StartsWith(item, "incgeo^")) {
                // Application rules hold neither exclusions nor countries;
                // dropping one would change what the rule matches.
                return CStatus(2, "Application rule %s: source item '%s' cannot be converted", GetName(),
                               item.CStr());
            } else {
                continue;
            }
            if (set->AddMember(member, 1 << 30, 1) == nullptr) delete member;
        }
        SetSrc(set.release(), 1);
    } else {
        (void)SetSrcByName("Any");
    }
    (void)SetDstByName("Any");
    // An empty name counts as not configured, as for the time object above, so no lookup by an
    // empty name takes place.
    status = Text(vars, "appid_policy_urlcat_policy", n, text, present);
    if (!status.IsOk()) return status;
    if (present && !text.IsEmpty()) (void)SetUrlCatPolicyByName(text.CStr());
    return CStatus(0);
}
