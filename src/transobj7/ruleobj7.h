#pragma once

// Rules, their actions, test connections and the three containers: rule
// lists, object sets and rule sets.
//
// Ownership: a container owns every object of its sections and lists, its
// rules and its sub lists and sub sets; a rule owns its action and explicit
// objects, an action its explicit connection object. Clearing or destroying
// a container first releases the references of its members, then deletes
// them. A destroyed object unbinds every reference that still points at it,
// so the order in which members go does not matter.
//
// Threads: a rule set with everything it owns is used by one thread at a time.

#include "transobj7/appobj7.h"
#include "transobj7/connobj7.h"
#include "transobj7/filterobj7.h"
#include "transobj7/netobj7.h"
#include "transobj7/objparam7.h"
#include "transobj7/proxyarpobj7.h"
#include "transobj7/srvobj7.h"
#include "transobj7/t7match.h"
#include "transobj7/userobj7.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

class CT7AppDB;

// ---- actions ---------------------------------------------------------------

// Every action writes the base tags and "eventLevel", then its own tags
// (PrintOwn / ParseOwn); the rule holds it under the "action" tag.
class CT7Action : public CT7Obj {
public:
    explicit CT7Action(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    CT7Action* AsAction() override { return this; }
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    void CopyTo(CT7Obj* target) const override;
    // Every action writes its event level; the classes add their fields.
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
    void ExportDefault(int32_t protocol, const uint8_t* srcAddress6, int srcPort, const uint8_t* dstAddress6,
                       int dstPort, const char* service, T7FlatRuleRecord* record, mp2list* serviceNames,
                       void* ninth) override;
    // One comparison for every action: the connection tags of the pass,
    // redirect and map actions by object, everything else as text.
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;

    // bothWays of the pass and map actions, else 0.
    virtual int GetBothWays() const { return 0; }
    int IsBothWays() const { return GetBothWays(); }
    // The connection object translates the client's source address.
    virtual int TranslatesSource() const { return 0; }
    // 1 for redirect, local redirect, map and execute actions.
    virtual int RedirectsDestination() const { return 0; }
    // 1 for the map and redirect actions (a second translation besides the source's).
    virtual int HasSecondTranslation() const { return 0; }
    // Resolves the connection object (after the whole rule set is read).
    [[nodiscard]] virtual CStatus ResolveConn() { return CStatus(0); }
    virtual int IsBlock() const { return 0; }
    // The kind code of the action.
    virtual int GetKind() const = 0;
    // The connection object: explicit (flag 1) or bound (flag 0), or null.
    virtual CT7ConnBase* GetConnObject(int* explicitFlag) const {
        if (explicitFlag != nullptr) *explicitFlag = 0;
        return nullptr;
    }
    CT7ConnBase* GetConnection(int* explicitFlag) const { return GetConnObject(explicitFlag); }

    int32_t m_eventLevel = -1;

protected:
    // The class tags at `indent` (the action's own level + 1).
    virtual void PrintOwn(CBasicString& out, int indent) const { (void)out; (void)indent; }
    [[nodiscard]] virtual CStatus ParseOwn(const mp2map& tags) { (void)tags; return CStatus(0); }
};

class CT7ActionBlock : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionBlock, T7ActionBlock)
    int GetKind() const override { return 0; }
    int IsBlock() const override { return 1; }
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override { out = "Block"; }

    int32_t m_sendDeny = 0;
    int32_t m_serverity = 0;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionPass : public CT7Action {
public:
    explicit CT7ActionPass(CT7RuleSet* owner = nullptr);
    ~CT7ActionPass() override;
    T7_CONCRETE(CT7ActionPass, T7ActionPass)
    int GetKind() const override { return 1; }
    int GetBothWays() const override { return m_bothWays; }
    int TranslatesSource() const override;
    CStatus Rename(const char* name) override;
    void ReleaseRefs() override { (void)m_conn.SetTarget(nullptr); }
    [[nodiscard]] CStatus ResolveRefs() override;
    [[nodiscard]] CStatus ResolveConn() override;
    CT7ConnBase* GetConnObject(int* explicitFlag) const override;
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    // Binds the connection reference; drops an explicit connection.
    CStatus SetConnRef(CT7Obj* target);
    CStatus SetConnByName(const char* name);
    // Takes `conn` (or its clone) as the explicit connection, named + ":conn".
    void SetConn(CT7ConnBase* conn, int takeAsIs);
    void SetExplicitConn(CT7ConnBase* conn, int takeAsIs) { SetConn(conn, takeAsIs); }

    int32_t m_bothWays = 0;
    CT7ConnRef m_conn;
    CT7ConnBase* m_pConnExplicit = nullptr;  // owned
    CBasicString m_passBCMC;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionRedirect : public CT7Action {
public:
    static constexpr int kMaxCriticalPorts = 32;

    explicit CT7ActionRedirect(CT7RuleSet* owner = nullptr);
    ~CT7ActionRedirect() override;
    T7_CONCRETE(CT7ActionRedirect, T7ActionRedirect)
    int GetKind() const override { return 2; }
    int TranslatesSource() const override;
    int RedirectsDestination() const override { return 1; }
    int HasSecondTranslation() const override { return 1; }
    CStatus Rename(const char* name) override;
    void ReleaseRefs() override { (void)m_conn.SetTarget(nullptr); }
    [[nodiscard]] CStatus ResolveRefs() override;
    [[nodiscard]] CStatus ResolveConn() override;
    CT7ConnBase* GetConnObject(int* explicitFlag) const override;
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    CStatus SetConnRef(CT7Obj* target);
    CStatus SetConnByName(const char* name);
    void SetConn(CT7ConnBase* conn, int takeAsIs);
    void SetExplicitConn(CT7ConnBase* conn, int takeAsIs) { SetConn(conn, takeAsIs); }
    CStatus SetNetByName(const char* name) { return m_targetref.SetRef(name, nullptr); }
    void SetTarget(CT7Obj* target) { (void)m_targetref.SetTarget(target); }
    void SetTargetByName(const char* name) { (void)m_targetref.SetRef(name, nullptr); }
    CT7Obj* GetTargetObject() const { return m_targetref.GetTarget(); }
    // The target list from its text form ("<type>,<address> ..."); the
    // list's own refusals, with the entries read before them kept.
    [[nodiscard]] CStatus SetIPList(const char* text) { return m_ipList.Parse(text); }
    // Blank-separated ports; tokens not starting with a digit are skipped
    // (answer -1), zeros skipped, at most 32 kept.
    int SetCriticalPorts(const char* text);
    void FormatCriticalPorts(CBasicString& out) const;

    int32_t m_proxyArp = 0;
    CT7ConnRef m_conn;
    CT7NetRef m_targetref;
    CT7ConnBase* m_pConnExplicit = nullptr;  // owned
    CT7IPList m_ipList;
    uint16_t m_criticalPort = 0;  // number of critical ports in use
    uint16_t m_criticalPorts[kMaxCriticalPorts] = {};

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionLocalRedirect : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionLocalRedirect, T7ActionLocalRedirect)
    int GetKind() const override { return 7; }
    int RedirectsDestination() const override { return 1; }
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    // "a.b.c.d" or "a.b.c.d:port"; a bad address gives code 2 "Invalid IP address".
    [[nodiscard]] CStatus SetAddress(const char* text);
    // The address, and ":" + port when the port is not 0.
    void FormatAddress(CBasicString& out) const;

    int32_t m_proxyArp = 0;
    uint32_t m_addr = 0;  // network byte order
    uint16_t m_port = 0;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionMap : public CT7Action {
public:
    explicit CT7ActionMap(CT7RuleSet* owner = nullptr);
    T7_CONCRETE(CT7ActionMap, T7ActionMap)
    int GetKind() const override { return 3; }
    int GetBothWays() const override { return m_bothWays; }
    int TranslatesSource() const override { return m_bindMap.GetTarget() != nullptr ? 1 : 0; }
    int RedirectsDestination() const override { return 1; }
    int HasSecondTranslation() const override { return 1; }
    CT7ConnBase* GetConnObject(int* explicitFlag) const override;
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    void SetConnTarget(CT7Obj* target) { (void)m_conn.SetTarget(target); }
    void SetBindMapTarget(CT7Obj* target) { (void)m_bindMap.SetTarget(target); }
    CStatus SetConnByName(const char* name) { return m_conn.SetRef(name, nullptr); }
    CT7ConnBase* GetMapConn() const;
    CT7ConnBase* GetBindConn() const;
    CT7ConnBase* GetBindConnObject(int* explicitFlag) const {
        if (explicitFlag != nullptr) *explicitFlag = 0;
        return GetBindConn();
    }

    int32_t m_bothWays = 1;
    CT7NetEntry m_internalIP;
    CT7NetEntry m_externalIP;
    int32_t m_proxyArp = 0;
    CT7ConnRef m_conn;
    CT7ConnRef m_bindMap;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionExecute : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionExecute, T7ActionExecute)
    int GetKind() const override { return 4; }
    int RedirectsDestination() const override { return 1; }
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    CBasicString m_exe;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionCascade : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionCascade, T7ActionCascade)
    int GetKind() const override { return 5; }
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    CBasicString m_subsetName;
    int32_t m_continueNoMatch = 0;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

class CT7ActionCascadeBack : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionCascadeBack, T7ActionCascadeBack)
    int GetKind() const override { return 6; }
    void Describe(CBasicString& out) const override { out = "CascadeBack"; }
};

class CT7ActionGroup : public CT7Action {
public:
    using CT7Action::CT7Action;
    T7_CONCRETE(CT7ActionGroup, T7ActionGroup)
    int GetKind() const override { return 8; }
    void CopyTo(CT7Obj* target) const override;
    void Describe(CBasicString& out) const override;
    CBasicString m_group;

protected:
    void PrintOwn(CBasicString& out, int indent) const override;
    [[nodiscard]] CStatus ParseOwn(const mp2map& tags) override;
};

// ---- test connections --------------------------------------------------------

struct CT7TestResult {
    uint32_t bindAddr = 0;
    uint8_t bindAddr6[16] = {};
    uint32_t dstAddrUsed = 0;
    uint8_t dstAddrUsed6[16] = {};
    uint16_t dstPortUsed = 0;
    CBasicString rule;
    CBasicString action;
};

class CT7TestObj : public CT7Obj {
public:
    explicit CT7TestObj(CT7RuleSet* owner = nullptr) : CT7Obj(owner) {}
    T7_CONCRETE(CT7TestObj, T7TestObj)
    CT7TestObj* AsTestObj() override { return this; }
    // Every member but the second record, texts included.
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    CT7TestResult m_expected;
    CT7TestResult m_second;  // constructed zero, never printed or copied
    CBasicString m_indev, m_outdev;
    int32_t m_proto = -1;
    int32_t m_ipv6 = 0;
    uint32_t m_srcAddr = 0;
    uint8_t m_srcAddr6[16] = {};
    uint32_t m_dstAddr = 0;
    uint8_t m_dstAddr6[16] = {};
    uint16_t m_dstPort = 0;
    CBasicString m_srvName;
    uint8_t m_srcMAC[6] = {};
    uint8_t m_secondMAC[6] = {};
    int64_t m_now = 0;
    int32_t m_day = -1;   // -1: none
    int32_t m_hour = -1;  // -1: none
    int32_t m_qclass = 0;
    int32_t m_ipsPolicy = 0;
    int32_t m_detectPolicy = 0;
    uint32_t m_detectAllowBits[8] = {};
    int32_t m_srcGeo = 0;
    int32_t m_dstGeo = 0;
};

// ---- rules -------------------------------------------------------------------

class CT7Rule : public CT7Obj {
public:
    explicit CT7Rule(CT7RuleSet* owner = nullptr);
    ~CT7Rule() override;
    T7_CONCRETE(CT7Rule, T7Rule)
    // Rebinds every reference by its stored name and id once the whole rule
    // set is read; the statuses are dropped (always success).
    [[nodiscard]] virtual CStatus Resolve();
    CT7Rule* AsRule() override { return this; }
    // Embedded references, explicit objects and the action follow the name.
    CStatus Rename(const char* name) override;
    // Unbinds all seventeen embedded references.
    void ReleaseRefs() override;
    // The first unresolved member, in member order, then the action, the
    // filter group and the time object.
    [[nodiscard]] CStatus ResolveRefs() override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    // A Map rule derives its destination from its action.
    void AfterParse() override;
    void CopyTo(CT7Obj* target) const override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    // T-Series access rule n ("fw_access_rule_"); the rule is new, named and
    // owned by the importing rule set.
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;
    // T-Series application rule n ("appid_policy_").
    [[nodiscard]] virtual CStatus ConvertFromVfwApp(const mp2map& vars, int index);
    void ConvertToVfwApp(mp2map& vars, int index) const;

    // Action queries; 0 without an action.
    int KeepsSourceAddress() const;
    int KeepsClientAddress() const { return KeepsSourceAddress(); }
    int TranslatesSource() const { return m_pAction != nullptr ? m_pAction->TranslatesSource() : 0; }
    int RedirectsDestination() const { return m_pAction != nullptr ? m_pAction->RedirectsDestination() : 0; }
    int HasSecondTranslation() const { return m_pAction != nullptr ? m_pAction->HasSecondTranslation() : 0; }
    // 1 when the rule applies to the connection (full or block match); counts
    // usage and fills the record of `args` on acceptance.
    int Match(const T7MatchArgs& args);
    int MatchIPv6(const T7MatchArgs& args);
    // The rule's own fields of the flat record; nothing without a record.
    void Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) override;
    // The bound time object's values, else the rule's own.
    void GetTimeAllow(int32_t out[8]) const;
    int64_t GetTimeFrom() const;
    int64_t GetTimeTo() const;

    // Reference setters bind the embedded reference and drop the explicit
    // object; explicit setters take the object (or its clone) in place of
    // the reference and name it rule name + the member's suffix.
    CStatus SetSrcRef(CT7Obj* target) { return SetMemberRef(0, target); }
    CStatus SetDstRef(CT7Obj* target) { return SetMemberRef(1, target); }
    CStatus SetSrvRef(CT7Obj* target) { return SetMemberRef(2, target); }
    CStatus SetAppRef(CT7Obj* target) { return SetMemberRef(3, target); }
    CStatus SetContentRef(CT7Obj* target) { return SetMemberRef(4, target); }
    CStatus SetProtoRef(CT7Obj* target) { return SetMemberRef(5, target); }
    CStatus SetUserRef(CT7Obj* target) { return SetMemberRef(6, target); }
    CStatus SetContentPolicyRef(CT7Obj* target) { return SetMemberRef(7, target); }
    CStatus SetAgentPolicyRef(CT7Obj* target) { return SetMemberRef(8, target); }
    CStatus SetUrlCatPolicyRef(CT7Obj* target) { return SetMemberRef(9, target); }
    CStatus SetUrlCatCondRef(CT7Obj* target) { return SetMemberRef(10, target); }
    // The rule's object of one kind: the explicit one, `explicitFlag` 1; else
    // the target of the reference of that kind, flag 0 (null while unbound).
    // The flag may be null.
    CT7Obj* GetSrcObject(int* explicitFlag) const { return ObjectOf(m_pSrcExplicit, m_src, explicitFlag); }
    CT7Obj* GetDstObject(int* explicitFlag) const { return ObjectOf(m_pDstExplicit, m_dst, explicitFlag); }
    CT7Obj* GetServiceObject(int* explicitFlag) const { return ObjectOf(m_pSrvExplicit, m_srv, explicitFlag); }
    CT7Obj* GetContentObject(int* explicitFlag) const {
        return ObjectOf(m_pContentExplicit, m_content, explicitFlag);
    }
    CT7Obj* GetProtoObject(int* explicitFlag) const { return ObjectOf(m_pProtoExplicit, m_proto, explicitFlag); }
    CT7Obj* GetUserObject(int* explicitFlag) const { return ObjectOf(m_pUserExplicit, m_user, explicitFlag); }
    // True when any application bit ("p2pbits") is set.
    bool HasP2PBits() const {
        for (int32_t bits : m_p2pbits)
            if (bits != 0) return true;
        return false;
    }
    void SetSrc(CT7Obj* object, int takeAsIs) { SetMemberExplicit(0, object, takeAsIs); }
    void SetDst(CT7Obj* object, int takeAsIs) { SetMemberExplicit(1, object, takeAsIs); }
    void SetSrv(CT7Obj* object, int takeAsIs) { SetMemberExplicit(2, object, takeAsIs); }
    void SetApp(CT7Obj* object, int takeAsIs) { SetMemberExplicit(3, object, takeAsIs); }
    void SetContent(CT7Obj* object, int takeAsIs) { SetMemberExplicit(4, object, takeAsIs); }
    void SetProto(CT7Obj* object, int takeAsIs) { SetMemberExplicit(5, object, takeAsIs); }
    void SetUser(CT7Obj* object, int takeAsIs) { SetMemberExplicit(6, object, takeAsIs); }
    void SetContentPolicy(CT7Obj* object, int takeAsIs) { SetMemberExplicit(7, object, takeAsIs); }
    void SetAgentPolicy(CT7Obj* object, int takeAsIs) { SetMemberExplicit(8, object, takeAsIs); }
    void SetUrlCatPolicy(CT7Obj* object, int takeAsIs) { SetMemberExplicit(9, object, takeAsIs); }
    void SetUrlCatCond(CT7Obj* object, int takeAsIs) { SetMemberExplicit(10, object, takeAsIs); }
    // Deletes the old action; takes `action` (or its clone), named + ":action".
    void SetAction(CT7Action* action, int takeAsIs);
    CStatus SetDevGroupRef(CT7Obj* target) { return m_devgroup.SetTarget(target); }
    CStatus SetRevDevGroupRef(CT7Obj* target) { return m_revdevgroup.SetTarget(target); }
    CStatus SetICMPParamRef(CT7Obj* target) { return m_icmpParam.SetTarget(target); }
    CStatus SetTimeParamRef(CT7Obj* target) { return m_timeParam.SetTarget(target); }
    CStatus SetPARPRef(CT7Obj* target) { return m_parp.SetTarget(target); }
    CStatus SetFilterGroupRef(CT7Obj* target) { return m_filtergroup.SetTarget(target); }

    // Setters by name: empty clears; an unknown name gives code 6 "Object %s
    // not found" and stays in the reference, except for the proxy-ARP,
    // device-group, ICMP and time kinds, which are left cleared.
    CStatus SetSrcByName(const char* name) { return SetMemberByName(0, name); }
    CStatus SetDstByName(const char* name) { return SetMemberByName(1, name); }
    CStatus SetServiceByName(const char* name) { return SetMemberByName(2, name); }
    CStatus SetAppByName(const char* name) { return SetMemberByName(3, name); }
    CStatus SetContentByName(const char* name) { return SetMemberByName(4, name); }
    CStatus SetProtoByName(const char* name) { return SetMemberByName(5, name); }
    CStatus SetUserByName(const char* name) { return SetMemberByName(6, name); }
    CStatus SetContentPolicyByName(const char* name) { return SetMemberByName(7, name); }
    CStatus SetAgentPolicyByName(const char* name) { return SetMemberByName(8, name); }
    CStatus SetUrlCatPolicyByName(const char* name) { return SetMemberByName(9, name); }
    CStatus SetUrlCatCondByName(const char* name) { return SetMemberByName(10, name); }
    CStatus SetFilterGroupByName(const char* name);
    CStatus SetPARPByName(const char* name) { return SetSingleByName(m_parp, name); }
    CStatus SetDevGroupByName(const char* name) { return SetSingleByName(m_devgroup, name); }
    CStatus SetRevDevGroupByName(const char* name) { return SetSingleByName(m_revdevgroup, name); }
    CStatus SetICMPParamByName(const char* name) { return SetSingleByName(m_icmpParam, name); }
    CStatus SetTimeParamByName(const char* name) { return SetSingleByName(m_timeParam, name); }

    // The embedded reference and explicit slot of member i (0 src .. 10 urlcatcond).
    CT7RefInterface& MemberRef(int i);
    CT7Obj*& MemberExplicit(int i);
    static const char* MemberSuffix(int i);
    static constexpr int kMembers = 11;

    int32_t m_versionType = 0;
    uint8_t m_qpolicy[4] = {3, 0, 0, 0};
    int32_t m_resolveSrv = 0;
    int32_t m_rid = -1;
    int32_t m_ridType = 0;
    int32_t m_acceptPolicy = 0, m_reversePolicy = 0, m_matchIF = 0;
    int32_t m_devBlock = 1;
    int32_t m_srcBlock = 0, m_dstBlock = 0, m_srvBlock = 0, m_appBlock = 0, m_userBlock = 0;
    int32_t m_macBlock = 0;
    CBasicString m_aclService;
    int32_t m_deactivated = 0, m_dynamic = 0, m_usesocket = 0;
    CT7WeekTimeSpanList m_weekSpans;
    int32_t m_timeRestriction = 0;
    int32_t m_transparentRedirect = 0, m_showBlockPage = 0;
    int32_t m_timeAllow[8] = {};
    int64_t m_timeFrom = 0, m_timeTo = 0;
    int32_t m_ignoreGlobalMaxInst = 0, m_maxInst = 0, m_maxInstSrc = 0;
    int32_t m_ownLog = 0, m_logPolicy = 0, m_priority = 0;
    int32_t m_priorityRev = -2;
    int32_t m_tosValue = 0, m_clearDF = 0, m_protipPolicy = 0, m_noSync = 0, m_noACache = 0, m_noLog = 0,
            m_noStat = 0, m_logState = 0;
    int32_t m_acceptTimeout = 10;
    int32_t m_retransTimeout = 300;
    int32_t m_durationTimeout = 0;
    int32_t m_halfsideTimeout = 30;
    int32_t m_lastackTimeout = 10;
    int32_t m_noNagle = 0, m_keepSession = 0;
    int32_t m_p2ppolicy = -1;
    int32_t m_p2poverride = 0;
    int32_t m_p2pbits[8] = {};
    int32_t m_forceBridgeRouting = 0, m_msstcp = 0, m_rawtcp = 0, m_httpInline = 0;
    int32_t m_icmpPolicy = 0, m_icmpRevPolicy = 0;
    int32_t m_detectPolicy = -1;
    int32_t m_ipsPolicy = 0;
    int32_t m_vpnroute = -1;
    int32_t m_appPolicyBits = 2;
    CT7Action* m_pAction = nullptr;  // owned
    static CT7Obj* ObjectOf(CT7Obj* explicitObject, const CT7RefInterface& ref, int* explicitFlag) {
        if (explicitFlag != nullptr) *explicitFlag = explicitObject != nullptr ? 1 : 0;
        return explicitObject != nullptr ? explicitObject : ref.GetTarget();
    }

    CT7NetRef m_src;
    CT7Obj* m_pSrcExplicit = nullptr;  // owned, like every explicit object below
    CT7NetRef m_dst;
    CT7Obj* m_pDstExplicit = nullptr;
    CT7ServiceRef m_srv;
    CT7Obj* m_pSrvExplicit = nullptr;
    CT7AppRef m_app;
    CT7Obj* m_pAppExplicit = nullptr;
    CT7ContentRef m_content;
    CT7Obj* m_pContentExplicit = nullptr;
    CT7ProtoRef m_proto;
    CT7Obj* m_pProtoExplicit = nullptr;
    CT7UserRef m_user;
    CT7Obj* m_pUserExplicit = nullptr;
    CT7PARPRef m_parp;
    CT7DevGroupRef m_devgroup;
    CT7DevGroupRef m_revdevgroup;
    CT7FilterGroupRef m_filtergroup;
    CT7ICMPParamRef m_icmpParam;
    CT7TimeParamRef m_timeParam;
    CT7RuleList* m_pRuleList = nullptr;  // the list holding the rule, not owned
    CT7UrlCatPolicyRef m_urlcatpolicy;
    CT7UrlCatCondRef m_urlcatcond;
    CT7Obj* m_pUrlCatPolicyExplicit = nullptr;
    CT7Obj* m_pUrlCatCondExplicit = nullptr;
    CT7ContentPolicyRef m_contentPolicy;
    CT7Obj* m_pContentPolicyExplicit = nullptr;
    CT7AgentPolicyRef m_agentPolicy;
    CT7Obj* m_pAgentPolicyExplicit = nullptr;
    int32_t m_ruleNumber = -1;

    // The tag of member i ("src" .. "urlcatcond"); its explicit tag adds "Explicit".
    static const char* MemberTag(int i);

private:
    CStatus SetMemberRef(int i, CT7Obj* target);
    void SetMemberExplicit(int i, CT7Obj* object, int takeAsIs);
    CStatus SetMemberByName(int i, const char* name);
    CStatus SetSingleByName(CT7RefInterface& ref, const char* name);
    [[nodiscard]] CStatus ParseMember(const mp2map& tags, int i);
    void PrintMember(CBasicString& out, int indent, int i) const;
    int DiffMember(CT7DiffSection* section, CT7Rule* other, int i, int kind);
    int DiffAction(CT7DiffSection* section, CT7Rule* other, int kind);
};

// ---- containers --------------------------------------------------------------

// Called when an object is found by id under another name: kind text, the
// name looked for, the object's current name, the caller's context.
using T7RenameCallback = void (*)(const char* kind, const char* wanted, const char* current, void* context);
// Asked for a name that binds nothing in the owner: the reference, the name,
// the caller's context; answers an object or null.
using T7ExternalResolver = CT7Obj* (*)(CT7Obj* reference, const char* name, void* context);

// The seconds that AssignOid stamps; tests install a fixed clock (null: time()).
using T7OidClock = int64_t (*)();
void T7SetOidClock(T7OidClock clock);

// Object id to the first object (in list order) that carries it; built for
// the length of a lookup batch (CT7OidLookupBatch).
using CT7OidIndex = std::unordered_map<std::string, CT7Obj*>;

// One section of a container: the objects in insertion order and a name map
// holding the same objects.
template <typename T>
struct CT7Section {
    CT7PtrList<T> list;  // owned by the container
    CT7ObjMap map;
    mutable std::unique_ptr<CT7OidIndex> oidIndex;  // only during a lookup batch
    int Count() const { return list.Count(); }
    T* At(int i) const { return i >= 0 && i < list.Count() ? list.GetAt(i) : nullptr; }
};

class CT7RuleList : public virtual CT7Obj {
public:
    // `constructBase`: the object stands alone (its own CT7Obj part is built
    // with `owner`); a rule set builds the shared part itself.
    explicit CT7RuleList(CT7RuleSet* owner = nullptr, int constructBase = 1);
    ~CT7RuleList() override;
    int GetType() const override { return T7RuleList; }
    const char* GetTypeName() const override { return T7TypeName(T7RuleList); }
    CT7Obj* NewInstance(CT7RuleSet* owner) const override { return new (std::nothrow) CT7RuleList(owner); }
    CT7RuleList* AsRuleList() override { return this; }
    // Only "rules" is compared, as an ordered list.
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override { CT7Obj::ChangeFeatureLevel(oldLevel, newLevel); }
    [[nodiscard]] CStatus ResolveRefs() override { return ResolveRuleRefs(); }
    void ReleaseRefs() override {}
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;

    // Own interface.
    virtual void Resolve();
    virtual void AssignOids(int force);
    // The first rule whose Match accepts the connection; none with the
    // counting flag set (every rule is then asked) or without a hit.
    virtual CT7Rule* FindMatchingRule(const T7MatchArgs& args);
    // Sets the record's IPv6 marker first, then the same with MatchIPv6.
    virtual CT7Rule* FindMatchingRuleIPv6(const T7MatchArgs& args);

    // Usage of every rule (a rule set adds its objects, sub sets and sub
    // lists), saved under "<type>::[prefix:]<name>" keys.
    void SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const override;
    void LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) override;
    virtual void RestoreUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
        LoadUsage(local, global, prefix);
    }
    virtual void ResetUsage(int counter);
    // Numbers dynamic rules against the dynamic-rule table; names are cut to
    // the entry's 255 characters.
    virtual void NumberRules(const char* prefix, int noAdd);
    // Rule names (each followed by a blank) under their trimmed "aclService".
    virtual void CollectAclServiceRules(mp2map& map, int depth);
    // Service-entry names (each followed by a blank) under their trimmed
    // plug-in module, from the members of the rules' explicit service sets.
    virtual void CollectPluginModules(mp2map& map, int depth);
    // Writes one record per redirect rule with two or more targets into
    // `buffer` (null: only counts) up to `capacity`; answers the count.
    virtual int ExportRedirectTargets(void* buffer, int capacity, const char* prefix);

    // The rule of that name; no callback.
    CT7Rule* FindRule(const char* name) const;
    // Unique by name: an existing rule of that name is returned and `rule`
    // stays the caller's. Else `rule` (or its clone) is inserted at `position`.
    CT7Rule* AddRule(CT7Rule* rule, int position, int takeAsIs);
    void ClearRules();
    CT7Rule* GetRuleAt(int i) const { return m_rules.At(i); }
    int RuleCount() const { return m_rules.Count(); }

    int32_t m_isAppRuleList = 0;
    CT7Section<CT7Rule> m_rules;


protected:
    CStatus ResolveRuleRefs();
    void ResolveRules();
    void AssignRuleOids(int force);
};

class CT7ObjectSet : public virtual CT7Obj {
public:
    explicit CT7ObjectSet(CT7RuleSet* owner = nullptr, int constructBase = 1);
    ~CT7ObjectSet() override;
    int GetType() const override { return T7ObjectSet; }
    const char* GetTypeName() const override { return T7TypeName(T7ObjectSet); }
    // A stand-alone object set has no owner.
    CT7Obj* NewInstance(CT7RuleSet* owner) const override {
        (void)owner;
        return new (std::nothrow) CT7ObjectSet(nullptr);
    }
    CT7ObjectSet* AsObjectSet() override { return this; }
    void ChangeFeatureLevel(int oldLevel, int newLevel) override { ChangeObjectsFeatureLevel(oldLevel, newLevel); }
    [[nodiscard]] CStatus ResolveRefs() override { return ResolveObjectRefs(); }
    void ReleaseRefs() override { ReleaseObjectRefs(); }
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // The base copy, then the target's object-set part is cleared and
    // receives clones of every section (names present are not added twice).
    void CopyTo(CT7Obj* target) const override;
    // The ten object lists, one tag at a time; other tags answer 0.
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    // Own interface.
    // Deletes the network, service, application, user, filter and
    // filter-group objects and both application maps; the content, protocol,
    // content-policy, agent-policy and URL-category sections stay.
    virtual void Clear();
    virtual void Resolve();
    virtual void AssignOids(int force);

    // Lookup by name, else by a complete object id (first in list order,
    // reported to the rename callback).
    CT7NetSet* FindNet(const char* name, const int32_t* oid = nullptr) const;
    CT7ServiceSet* FindService(const char* name, const int32_t* oid = nullptr) const;
    CT7AppSet* FindApp(const char* name, const int32_t* oid = nullptr) const;
    CT7ContentSet* FindContent(const char* name, const int32_t* oid = nullptr) const;
    CT7ProtoSet* FindProto(const char* name, const int32_t* oid = nullptr) const;
    CT7UserSet* FindUser(const char* name, const int32_t* oid = nullptr) const;
    CT7ContentPolicy* FindContentPolicy(const char* name, const int32_t* oid = nullptr) const;
    CT7AgentPolicy* FindAgentPolicy(const char* name, const int32_t* oid = nullptr) const;
    CT7UrlCatPolicy* FindUrlCatPolicy(const char* name, const int32_t* oid = nullptr) const;
    CT7UrlCatCond* FindUrlCatCond(const char* name, const int32_t* oid = nullptr) const;
    CT7Filter* FindFilter(const char* name, const int32_t* oid = nullptr) const;
    CT7FilterGroup* FindFilterGroup(const char* name, const int32_t* oid = nullptr) const;
    CT7CustomApp* FindCustomApp(int id) const;
    CT7CustomApp* FindOverrideApp(int id) const;

    // Section adds: unique by name. An existing object of that name is
    // returned and the offered one stays the caller's (compare the result
    // with the argument). Otherwise the object itself (takeAsIs) or a clone
    // for the owner goes in at `position` (0 or less: front; past the end:
    // append) and is returned.
    CT7NetSet* AddNet(CT7NetSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7ServiceSet* AddService(CT7ServiceSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7AppSet* AddApp(CT7AppSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7ContentSet* AddContent(CT7ContentSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7ProtoSet* AddProto(CT7ProtoSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7UserSet* AddUser(CT7UserSet* object, int position = 1 << 30, int takeAsIs = 0);
    CT7ContentPolicy* AddContentPolicy(CT7ContentPolicy* object, int position = 1 << 30, int takeAsIs = 0);
    CT7AgentPolicy* AddAgentPolicy(CT7AgentPolicy* object, int position = 1 << 30, int takeAsIs = 0);
    CT7UrlCatPolicy* AddUrlCatPolicy(CT7UrlCatPolicy* object, int position = 1 << 30, int takeAsIs = 0);
    CT7UrlCatCond* AddUrlCatCond(CT7UrlCatCond* object, int position = 1 << 30, int takeAsIs = 0);
    CT7Filter* AddFilter(CT7Filter* object, int position = 1 << 30, int takeAsIs = 0);
    CT7FilterGroup* AddFilterGroup(CT7FilterGroup* object, int position = 1 << 30, int takeAsIs = 0);
    // Same id present: `app` is copied into the stored one, which is returned
    // (the caller keeps `app`). Else `app` (takeAsIs) or a copy is stored.
    CT7CustomApp* AddCustomApp(CT7CustomApp* app, int takeAsIs);
    CT7CustomApp* AddOverrideApp(CT7CustomApp* app, int takeAsIs);

    // Element access: the i-th member, or null outside 0..count-1.
    CT7NetSet* GetNetAt(int i) const { return m_net.At(i); }

    // Usage of every object of every section, keyed with `prefix`.
    void SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const override;
    void LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) override;
    virtual void RestoreUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) {
        LoadUsage(local, global, prefix);
    }
    virtual void ResetUsage(int counter);
    void SetAllImported();
    // Empties every global object read by an import, then removes those that
    // nobody references any more (application maps: removed at once).
    void PurgeImportedGlobals();
    // Text whose braces do not balance is refused and nothing changes.
    [[nodiscard]] CStatus SetOrigin(const char* origin);
    void SetGlobal(int global);
    // Calls back for every DNS network set: (context, name, lifetime, table).
    using DnsNetSetCallback = void (*)(void* context, const char* name, int lifetime, const T7NetDnsTable* table);
    virtual void ForEachDnsNetSet(DnsNetSetCallback callback, void* context);
    CT7ServiceSet* GetServiceAt(int i) const { return m_srv.At(i); }
    CT7UserSet* GetUserAt(int i) const { return m_user.At(i); }
    CT7UrlCatPolicy* GetUrlCatPolicyAt(int i) const { return m_urlCatPolicy.At(i); }
    CT7UrlCatCond* GetUrlCatCondAt(int i) const { return m_urlCatCond.At(i); }

    void ClearAgentPolicies();
    void ClearContentPolicies();
    void ClearUrlCatPolicies();
    void ClearUrlCatConds();
    void ClearUsers();
    // Drop the names, delete the members of [first, first + count) (a
    // negative or too long count: to the end) and close the gap.
    void RemoveNetSets(int first, int count);
    void RemoveServiceSets(int first, int count);
    void RemoveUserSets(int first, int count);
    void RemoveUrlCatPolicies(int first, int count);
    void RemoveUrlCatConds(int first, int count);
    void RemoveFilters(int first, int count);
    void RemoveFilterGroups(int first, int count);

    // True while a CT7OidLookupBatch is open on this set.
    bool OidBatchActive() const { return m_oidBatch > 0; }
    // Drops the id indexes of every section (the batch's end, or a change).
    void DropOidIndexes();

    void SetRenameCallback(T7RenameCallback callback, void* context) {
        m_renameCallback = callback;
        m_pRenameContext = context;
    }
    // Called by a finder that found an object by id under another name.
    void ReportRenamed(const char* kind, const char* wanted, const char* current) const {
        if (m_renameCallback != nullptr) m_renameCallback(kind, wanted, current, m_pRenameContext);
    }

    CT7Section<CT7NetSet> m_net;
    CT7Section<CT7ServiceSet> m_srv;
    CT7Section<CT7AppSet> m_app;
    CT7Section<CT7ContentSet> m_content;
    CT7Section<CT7ProtoSet> m_proto;
    CT7Section<CT7UserSet> m_user;
    CT7Section<CT7ContentPolicy> m_contentPolicy;
    CT7Section<CT7AgentPolicy> m_agentPolicy;
    CT7Section<CT7UrlCatPolicy> m_urlCatPolicy;
    CT7Section<CT7UrlCatCond> m_urlCatCond;
    CT7Section<CT7Filter> m_filter;
    CT7Section<CT7FilterGroup> m_filterGroup;
    CT7CustomAppMap m_customApps;    // owned
    CT7CustomAppMap m_overrideApps;  // owned
    int32_t m_writeUsage = 0;
    int32_t m_extAsSet = 0;
    int32_t m_printGlobal = 0;
    T7RenameCallback m_renameCallback = nullptr;
    void* m_pRenameContext = nullptr;
    int m_oidBatch = 0;

protected:
    void ChangeObjectsFeatureLevel(int oldLevel, int newLevel);
    CStatus ResolveObjectRefs();
    void ReleaseObjectRefs();
    void ResolveObjects();
    void AssignObjectOids(int force);
    // The sections `Clear` empties, without releasing references first.
    void ClearClearableSections();
    // Every section: what a destroyed set or the target of a copy needs.
    void ClearObjects();
};

class CT7RuleSet : public CT7RuleList, public CT7ObjectSet {
public:
    // A rule set is its own owner; `owner` is ignored.
    explicit CT7RuleSet(CT7RuleSet* owner = nullptr);
    ~CT7RuleSet() override;
    int GetType() const override { return T7RuleSet; }
    const char* GetTypeName() const override { return T7TypeName(T7RuleSet); }
    CT7Obj* NewInstance(CT7RuleSet* owner) const override {
        (void)owner;
        return new (std::nothrow) CT7RuleSet(nullptr);
    }
    CT7RuleSet* AsRuleSet() override { return this; }
    CT7RuleList* AsRuleList() override { return this; }
    CT7ObjectSet* AsObjectSet() override { return this; }
    // The rule list, the own lists, "featureLevel" and "comment", and the
    // object set's sections; the other header tags are not compared.
    int DiffProperty(CT7DiffSection* section, CT7Obj* other, CBasicString tag, CBasicString* mine,
                     CBasicString* theirs, int kind) override;
    void ChangeFeatureLevel(int oldLevel, int newLevel) override;
    [[nodiscard]] CStatus ResolveRefs() override;
    void ReleaseRefs() override;
    void Print(CBasicString& out, int indent, int header) const override;
    [[nodiscard]] CStatus Parse(const mp2map& tags) override;
    // Creator, id, allowRID and localCascade and clones of every member,
    // objects before rules, into a target that is emptied first.
    void CopyTo(CT7Obj* target) const override;
    // The whole rule set from and to the T-Series variables (the index is
    // not used). The import expects a new rule set.
    [[nodiscard]] CStatus ConvertFromVfw(const mp2map& vars, int index) override;
    [[nodiscard]] CStatus ConvertToVfw(mp2map& vars, int index) const override;

    // Deletes the rules, sub lists and sub sets, test, connection, device-group
    // and proxy-ARP objects, then the object-set part as `CT7ObjectSet::Clear`
    // does. Time and ICMP-parameter objects and the header stay.
    void Clear() override;
    void Resolve() override;
    void AssignOids(int force) override;

    CT7ConnBase* FindConn(const char* name, const int32_t* oid = nullptr) const;
    CT7PARP* FindPARP(const char* name, const int32_t* oid = nullptr) const;
    CT7DevGroup* FindDevGroup(const char* name, const int32_t* oid = nullptr) const;
    CT7ICMPParam* FindICMPParam(const char* name, const int32_t* oid = nullptr) const;
    CT7TimeParam* FindTimeParam(const char* name, const int32_t* oid = nullptr) const;
    CT7RuleList* FindSubList(const char* name, const int32_t* oid = nullptr) const;
    CT7RuleSet* FindSubSet(const char* name, const int32_t* oid = nullptr) const;

    // Objects, rules, sub sets (their key as prefix) and sub lists.
    void SaveUsage(CT7UsageMap& local, CT7UsageMap& global, const char* prefix) const override;
    void LoadUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) override;
    void RestoreUsage(const CT7UsageMap& local, const CT7UsageMap& global, const char* prefix) override {
        LoadUsage(local, global, prefix);
    }
    void ResetUsage(int counter) override;
    void NumberRules(const char* prefix, int noAdd) override;
    void CollectAclServiceRules(mp2map& map, int depth) override;
    void CollectPluginModules(mp2map& map, int depth) override;
    int ExportRedirectTargets(void* buffer, int capacity, const char* prefix) override;
    void ForEachDnsNetSet(DnsNetSetCallback callback, void* context) override;

    CT7ConnBase* AddConn(CT7ConnBase* object, int position = 1 << 30, int takeAsIs = 0);
    CT7PARP* AddPARP(CT7PARP* object, int position = 1 << 30, int takeAsIs = 0);
    CT7DevGroup* AddDevGroup(CT7DevGroup* object, int position = 1 << 30, int takeAsIs = 0);
    // Adds the device groups "Matching" (device "match") and "Any" (device
    // "any") unless groups of these names exist.
    void AddDefaultDevGroups();
    CT7ICMPParam* AddICMPParam(CT7ICMPParam* object, int position = 1 << 30, int takeAsIs = 0);
    CT7TimeParam* AddTimeParam(CT7TimeParam* object, int position = 1 << 30, int takeAsIs = 0);
    // Test connections are not unique by name.
    CT7TestObj* AddTestObj(CT7TestObj* object, int position = 1 << 30, int takeAsIs = 0);
    // Unique by name (an existing one is returned, the offered one stays the
    // caller's); the stored one, else null.
    CT7RuleList* AddSubList(CT7RuleList* list, int takeAsIs);
    CT7RuleSet* AddSubSet(CT7RuleSet* set, int takeAsIs);

    CT7ConnBase* GetConnAt(int i) const { return m_conn.At(i); }
    CT7DevGroup* GetDevGroupAt(int i) const { return m_devGroup.At(i); }
    CT7TimeParam* GetTimeParamAt(int i) const { return m_timeParam.At(i); }
    // The i-th sub list in name order, or null.
    CT7RuleList* GetSubListAt(int i) const;
    int SubListCount() const { return m_subLists.Count(); }
    int SubSetCount() const { return m_subSets.Count(); }
    void ClearConns();

    // Moves the file back-reference entry of `object` from its old name to
    // `newName` (keys: type name "::" name).
    void RekeyFileBackRefs(const CT7Obj* object, const char* newName);
    // Next sequence number for an object id; wraps from 2147483647 to 1.
    int32_t TakeIncid();

    CT7Section<CT7ConnBase> m_conn;
    CT7Section<CT7PARP> m_parp;
    CT7Section<CT7DevGroup> m_devGroup;
    CT7Section<CT7ICMPParam> m_icmpParam;
    CT7Section<CT7TimeParam> m_timeParam;
    CT7PtrList<CT7TestObj> m_testObjs;  // owned
    CT7AppDB* m_pAppDB = nullptr;       // not owned
    void* m_pResolverContext = nullptr;
    T7ExternalResolver m_resolver = nullptr;
    int32_t m_rebound = 0;
    int32_t m_objrenamed = 0;
    int32_t m_baseid = 0;
    int32_t m_incid = 1;
    int32_t m_featureLevel = 0;
    int32_t m_useAppRules = 0;
    int32_t m_allowRID = 0;
    int32_t m_localCascade = 0;
    int32_t m_allowAppRules = 0;
    int32_t m_allowAppNoRuleMatch = 1;
    int32_t m_forceAppCFWGlobal = 0;
    CBasicString m_rulesettype;
    CBasicString m_loadsets;
    CT7RuleListMap m_subLists;  // owned
    CT7RuleSetMap m_subSets;    // owned
    CBasicString m_creator;
    CBasicString m_id;
    CT7FileStampMap m_fileStamps;
    CT7FileBackRefMap m_fileBackRefs;
    CT7RuleSet* m_pOldRuleSet = nullptr;  // not owned
    CT7ConnectorIDMap m_connectorIds1;
    CT7ConnectorIDMap m_connectorIds2;

private:
    // The rule-set-only objects, the rules and the nested lists and sets;
    // `keepParams` keeps the time and ICMP-parameter objects.
    void ClearRuleSetOnly(bool keepParams);
    // Everything the rule set owns: for the destructor and the target of a copy.
    void ClearAll();
};

// Opens a batch of lookups by object id on a rule set (for example a
// resolution pass over many references): while it is open, a lookup by id
// uses an index of each section built on first use instead of walking the
// list, with the same answer (the first object in list order). Adds,
// removals and clears drop the touched index; object ids must not change
// while the batch is open.
class CT7OidLookupBatch {
public:
    explicit CT7OidLookupBatch(CT7ObjectSet& set) : m_set(set) { ++m_set.m_oidBatch; }
    ~CT7OidLookupBatch() {
        if (--m_set.m_oidBatch == 0) m_set.DropOidIndexes();
    }
    CT7OidLookupBatch(const CT7OidLookupBatch&) = delete;
    CT7OidLookupBatch& operator=(const CT7OidLookupBatch&) = delete;

private:
    CT7ObjectSet& m_set;
};

// The write-usage query that the rule-set class installs with the factory.
bool T7RuleSetWritesUsage(const CT7RuleSet* owner);
