// Access rules ("fw_access_rule_") and application rules ("appid_policy_")
// to the T-Series configuration variables.

#include "transobj7/T7RuleVfw.h"
#include "transobj7/VfwVarMap.h"
#include "transobj7/appobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/objparam7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/userobj7.h"

#include <cstring>

namespace {

// Indexes handed to CT7Rule::MemberRef through RefName. The numbers are positions in the rule's
// own member order, which is why they are spelled out and leave a gap before kUser; renumbering
// them would make RefName report the name of a different member.
enum Member { kSrc = 0, kDst = 1, kSrv = 2, kUser = 6 };

// MemberRef is called on a non-const rule, so the const is cast away here. Only the reference name
// is read through it, which lets the export methods stay const.
const char* RefName(const CT7Rule& rule, int i) { return const_cast<CT7Rule&>(rule).MemberRef(i).GetRefName(); }

// Builds the address part of an "ip^" item. An entry with a range count of 1 or more goes through
// the address-expression formatter; one with 0 is written as an address, with a prefix length
// where the mask is not a full host mask.
CBasicString EntryText(const CT7NetEntry& entry) {
    CBasicString text;
    if (entry.m_rangeCount >= 1) {
        // The range forms read back as they are written.
        (void)T7FormatAddrExpr(text, entry.m_addr, entry.m_mask, entry.m_rangeCount);
        return text;
    }
    T7FormatIPv4(entry.m_addr, text);
    // A full mask adds no suffix, so a single host stays a bare address. Otherwise the prefix is
    // 32 minus the host bits: a mask with 8 host bits gives "/24".
    if (entry.m_mask != 0xFFFFFFFFu) text += "/" + CBasicString::FromInt(32 - T7MaskToHostBits(entry.m_mask));
    return text;
}

// One of the four address passes. Members the items cannot carry exactly
// are refused: writing them narrowed or not at all would change the rule.
CStatus WriteAddressPass(const CT7Rule& rule, mp2map& vars, int index, bool source, bool include) {
    // The pass writes a pair of variables, for example "fw_access_rule_src_inc" and
    // "fw_access_rule_src_inc_text". The first holds typed items such as "incobj^" plus a name,
    // the second the bare labels in the same order.
    CBasicString variable = source ? "fw_access_rule_src_" : "fw_access_rule_dst_";
    variable += include ? "inc" : "exc";
    const CBasicString textVariable = variable + "_text";
    const char* mode = include ? "inc" : "exc";
    int isExplicit = 0;
    CT7Obj* object = source ? rule.GetSrcObject(&isExplicit) : rule.GetDstObject(&isExplicit);
    CT7NetSet* set = object != nullptr ? object->AsNetSet() : nullptr;
    CBasicString value;
    CBasicString text;
    // Not explicit means the rule points at a named object. If the reference has not resolved to a
    // net set, the name stored in the reference is used, so an unresolved rule can still be
    // exported; only a missing name is refused.
    if (!isExplicit) {
        const char* name = set != nullptr ? set->GetName() : RefName(rule, source ? kSrc : kDst);
        if (name == nullptr || *name == '\0')
            return CStatus(2, "No velt conversion for rules without %s object (obj = %s)",
                           source ? "source" : "destination", rule.GetName());
        // A named object belongs to the include list only. The exclude pass falls through with
        // both texts empty and still writes its two variables.
        if (include) {
            value = CBasicString("incobj^") + name;
            text = name;
        }
    } else if (set != nullptr) {
        // An explicit set keeps its excluded members in a list of their own, so the same loop
        // serves both passes and only the list and the item prefix differ.
        const CT7NetBaseList& list = include ? set->m_list : set->m_neglist;
        for (int i = 0; i < list.Count(); ++i) {
            CT7NetBase* member = list.GetAt(i);
            if (member == nullptr) continue;
            CBasicString item;
            CBasicString label;
            // References are tried first and keep their name. A plain entry is accepted only with
            // family 0, no MAC and no user condition, because the "ip^" item has room for nothing
            // but the address; every other member ends the export with an error.
            if (CT7NetRef* ref = member->ToNetRef()) {
                label = ref->GetRefName();
                item = CBasicString(mode) + "obj^" + label;
            } else if (CT7NetEntry* entry = member->ToNetEntry();
                       entry != nullptr && entry->m_family == 0 && !entry->m_hasMac &&
                       entry->m_user.IsEmpty() && entry->m_pUserRef == nullptr) {
                label = EntryText(*entry);
                item = CBasicString(mode) + "ip^" + label;
            } else {
                CBasicString shown;
                member->Describe(shown);
                return CStatus(2, "No velt conversion for net entry %s in rule obj = %s", shown.CStr(), rule.GetName());
            }
            // Both lists take their comma from the same test on value, which is non-empty once an
            // item has been added because each item carries a prefix. This keeps item n and label
            // n at the same position even if a label is empty.
            if (!value.IsEmpty()) value += ",", text += ",";
            value += item;
            text += label;
        }
        // Geo entries are flags with indexes 0 to 255 rather than list members, so they are
        // appended after the members. Index 49 in the include pass becomes "incgeo^49" with the
        // label "49".
        for (int k = 0; k < 256; ++k) {
            if (!(include ? set->IsGeoIncluded(k) : set->IsGeoExcluded(k))) continue;
            if (!value.IsEmpty()) value += ",", text += ",";
            value += CBasicString(mode) + "geo^" + CBasicString::FromInt(k);
            text += CBasicString::FromInt(k);
        }
    }
    T7VfwPut(vars, variable.CStr(), index, value.CStr());
    T7VfwPut(vars, textVariable.CStr(), index, text.CStr());
    return CStatus(0);
}

// Writes the services as a comma-separated list of names. A set can only be exported when each of
// its members is a reference, since an entry defined inside the rule has no name to write.
CStatus WriteServices(const CT7Rule& rule, mp2map& vars, int index) {
    CBasicString value;
    const bool local = rule.m_pAction != nullptr && rule.m_pAction->GetKind() == 7;
    int isExplicit = 0;
    CT7Obj* object = rule.GetServiceObject(&isExplicit);
    // For a local redirect the variable is written empty: WriteAction expresses target and service
    // together as one application-redirect row in "fw_access_rule_redir_to".
    if (local) {
    } else if (!isExplicit) {
        value = object != nullptr ? object->GetName() : RefName(rule, kSrv);
        // A rule without any service keeps it so: an empty list would read
        // back as an empty explicit set.
        if (value.IsEmpty()) return CStatus(0);
    } else if (CT7ServiceSet* set = object->AsServiceSet()) {
        for (int i = 0; i < set->m_list.Count(); ++i) {
            CT7ServiceBase* member = set->m_list.GetAt(i);
            CT7ServiceRef* ref = member != nullptr ? member->AsServiceRef() : nullptr;
            if (ref == nullptr)
                return CStatus(2, "No velt conversion for rules conatining explicit service entries obj = %s",
                               rule.GetName());
            // Testing the index is enough for the comma, because a null or unnamed kind of member
            // returns above and no position is ever skipped.
            if (i > 0) value += ",";
            value += ref->GetRefName();
        }
    }
    T7VfwPut(vars, "fw_access_rule_sel_services", index, value.CStr());
    return CStatus(0);
}

// Follows the same scheme as WriteServices, with one difference: a rule without a user name still
// gets the variable, with an empty value.
CStatus WriteUsers(const CT7Rule& rule, mp2map& vars, int index) {
    CBasicString value;
    int isExplicit = 0;
    CT7Obj* object = rule.GetUserObject(&isExplicit);
    if (!isExplicit) {
        value = object != nullptr ? object->GetName() : RefName(rule, kUser);
    } else if (CT7UserSet* set = object->AsUserSet()) {
        for (int i = 0; i < set->m_list.Count(); ++i) {
            CT7UserBase* member = set->m_list.GetAt(i);
            CT7UserRef* ref = member != nullptr ? member->AsUserRef() : nullptr;
            if (ref == nullptr)
                return CStatus(2, "No velt conversion for rules conatining explicit user entries obj = %s",
                               rule.GetName());
            if (i > 0) value += ",";
            value += ref->GetRefName();
        }
    }
    T7VfwPut(vars, "fw_access_rule_sel_users", index, value.CStr());
    return CStatus(0);
}

// Hands back the rule's connection only when it is a named object, since callers go on to write
// conn->GetName(). conn is assigned before the checks, so it may be used only after the status has
// been found OK.
CStatus CheckConn(const CT7Rule& rule, const CT7Action& action, CT7ConnBase*& conn) {
    int explicitFlag = 0;
    conn = action.GetConnObject(&explicitFlag);
    if (conn != nullptr && explicitFlag != 0)
        return CStatus(2, "No velt conversion for rules with explicit connection object (obj = %s)", rule.GetName());
    if (conn == nullptr)
        return CStatus(2, "No velt conversion for rules without connection object (obj = %s)", rule.GetName());
    return CStatus(0);
}

// The application-redirect row that the rule's target and service stand for.
const T7AppRedirect* FindRedirectRow(const CT7Rule& rule, const CT7ActionLocalRedirect& action) {
    int isExplicit = 0;
    CT7Obj* object = rule.GetServiceObject(&isExplicit);
    CT7ServiceBase* service = object != nullptr ? object->AsServiceBase() : nullptr;
    // The action's target alone does not settle the row; without a service to probe, no row can be
    // recognised and the caller refuses the rule.
    if (service == nullptr) return nullptr;
    CBasicString target;
    action.FormatAddress(target);
    int count = 0;
    const T7AppRedirect* rows = T7AppRedirects(count);
    // In pass 0 a row with a target gives true != true and is kept, while a row without one is
    // skipped; pass 1 reverses this. The first hit wins, so table order decides between rows whose
    // probes match the same service.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            const T7AppRedirect& row = rows[i];
            // Rows with a fixed target first; the "system_ip" row then by service alone.
            if ((row.target != nullptr) != (pass == 0)) continue;
            if (row.target != nullptr && !(target == row.target)) continue;
            if (service->MatchConnection(row.probeProtocol, 0, row.probePort, "", 0, nullptr, 0) != 0) return &row;
        }
    }
    return nullptr;
}

// Writes the action text together with the variables that belong to that kind of action. A return
// with an error can leave some of them already in vars, so the status has to be checked before the
// map is used.
CStatus WriteAction(const CT7Rule& rule, mp2map& vars, int index) {
    const CT7Action* action = rule.m_pAction;
    // A rule without an action gets -1, which matches no branch and ends in the refusal at the
    // bottom.
    const int kind = action != nullptr ? action->GetKind() : -1;
    if (kind == 0) {
        T7VfwPut(vars, "fw_access_rule_action", index,
                 static_cast<const CT7ActionBlock*>(action)->m_sendDeny != 0 ? "Deny" : "Block");
    } else if (kind == 1) {
        CT7ConnBase* conn = nullptr;
        CStatus status = CheckConn(rule, *action, conn);
        if (!status.IsOk()) return status;
        T7VfwPut(vars, "fw_access_rule_connection", index, conn->GetName());
        T7VfwPutBool(vars, "fw_access_rule_bidirectional", index, action->GetBothWays() != 0);
        T7VfwPut(vars, "fw_access_rule_action", index, "Allow");
    } else if (kind == 7) {
        const auto* local = static_cast<const CT7ActionLocalRedirect*>(action);
        CT7ConnBase* conn = nullptr;
        // This action kind is not asked for a connection. The first connection of the owning rule
        // set with the client type is named instead, and a rule without an owner, or an owner
        // without such a connection, is refused.
        if (CT7RuleSet* owner = rule.m_pOwner)
            for (int i = 0; i < owner->m_conn.Count() && conn == nullptr; ++i)
                if (CT7ConnBase* candidate = owner->GetConnAt(i); candidate != nullptr && candidate->m_connIPType == kT7ConnClient)
                    conn = candidate;
        if (conn == nullptr)
            return CStatus(2, "No velt conversion for rules without connection object (obj = %s)", rule.GetName());
        T7VfwPut(vars, "fw_access_rule_connection", index, conn->GetName());
        const T7AppRedirect* row = FindRedirectRow(rule, *local);
        if (row == nullptr) return CStatus(2, "No velt conversion for rules with unknown app redirection");
        T7VfwPut(vars, "fw_access_rule_redir_to", index, row->name);
        // The service may cover more than the row's probe connection, so the "Proxy" row is probed
        // a second time for TCP 443. The variable is set only on a match and is otherwise left
        // out.
        if (std::strcmp(row->name, "Proxy") == 0) {
            int isExplicit = 0;
            CT7Obj* object = rule.GetServiceObject(&isExplicit);
            CT7ServiceBase* service = object != nullptr ? object->AsServiceBase() : nullptr;
            if (service != nullptr && service->MatchConnection(6, 0, 443, "", 0, nullptr, 0) != 0)
                T7VfwPut(vars, "fw_access_rule_https_forward", index, "1");
        }
        T7VfwPutBool(vars, "fw_access_rule_redir_parp", index, local->m_proxyArp != 0);
        T7VfwPut(vars, "fw_access_rule_action", index, "Redirect");
    } else if (kind == 2) {
        const auto* redirect = static_cast<const CT7ActionRedirect*>(action);
        CT7ConnBase* conn = nullptr;
        CStatus status = CheckConn(rule, *action, conn);
        if (!status.IsOk()) return status;
        T7VfwPut(vars, "fw_access_rule_connection", index, conn->GetName());
        // Checked before the list is printed: zero targets and several targets are both refused,
        // and the message reports the count found.
        if (redirect->m_ipList.m_count != 1)
            return CStatus(2, "No velt conversion for redirect rules with not exactly one redirection target (num=%d)  (obj = %s)",
                           redirect->m_ipList.m_count, rule.GetName());
        CBasicString list;
        redirect->m_ipList.Print(list);
        // The printed list starts with its type, followed by a blank and the targets. The type
        // goes out separately as the redirect mode, so only the text behind the first blank is
        // kept: for "cycle" the blank is at 5 and the targets start at 6.
        const int blank = list.Find(" ");
        T7VfwPut(vars, "fw_access_rule_redir_mode", index, T7RedirectModeText(redirect->m_ipList.m_type));
        T7VfwPut(vars, "fw_access_rule_redir", index, blank >= 0 ? list.Mid(blank + 1).CStr() : "");
        T7VfwPutBool(vars, "fw_access_rule_redir_parp", index, redirect->m_proxyArp != 0);
        T7VfwPut(vars, "fw_access_rule_action", index, "DNAT");
        CBasicString ports;
        redirect->FormatCriticalPorts(ports);
        T7VfwPut(vars, "fw_access_rule_redir_critical_ports", index, ports.CStr());
    } else if (kind == 3) {
        // The variables the import reads for an address mapping.
        const auto* map = static_cast<const CT7ActionMap*>(action);
        // A map action is described either by the name of a connection reference or by an external
        // and an internal address. The name is written in both cases; the addresses and the proxy
        // ARP flag follow only when it is empty.
        const char* conn = map->m_conn.GetRefName();
        T7VfwPut(vars, "fw_access_rule_map_nat_obj", index, conn != nullptr ? conn : "");
        if (conn == nullptr || *conn == '\0') {
            CBasicString address;
            map->m_externalIP.FormatAddress(address);
            T7VfwPut(vars, "fw_access_rule_redir_dst_ip", index, address.CStr());
            map->m_internalIP.FormatAddress(address);
            T7VfwPut(vars, "fw_access_rule_redir_to", index, address.CStr());
            T7VfwPutBool(vars, "fw_access_rule_map_parp", index, map->m_proxyArp != 0);
        }
        T7VfwPut(vars, "fw_access_rule_action", index, "Map");
    } else {
        // Without an action variable the rule could not be read back.
        return CStatus(2, "No velt conversion for rules with action %s (obj = %s)",
                       action != nullptr ? action->GetTypeName() : "none", rule.GetName());
    }
    return CStatus(0);
}

// Translates a shaping number into its variable text. Access and application rules differ in two
// values: -1 reads "none" or "noaction", and -3 exists for application rules only. Null means
// there is no text; ConvertToVfw turns that into an error, ConvertToVfwApp leaves the variable
// out.
const char* ShapingText(int priority, bool application) {
    switch (priority) {
    case 0: return "voip";
    case 1: return "business";
    case 2: return "internet";
    case 3: return "interactive";
    case 4: return "background";
    case 5: return "lowprio";
    case 6: return "lowestprio";
    case 7: return "choke";
    case -1: return application ? "noaction" : "none";
    case -3: return application ? "fromaccessrule" : nullptr;
    default: return nullptr;
    }
}

// Gives the name of the resolved target, or an empty text when the reference has none. It does not
// fall back to the stored reference name as RefName does.
const char* SingleName(const CT7RefInterface& ref) {
    CT7Obj* target = ref.GetTarget();
    return target != nullptr ? target->GetName() : "";
}

}  // namespace

// Writes one access rule as a row of variables that share the given index. Plain fields go first,
// then the steps that can refuse the rule. Nothing is rolled back on an error, so vars then holds
// a partial row and the caller must look at the status.
CStatus CT7Rule::ConvertToVfw(mp2map& vars, int index) const {
    T7VfwPut(vars, "fw_access_rule_name", index, GetName());
    T7VfwPut(vars, "fw_access_rule_desc", index, GetComment());
    T7VfwPut(vars, "fw_access_rule_readonly", index, "no");
    T7VfwPutBool(vars, "fw_access_rule_disabled", index, m_deactivated != 0);
    T7VfwPut(vars, "fw_access_rule_syn_fld_protection", index, m_acceptPolicy == 2 ? "Inbound" : "Outbound");
    T7VfwPutInt(vars, "fw_access_rule_max_sess", index, m_maxInst);
    T7VfwPutInt(vars, "fw_access_rule_max_sess_per_src", index, m_maxInstSrc);
    T7VfwPutInt(vars, "fw_access_rule_show_block_page", index, m_showBlockPage);
    T7VfwPutBool(vars, "fw_access_rule_transparent_redirect", index, m_transparentRedirect != 0, "Yes", "No");
    T7VfwPut(vars, "fw_access_rule_dst_net_type", index, "Explicit");
    T7VfwPut(vars, "fw_access_rule_src_net_type", index, "Explicit");
    // Four passes cover source include, source exclude, destination include and destination
    // exclude. Each step runs only while the status is OK, so the first refusal is the one
    // returned and later steps add nothing.
    CStatus status = WriteAddressPass(*this, vars, index, true, true);
    if (status.IsOk()) status = WriteAddressPass(*this, vars, index, true, false);
    if (status.IsOk()) status = WriteAddressPass(*this, vars, index, false, true);
    if (status.IsOk()) status = WriteAddressPass(*this, vars, index, false, false);
    if (status.IsOk()) status = WriteServices(*this, vars, index);
    if (status.IsOk()) status = WriteUsers(*this, vars, index);
    if (status.IsOk()) status = WriteAction(*this, vars, index);
    if (!status.IsOk()) return status;
    // Without a group of its own the rule names none: an empty value would
    // read back as a group that holds no "match" (devBlock 0).
    if (CT7Obj* bound = m_devgroup.GetTarget()) {
        // The reader's default group is treated like no group at all, so that it does not come
        // back as one the rule had named.
        const CT7DevGroup* group = bound->AsDevGroup();
        if (group != nullptr && !group->IsReaderDefault())
            T7VfwPut(vars, "fw_access_rule_iface_group", index, group->GetName());
    }
    T7VfwPut(vars, "fw_access_rule_time_obj", index, SingleName(m_timeParam));
    const char* shaping = ShapingText(m_priority, false);
    if (shaping == nullptr)
        return CStatus(2, "No velt conversion for rules unknown shaping connector %d (obj = %s)", m_priority, GetName());
    T7VfwPut(vars, "fw_access_rule_bw_prio", index, shaping);
    // Only the listed policies have a text. A value outside the table, such as 2, leaves policy
    // null and is refused rather than written as some neighbouring policy.
    static const struct {
        int value;
        const char* text;
    } kPolicies[] = {{-1, "noaction"}, {0, "default"}, {1, "report"}, {3, "drop"}, {4, "limit"}};
    const char* policy = nullptr;
    for (const auto& row : kPolicies)
        if (row.value == m_p2ppolicy) policy = row.text;
    if (policy == nullptr)
        return CStatus(2, "No velt conversion for rules unknown p2p policy %d (obj = %s)", m_p2ppolicy, GetName());
    T7VfwPut(vars, "fw_access_rule_app_policy", index, policy);
    CBasicString apps;
    // The selected applications are a 256-bit set held in 32-bit words and are written as
    // ascending numbers. Bit 37, for example, sits in word 37 / 32 = 1 at position 37 % 32 = 5.
    // The unsigned cast keeps a word with its top bit set from being shifted as a negative number.
    for (int k = 0; k < 256; ++k) {
        if (((static_cast<uint32_t>(m_p2pbits[k / 32]) >> (k % 32)) & 1u) == 0) continue;
        if (!apps.IsEmpty()) apps += ",";
        apps += CBasicString::FromInt(k);
    }
    T7VfwPut(vars, "fw_access_rule_sel_apps", index, apps.CStr());
    T7VfwPut(vars, "fw_access_rule_ips_policy", index, m_ipsPolicy != 0 ? "Disabled" : "Default");
    // These bits are stored inverted: a set bit switches the feature off. With m_appPolicyBits
    // equal to 2, "fw_access_app_policy" becomes "Yes" and "fw_access_enforce_ssl" becomes "No".
    T7VfwPut(vars, "fw_access_app_policy", index, (m_appPolicyBits & 1) != 0 ? "No" : "Yes");
    T7VfwPut(vars, "fw_access_enforce_ssl", index, (m_appPolicyBits & 2) != 0 ? "No" : "Yes");
    return CStatus(0);
}

// Writes one application rule as a row of "appid_policy_" variables. It returns no status: an
// action or shaping value without a text simply gets no variable.
void CT7Rule::ConvertToVfwApp(mp2map& vars, int index) const {
    const int kind = m_pAction != nullptr ? m_pAction->GetKind() : -1;
    if (kind == 0) T7VfwPut(vars, "appid_policy_action", index, "Block");
    if (kind == 1) T7VfwPut(vars, "appid_policy_action", index, "Allow");
    if (const char* shaping = ShapingText(m_priority, true)) T7VfwPut(vars, "appid_policy_bw_policy", index, shaping);
    T7VfwPutBool(vars, "appid_policy_disabled", index, m_deactivated != 0);
    const char* name = GetName();
    // Only the part behind the first colon is the policy name, so "a:b:c" is written as "b:c". A
    // name without a colon is kept whole.
    const char* colon = std::strchr(name, ':');
    T7VfwPut(vars, "appid_policy_name", index, colon != nullptr ? colon + 1 : name);
    T7VfwPut(vars, "appid_policy_description", index, GetComment());
    T7VfwPut(vars, "appid_policy_time_objects", index, SingleName(m_timeParam));

    // The getters below need somewhere to store the explicit flag, but this method never reads it:
    // named and explicit members are handled alike.
    int isExplicit = 0;
    CBasicString users;
    if (CT7Obj* user = GetUserObject(&isExplicit)) {
        // The user list is taken from the object's description text. Each piece loses everything
        // up to its first colon and the blanks around the rest, so "x: bob " ends up as "bob".
        CBasicString description;
        user->Describe(description);
        mp2list pieces;
        T7VfwSplitList(description.CStr(), pieces);
        for (int i = 0; i < pieces.Count(); ++i) {
            CBasicString piece = pieces.GetAt(i);
            const int at = piece.Find(":");
            if (at >= 0) piece = piece.Mid(at + 1);
            const char* begin = piece.CStr();
            // The end comes from the length, and both trimming loops test the bounds before the
            // character. A piece made of blanks only therefore shrinks to an empty text instead of
            // running past its ends.
            const char* end = begin + piece.Length();
            while (begin < end && std::strchr(" \t\r\n", *begin) != nullptr) ++begin;
            while (end > begin && std::strchr(" \t\r\n", end[-1]) != nullptr) --end;
            if (!users.IsEmpty()) users += ",";
            CBasicString trimmed;
            trimmed.Assign(begin, 0, static_cast<int>(end - begin));
            users += trimmed;
        }
    }
    T7VfwPut(vars, "appid_policy_users", index, users.CStr());
    T7VfwPut(vars, "appid_policy_urlcat_policy", index, const_cast<CT7Rule*>(this)->MemberRef(9).GetRefName());

    CT7Obj* content = GetContentObject(&isExplicit);
    if (CT7AppSet* set = content != nullptr ? content->AsAppSet() : nullptr) {
        // The variable holds a single number: the first id of the first application list that has
        // one. Null members, other kinds of members and empty lists are passed over, and the break
        // stops later lists from replacing the value.
        for (int i = 0; i < set->m_list.Count(); ++i) {
            CT7AppBase* member = set->m_list.GetAt(i);
            CT7AppList* list = member != nullptr ? member->AsAppList() : nullptr;
            if (list != nullptr && list->m_ids.Count() > 0) {
                T7VfwPutInt(vars, "appid_policy_contents", index, list->m_ids.GetAt(0));
                break;
            }
        }
    } else {
        // Reached when there is no content object or it is not an application set; the variable is
        // then written empty.
        T7VfwPut(vars, "appid_policy_contents", index, "");
    }
    CBasicString protocols;
    CT7Obj* proto = GetProtoObject(&isExplicit);
    if (CT7AppSet* set = proto != nullptr ? proto->AsAppSet() : nullptr) {
        // Unlike the contents above, protocols come from the set's first member only, but with all
        // of its ids, joined by commas. Without such a list the variable is still written, as an
        // empty text.
        CT7AppBase* first = set->GetMember(0);
        if (CT7AppList* list = first != nullptr ? first->AsAppList() : nullptr)
            for (int i = 0; i < list->m_ids.Count(); ++i) {
                if (i > 0) protocols += ",";
                protocols += CBasicString::FromInt(list->m_ids.GetAt(i));
            }
    }
    T7VfwPut(vars, "appid_policy_protocols", index, protocols.CStr());
    // The net set writes the source variables itself under the same index. When the source does
    // not resolve to a net set, none are added here.
    CT7Obj* source = GetSrcObject(&isExplicit);
    if (CT7NetSet* set = source != nullptr ? source->AsNetSet() : nullptr)
        (void)set->ConvertToAppRuleSources(vars, index);
}
