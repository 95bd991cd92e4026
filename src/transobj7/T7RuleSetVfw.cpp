// The whole rule set to and from the T-Series configuration variables: the
// settings, every object family in its order, access and application rules.

#include "transobj7/VfwVarMap.h"
#include "transobj7/appobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/objparam7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/ruleobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/userobj7.h"

#include <memory>
#include <new>

namespace {

constexpr int kSmallLimit = 1000;   // indices 0..999
constexpr int kLargeLimit = 10000;  // indices 0..9999

// How one family is read.
struct Family {
    // The presence of this variable at an index decides whether there is an object at all. The
    // first index without it ends the family.
    const char* nameVariable;
    const char* readOnlyVariable;  // null: no take-over from the old rule set
    // Exclusive upper bound for the index; it also stops the loop when no gap is met.
    int limit;
    // If true, the object is already a member of the set while it is converted, and it stays there
    // when the conversion fails. If false, a failed conversion leaves no trace in the set.
    bool addFirst;                 // added before its conversion
    const char* readOnlyMessage;   // null: read from the variables with readOnly set
    // Answers null when memory runs out, which `ReadFamily` turns into an error.
    CT7Obj* (*make)(CT7RuleSet* owner);
    CStatus (*convert)(CT7Obj& object, const mp2map& vars, int n);
    // Adds `object` (taking it); answers the object kept under its name.
    CT7Obj* (*add)(CT7RuleSet& set, CT7Obj* object, int takeAsIs);
    // Called whenever a read-only object is met and there is an old rule set. A row with a
    // `readOnlyVariable` must therefore supply it; the other rows leave it null.
    CT7Obj* (*findOld)(const CT7RuleSet& old, const char* name);
};

// Gives the member function the shape that the table needs. The row for application connections
// has a function of its own because it calls `ConvertFromVfwApp`.
CStatus Plain(CT7Obj& object, const mp2map& vars, int n) { return object.ConvertFromVfw(vars, n); }

// Read from top to bottom, so the objects of earlier rows are in the set when a later row is
// converted. The access rules stand last, behind all other families.
const Family kFamilies[] = {
    {"fw_time_obj_name", nullptr, kSmallLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7TimeParam(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddTimeParam(static_cast<CT7TimeParam*>(x), 1 << 30, t); },
     nullptr},
    {"iface_group_name", nullptr, kSmallLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7DevGroup(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddDevGroup(x->AsDevGroup(), 1 << 30, t); }, nullptr},
    {"fw_svc_obj_name", "fw_svc_obj_readonly", kSmallLimit, true, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7ServiceSet(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddService(x->AsServiceSet(), 1 << 30, t); },
     [](const CT7RuleSet& s, const char* name) -> CT7Obj* { return s.FindService(name); }},
    {"fw_net_obj_name", "fw_net_obj_readonly", kSmallLimit, true, "Read only net object %s not found in old rule set",
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7NetSet(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddNet(x->AsNetSet(), 1 << 30, t); },
     [](const CT7RuleSet& s, const char* name) -> CT7Obj* { return s.FindNet(name); }},
    {"fw_conn_obj_name", nullptr, kSmallLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7ConnStd(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddConn(x->AsConnBase(), 1 << 30, t); }, nullptr},
    {"fw_app_conn_obj_name", nullptr, kSmallLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7ConnApp(o); },
     [](CT7Obj& x, const mp2map& v, int n) { return x.AsConnApp()->ConvertFromVfwApp(v, n); },
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddConn(x->AsConnBase(), 1 << 30, t); }, nullptr},
    {"fw_nat_obj_name", nullptr, kSmallLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7ConnMap(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddConn(x->AsConnBase(), 1 << 30, t); }, nullptr},
    {"fw_user_obj_name", "fw_user_obj_readonly", kLargeLimit, false, "Read only user object %s not found in old rule set",
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7UserSet(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddUser(x->AsUserSet(), 1 << 30, t); },
     [](const CT7RuleSet& s, const char* name) -> CT7Obj* { return s.FindUser(name); }},
    {"urlcat_policy_name", "fw_urlcatpol_obj_readonly", kLargeLimit, false,
     "Read only urlcatpolicy object %s not found in old rule set",
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7UrlCatPolicy(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddUrlCatPolicy(x->AsUrlCatPolicy(), 1 << 30, t); },
     [](const CT7RuleSet& s, const char* name) -> CT7Obj* { return s.FindUrlCatPolicy(name); }},
    {"fw_urlcatcond_obj_name", "fw_urlcatcond_obj_readonly", kLargeLimit, false,
     "Read only urlcatcond object %s not found in old rule set",
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7UrlCatCond(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddUrlCatCond(x->AsUrlCatCond(), 1 << 30, t); },
     [](const CT7RuleSet& s, const char* name) -> CT7Obj* { return s.FindUrlCatCond(name); }},
    {"fw_access_rule_name", nullptr, kLargeLimit, false, nullptr,
     [](CT7RuleSet* o) -> CT7Obj* { return new (std::nothrow) CT7Rule(o); }, Plain,
     [](CT7RuleSet& s, CT7Obj* x, int t) -> CT7Obj* { return s.AddRule(x->AsRule(), 1 << 30, t); }, nullptr},
};

CStatus ReadFamily(CT7RuleSet& set, const Family& family, const mp2map& vars) {
    // Wrapping the literal in a string object compares the text; two plain pointers would compare
    // addresses.
    const bool urlPolicies = family.nameVariable == CBasicString("urlcat_policy_name");
    for (int n = 0; n < family.limit; ++n) {
        // Chosen afresh for every index, so the earlier name applies just to the index that was
        // found to use it.
        const char* nameVariable = family.nameVariable;
        if (urlPolicies) {
            // Earlier exports wrote the policies under names of their own.
            if (T7UrlCatPolicyIsEarlierExport(vars, n)) {
                nameVariable = "fw_urlcatpol_obj_name";
            } else {
                const CBasicString* disabled = T7VfwFind(vars, "urlcat_policy_disabled", n);
                // Skips this index without ending the family. With "yes" at 0 and "no" at 1,
                // policy 0 is passed over and policy 1 is read. An index without the variable is
                // skipped too, so gaps are allowed here, unlike in the other families.
                if (disabled == nullptr || *disabled == "yes") continue;
            }
        }
        CBasicString name;
        bool present = false;
        CStatus status = T7VfwGetText(vars, nameVariable, n, name, present);
        if (!status.IsOk()) return status;
        // The first missing name ends the family: with names at 0, 1 and 3, the object at 3 is not
        // read.
        if (!present) break;
        bool readOnly = false;
        if (family.readOnlyVariable != nullptr && set.m_pOldRuleSet != nullptr &&
            T7VfwIsYes(vars, family.readOnlyVariable, n)) {
            // The old rule set supplies the object, so its other variables are not looked at. It
            // is added with 0, not 1, because it still belongs to the old set.
            if (CT7Obj* old = family.findOld(*set.m_pOldRuleSet, name.CStr())) {
                (void)family.add(set, old, 0);
                continue;
            }
            // A family with a message treats the missing object as an error. Services have none:
            // they are read from the variables like any other object and marked read-only below.
            if (family.readOnlyMessage != nullptr) return CStatus(2, family.readOnlyMessage, name.CStr());
            readOnly = true;
        }
        // Holds the object until the set has taken it, so each early return below frees it.
        std::unique_ptr<CT7Obj> object(family.make(&set));
        if (!object) return CStatus(2, "out of memory in RuleSet");
        // The name must be set before the object is added, since the set looks for duplicates by
        // name.
        status = object->Rename(name.CStr());
        if (!status.IsOk()) return status;
        // The index of the variables, not the position in the list. The two differ as soon as an
        // index was skipped or a duplicate dropped.
        object->m_nImportIndex = n;
        if (readOnly) object->m_readOnly = 1;
        if (family.addFirst) {
            CT7Obj* raw = object.get();
            // The same pointer coming back means that the set now has the object. It must be
            // released before the conversion, otherwise a failing conversion would delete an
            // object the set still holds.
            if (family.add(set, raw, 1) == raw) {
                (void)object.release();
                status = family.convert(*raw, vars, n);
                if (!status.IsOk()) return status;
                continue;
            }
        }
        // Reached by families that convert first, and also by an `addFirst` object whose name was
        // taken. The latter is still converted, so faulty variables are reported, and is then
        // deleted with the pointer.
        status = family.convert(*object, vars, n);
        if (!status.IsOk()) return status;
        // The `addFirst` test comes first, so an object the set has refused is not offered again.
        if (!family.addFirst && family.add(set, object.get(), 1) == object.get()) (void)object.release();
    }
    return CStatus(0);
}

CStatus ReadApplications(CT7RuleSet& set, const mp2map& vars) {
    auto list = std::unique_ptr<CT7RuleList>(new (std::nothrow) CT7RuleList(&set));
    if (!list) return CStatus(2, "out of memory in RuleSet");
    // Marked before it is added; `ConvertToVfw` finds the list by this flag.
    list->m_isAppRuleList = 1;
    (void)list->Rename("<App>");
    CT7RuleList* apps = set.AddSubList(list.get(), 1);
    // Another pointer means that a list of this name exists already. Reading on would mix two sets
    // of application rules, so this is an error, and the new list is freed on return.
    if (apps != list.get()) return CStatus(2, "Rule set already holds an application rule list");
    (void)list.release();
    CBasicString name;
    bool present = false;
    for (int n = 0; n < kLargeLimit; ++n) {
        CStatus status = T7VfwGetText(vars, "appid_policy_name", n, name, present);
        if (!status.IsOk()) return status;
        if (!present) break;
        auto rule = std::unique_ptr<CT7Rule>(new (std::nothrow) CT7Rule(&set));
        if (!rule) return CStatus(2, "out of memory in RuleSet");
        // The prefix becomes part of the rule name: a policy called "web" is stored as
        // "<App>:web".
        status = rule->Rename(("<App>:" + name).CStr());
        if (!status.IsOk()) return status;
        rule->m_nImportIndex = n;
        status = rule->ConvertFromVfwApp(vars, n);
        if (!status.IsOk()) return status;
        // The rule goes into the application list and not into the rule set's own rules. If its
        // name is taken there, it is freed at the end of the pass.
        if (apps->AddRule(rule.get(), 1 << 30, 1) == rule.get()) (void)rule.release();
    }
    for (int n = 0; n < kLargeLimit; ++n) {
        CStatus status = T7VfwGetText(vars, "appid_application_object_name", n, name, present);
        if (!status.IsOk()) return status;
        if (!present) break;
        auto app = std::unique_ptr<CT7AppSet>(new (std::nothrow) CT7AppSet(&set));
        if (!app) return CStatus(2, "out of memory in RuleSet");
        (void)app->Rename(name.CStr());
        status = app->ConvertFromVfwApp(vars, n);
        if (!status.IsOk()) return status;
        if (set.AddApp(app.get(), 1 << 30, 1) == app.get()) (void)app.release();
    }
    for (int n = 0; n < kLargeLimit; ++n) {
        CStatus status = T7VfwGetText(vars, "appid_dynamic_application_name", n, name, present);
        if (!status.IsOk()) return status;
        if (!present) break;
        auto app = std::unique_ptr<CT7AppSet>(new (std::nothrow) CT7AppSet(&set));
        // A dynamic application becomes an application set with a single member, this filter. The
        // set carries name and comment, the filter the conditions.
        auto filter = std::unique_ptr<CT7AppFilter>(new (std::nothrow) CT7AppFilter(&set));
        if (!app || !filter) return CStatus(2, "out of memory in RuleSet");
        (void)app->Rename(name.CStr());
        CBasicString description;
        // `present` is reused for the description. That does no harm to the loop, because the name
        // was tested before, and a missing description just leaves the comment unset.
        status = T7VfwGetText(vars, "appid_dynamic_application_description", n, description, present);
        if (!status.IsOk()) return status;
        if (present) {
            status = app->SetComment(description.CStr());
            if (!status.IsOk()) return status;
        }
        status = filter->ConvertFromVfwApp(vars, n);
        if (!status.IsOk()) return status;
        // The filter joins the application before that joins the rule set, so the set receives it
        // complete.
        if (app->AddMember(filter.get(), 1 << 30, 1) == filter.get()) (void)filter.release();
        if (set.AddApp(app.get(), 1 << 30, 1) == app.get()) (void)app.release();
    }
    for (int n = 0; n < kLargeLimit; ++n) {
        CStatus status = T7VfwGetText(vars, "appid_custom_application_name", n, name, present);
        if (!status.IsOk()) return status;
        if (!present) break;
        auto app = std::unique_ptr<CT7CustomApp>(new (std::nothrow) CT7CustomApp(&set));
        if (!app) return CStatus(2, "out of memory in RuleSet");
        (void)app->SetAppName(name.CStr());
        CBasicString description;
        status = T7VfwGetText(vars, "appid_custom_application_description", n, description, present);
        if (!status.IsOk()) return status;
        if (present) {
            status = app->SetComment(description.CStr());
            if (!status.IsOk()) return status;
        }
        (void)app->ConvertFromVfwApp(vars, n);
        // The answer of the conversion above is ignored, so the application is offered to the set
        // whatever its variables gave.
        if (set.AddCustomApp(app.get(), 1) == app.get()) (void)app.release();
    }
    return CStatus(0);
}

}  // namespace

CStatus CT7RuleSet::ConvertFromVfw(const mp2map& vars, int index) {
    (void)index;
    // A fixed level, not read from the variables. Being above 0, it makes `Print` write the ICMP
    // and time parameters.
    m_featureLevel = 13;
    const CBasicString* mode = T7VfwFind(vars, "fw_appid2_mode");
    // The mode counts only while application detection is switched on. Mode 1 with detection off
    // gives 0, and the application variables are then not read at all.
    m_allowAppRules =
        mode != nullptr && T7VfwIsYes(vars, "fw_settings_enable_app_detection") ? T7VfwInt(mode->CStr()) : 0;
    const CBasicString* value = T7VfwFind(vars, "fw_appid2_allow_app_no_rule_match");
    // Missing means 1 here, the same default the text form uses.
    m_allowAppNoRuleMatch = value != nullptr ? T7VfwInt(value->CStr()) : 1;
    value = T7VfwFind(vars, "fw_appid2_use_app_rules");
    m_useAppRules = value != nullptr ? T7VfwInt(value->CStr()) : 0;

    for (const Family& family : kFamilies) {
        // The first failing family ends the conversion. The families before it remain in the set.
        CStatus status = ReadFamily(*this, family, vars);
        if (!status.IsOk()) return status;
    }
    if (m_allowAppRules != 0) {
        CStatus status = ReadApplications(*this, vars);
        if (!status.IsOk()) return status;
    }
    // References are bound once all families are in. The second call delivers the result, so here,
    // unlike in the text reader, a reference that cannot be bound can make the whole conversion
    // fail.
    Resolve();
    return ResolveRefs();
}

CStatus CT7RuleSet::ConvertToVfw(mp2map& vars, int index) const {
    (void)index;
    // These settings exist once for the whole rule set, so -1 is passed in place of an object
    // index; the reader looks them up without one.
    T7VfwPutInt(vars, "fw_appid2_mode", -1, m_allowAppRules);
    // Written just for a mode other than 0. The reader needs both variables to get the mode back,
    // while for mode 0 it arrives at 0 without this one.
    if (m_allowAppRules != 0) T7VfwPut(vars, "fw_settings_enable_app_detection", -1, "yes");
    T7VfwPutInt(vars, "fw_appid2_allow_app_no_rule_match", -1, m_allowAppNoRuleMatch);
    T7VfwPutInt(vars, "fw_appid2_use_app_rules", -1, m_useAppRules);

    // Writes one list, with the position as index, and stops at the first failure. `at` hides the
    // list type, so the same loop serves every family.
    auto each = [&vars](int count, auto at) {
        for (int i = 0; i < count; ++i) {
            const CT7Obj* object = at(i);
            if (object == nullptr) continue;
            CStatus status = object->ConvertToVfw(vars, i);
            if (!status.IsOk()) return status;
        }
        return CStatus(0);
    };
    CStatus status = each(m_net.Count(), [this](int i) -> const CT7Obj* { return m_net.At(i); });
    if (status.IsOk()) status = each(m_srv.Count(), [this](int i) -> const CT7Obj* { return m_srv.At(i); });
    // The groups a rule-set text reader added on its own are no interface
    // groups of the firewall; the others are numbered without gaps.
    for (int i = 0, written = 0; status.IsOk() && i < m_devGroup.Count(); ++i) {
        const CT7DevGroup* group = m_devGroup.At(i);
        // `written` advances just for groups that are written. With "Matching" and "Any" marked as
        // defaults, the list Matching, lan, Any, wan gives lan the index 0 and wan the index 1.
        if (group != nullptr && !group->IsReaderDefault()) status = group->ConvertToVfw(vars, written++);
    }
    if (status.IsOk()) status = each(m_timeParam.Count(), [this](int i) -> const CT7Obj* { return m_timeParam.At(i); });
    // Connection and address-mapping objects share one list but are read back
    // from two variable families, each numbered from 0 without gaps.
    for (int i = 0, standard = 0, mapping = 0; status.IsOk() && i < m_conn.Count(); ++i) {
        const CT7ConnBase* conn = m_conn.At(i);
        if (conn == nullptr) continue;
        // For the order standard, mapping, standard the indices are 0, 0 and 1. Using the list
        // position would give 0, 1, 2, and the reader would stop at the gap in each family.
        status = conn->ConvertToVfw(vars, conn->GetType() == T7ConnMap ? mapping++ : standard++);
    }
    if (status.IsOk()) status = each(m_rules.Count(), [this](int i) -> const CT7Obj* { return m_rules.At(i); });
    if (status.IsOk()) status = each(m_user.Count(), [this](int i) -> const CT7Obj* { return m_user.At(i); });
    if (status.IsOk())
        status = each(m_urlCatPolicy.Count(), [this](int i) -> const CT7Obj* { return m_urlCatPolicy.At(i); });
    if (status.IsOk())
        status = each(m_urlCatCond.Count(), [this](int i) -> const CT7Obj* { return m_urlCatCond.At(i); });
    // Each step above runs only while the status is good, so this is the first failure and nothing
    // after it was written.
    if (!status.IsOk()) return status;

    for (int i = 0; i < SubListCount(); ++i) {
        const CT7RuleList* list = GetSubListAt(i);
        // A missing sub list is an error, whereas missing members of the object lists above are
        // skipped.
        if (list == nullptr) return CStatus(2);
        // Ordinary sub lists are not written to the variables.
        if (list->m_isAppRuleList == 0) continue;
        // Application rules are numbered by their place in their own list, starting from 0,
        // independently of the access rules.
        for (int j = 0; j < list->RuleCount(); ++j)
            if (const CT7Rule* rule = list->GetRuleAt(j)) rule->ConvertToVfwApp(vars, j);
    }
    return CStatus(0);
}
