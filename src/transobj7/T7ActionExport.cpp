// What an action writes into the flat rule record of a matching rule.

#include "transobj7/ruleobj7.h"
#include "transobj7/t7addr.h"
#include "transobj7/t7flatrecord.h"

#include <cstring>

namespace {

// Fills the flat record of a matching rule according to the type of its action, once for 32-bit
// addresses and once for 16-byte ones. The caller must set the record's reverse flag beforehand,
// because it decides which side of the connection is translated. Block, execute, local redirect
// and map actions write their result alone. A redirect, and a pass in the forward direction, first
// write the target and then hand the same record to the connection object, if there is one. Fields
// that a path doesn't write keep what the caller put there.
constexpr int32_t kDefaultTimeout = 5;

// A map action uses its references only when they name mapped connections.
const CT7ConnMap* MappedConn(const CT7ConnRef& reference) {
    CT7Obj* target = reference.GetTarget();
    // The type test must come before the cast. An unresolved reference or another connection type
    // gives null, and the map action then falls back to its own address and mask.
    return target != nullptr && target->GetType() == T7ConnMap ? static_cast<const CT7ConnMap*>(target) : nullptr;
}

// Keeps the client's own address and port as the source of the outgoing connection. Callers that
// want another source must overwrite these fields afterwards.
void ClientSource(T7FlatRuleRecord& record, uint32_t srcAddress, int srcPort) {
    record.sourceAddress = srcAddress;
    record.sourceMode = kT7ConnClient;
    record.sourcePort = static_cast<uint16_t>(srcPort);
    record.keepSourcePort = 1;
}

// Forward, the destination is translated and the source stays the client's, unless a bind map
// supplies another. In reverse, the destination stays and the source is translated instead. A
// mapped connection takes precedence over the action's own address and mask in both directions.
void ExportMap(const CT7ActionMap& map, T7FlatRuleRecord& record, uint32_t srcAddress, int srcPort,
               uint32_t dstAddress, int dstPort) {
    record.targetIsList = 0;
    record.resultKind = 3;
    const CT7ConnMap* translation = MappedConn(map.m_conn);
    const CT7ConnMap* bind = MappedConn(map.m_bindMap);
    if (record.reverse != 0) {
        record.targetAddress = dstAddress;
        record.targetPort = static_cast<uint16_t>(dstPort);
        record.finalAddress = dstAddress;
        record.finalPort = static_cast<uint16_t>(dstPort);
        record.sourceMode = kT7ConnExplicit;
        // Without a mapped connection, the host bits of the source are joined to the external
        // network. With 8 host bits, a source ending in 7 becomes the external network's address
        // ending in 7. The addition works as a plain join only while the external address has no
        // host bits set.
        record.sourceAddress = translation != nullptr
                                   ? translation->m_mapList.MapAddressForward(srcAddress)
                                   : (srcAddress & ~map.m_externalIP.m_mask) + map.m_externalIP.m_addr;
        record.keepSourcePort = 1;
        record.sourcePort = static_cast<uint16_t>(srcPort);
        return;
    }
    // The destination goes through the pairs from the second column to the first, the opposite of
    // the direction used for sources.
    const uint32_t destination = translation != nullptr
                                     ? translation->m_mapList.MapAddress(dstAddress)
                                     : (dstAddress & ~map.m_internalIP.m_mask) + map.m_internalIP.m_addr;
    record.targetAddress = destination;
    record.finalAddress = destination;
    record.targetPort = static_cast<uint16_t>(dstPort);
    record.finalPort = static_cast<uint16_t>(dstPort);
    // This must precede the bind map, which replaces the address and the mode but relies on the
    // port settings made here.
    ClientSource(record, srcAddress, srcPort);
    if (bind != nullptr) {
        const uint32_t bound = bind->m_mapList.MapAddressForward(srcAddress);
        // Zero means that no pair of the bind map covers this client, so the client's address
        // stays in force.
        if (bound != 0) {
            record.sourceAddress = bound;
            record.sourceMode = kT7ConnExplicit;
        }
    }
}

// The target is chosen in a fixed order: a referenced object, a single list entry, a list of
// several, and last the original destination. The object wins even when the list has entries.
void ExportRedirect(const CT7ActionRedirect& redirect, T7FlatRuleRecord& record, uint32_t dstAddress, int dstPort) {
    record.resultKind = 2;
    record.targetIsList = 0;
    record.targetAddress = 0;
    record.targetPort = 0;
    const CT7IPList& list = redirect.m_ipList;
    if (CT7Obj* target = redirect.m_targetref.GetTarget()) {
        // The original destination is the fallback for a target that is no net set or has no
        // address to offer.
        record.targetAddress = dstAddress;
        record.targetPort = static_cast<uint16_t>(dstPort);
        uint32_t address = 0;
        uint32_t mask = 0;
        CT7NetSet* set = target->AsNetSet();
        // The host bits of the original destination are carried into the target network. A full
        // mask leaves none, so the found address is used alone.
        if (set != nullptr && set->FindFirstAddress(address, mask, 0) == 0)
            record.targetAddress = address | (dstAddress & ~mask);
    } else if (list.m_count == 1) {
        const uint32_t mask = list.m_mask[0];
        // A mask of 0 needs its own case: the join would keep the whole original destination and
        // mix the entry's bits into it. With 8 host bits, a destination ending in 9 keeps the 9
        // inside the entry's network.
        record.targetAddress =
            mask == 0 || mask == 0xFFFFFFFFu ? list.m_addr[0] : (dstAddress & ~mask) | list.m_addr[0];
        // Port 0 in an entry means that the original destination port is kept.
        record.targetPort = list.m_port[0] != 0 ? list.m_port[0] : static_cast<uint16_t>(dstPort);
    } else if (list.m_count >= 2) {
        record.targetIsList = 1;
        // The list is copied first, so the ports filled in below change the record and not the
        // action.
        record.targetList = list;
        for (int i = 0; i < record.targetList.m_count && i < CT7IPList::kMax; ++i)
            if (record.targetList.m_port[i] == 0) record.targetList.m_port[i] = static_cast<uint16_t>(dstPort);
    } else {
        record.targetAddress = dstAddress;
        record.targetPort = static_cast<uint16_t>(dstPort);
    }
}

// The reverse direction of a pass: the connection object's route, no
// translation of the destination except through a mapped connection.
void ExportPassReverse(const CT7ConnBase* conn, T7FlatRuleRecord& record, uint32_t srcAddress, int srcPort) {
    // The caller must already have put the destination into the target fields, since the mapping
    // and the final fields below start from them.
    if (conn != nullptr) {
        record.vpnroute = conn->m_vpnroute;
        record.compress = conn->m_compress;
    }
    record.sourceAddress = srcAddress;
    record.sourceMode = kT7ConnClient;
    // The source port is 0 unless the connection asks for the same port, in which case the
    // client's port is kept.
    record.sourcePort = 0;
    if (conn != nullptr && conn->m_samePort != 0) {
        record.keepSourcePort = 1;
        record.sourcePort = static_cast<uint16_t>(srcPort);
    }
    if (conn != nullptr && conn->GetType() == T7ConnMap) {
        record.targetAddress = static_cast<const CT7ConnMap*>(conn)->m_mapList.MapAddress(record.targetAddress);
        // No pair covers the destination, so the pass turns into result kind 0, the kind a block
        // action writes.
        if (record.targetAddress == 0) {
            record.resultKind = 0;
            record.resultReason = 17;
        }
    }
    // The final target is copied after the mapping so that it carries the translated address.
    record.finalIsList = 0;
    record.finalAddress = record.targetAddress;
    record.finalPort = record.targetPort;
    if (conn != nullptr) record.connTimeout = conn->m_connTimeout;
}

}  // namespace

// A null record is ignored. The event level is written for every action type, including those the
// switch passes over.
void CT7Action::Export(int32_t protocol, uint32_t srcAddress, int srcPort, uint32_t dstAddress, int dstPort,
                       const char* service, T7FlatRuleRecord* record, mp2list* serviceNames, void* ninth) {
    if (record == nullptr) return;
    T7FlatRuleRecord& r = *record;
    r.eventLevel = m_eventLevel;
    switch (GetType()) {
    case T7ActionBlock: {
        const auto& block = static_cast<const CT7ActionBlock&>(*this);
        r.resultKind = 0;
        r.resultReason = 0;
        r.serverity = block.m_serverity;
        r.hardBlock = block.m_sendDeny;
        return;
    }
    case T7ActionExecute:
        r.resultKind = 4;
        T7SetRecordText(r.exe, static_cast<const CT7ActionExecute&>(*this).m_exe.CStr());
        ClientSource(r, srcAddress, srcPort);
        r.connTimeout = kDefaultTimeout;
        return;
    case T7ActionLocalRedirect: {
        const auto& local = static_cast<const CT7ActionLocalRedirect&>(*this);
        r.targetIsList = 0;
        r.resultKind = 7;
        r.targetAddress = local.m_addr;
        // A local port of 0 keeps the port the client addressed.
        r.targetPort = local.m_port != 0 ? local.m_port : static_cast<uint16_t>(dstPort);
        ClientSource(r, srcAddress, srcPort);
        r.connTimeout = kDefaultTimeout;
        return;
    }
    case T7ActionMap:
        ExportMap(static_cast<const CT7ActionMap&>(*this), r, srcAddress, srcPort, dstAddress, dstPort);
        return;
    case T7ActionPass: {
        const auto& pass = static_cast<const CT7ActionPass&>(*this);
        r.targetIsList = 0;
        r.resultKind = 1;
        r.targetAddress = dstAddress;
        r.targetPort = static_cast<uint16_t>(dstPort);
        // An empty text is skipped, so it doesn't replace what the record already holds.
        if (pass.m_passBCMC.Length() > 0) T7SetRecordText(r.passBCMC, pass.m_passBCMC.CStr());
        CT7ConnBase* conn = pass.GetConnObject(nullptr);
        if (r.reverse == 0) {
            if (conn != nullptr)
                conn->ExportFlat(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames,
                                 ninth);
            return;
        }
        ExportPassReverse(conn, r, srcAddress, srcPort);
        return;
    }
    case T7ActionRedirect: {
        const auto& redirect = static_cast<const CT7ActionRedirect&>(*this);
        ExportRedirect(redirect, r, dstAddress, dstPort);
        // The connection gets the original destination as arguments; the redirected one reaches it
        // only through the record, which is why the target is exported first.
        if (CT7ConnBase* conn = redirect.GetConnObject(nullptr))
            conn->ExportFlat(protocol, srcAddress, srcPort, dstAddress, dstPort, service, record, serviceNames, ninth);
        return;
    }
    default: return;  // cascades and groups: the matching handles them
    }
}

// The counterpart of Export for 16-byte addresses. Only a pass writes more than the event level,
// and no address is mapped here, not even in reverse.
void CT7Action::ExportDefault(int32_t protocol, const uint8_t* srcAddress6, int srcPort, const uint8_t* dstAddress6,
                              int dstPort, const char* service, T7FlatRuleRecord* record, mp2list* serviceNames,
                              void* ninth) {
    if (record == nullptr) return;
    T7FlatRuleRecord& r = *record;
    r.eventLevel = m_eventLevel;
    if (GetType() != T7ActionPass) return;
    const auto& pass = static_cast<const CT7ActionPass&>(*this);
    r.targetIsList = 0;
    r.resultKind = 1;
    // A null address leaves the record's bytes as they were.
    if (dstAddress6 != nullptr) std::memcpy(r.destAddress6, dstAddress6, sizeof r.destAddress6);
    r.targetPort = static_cast<uint16_t>(dstPort);
    if (pass.m_passBCMC.Length() > 0) T7SetRecordText(r.passBCMC, pass.m_passBCMC.CStr());
    CT7ConnBase* conn = pass.GetConnObject(nullptr);
    if (r.reverse == 0) {
        if (conn != nullptr)
            conn->ExportFlat6(protocol, srcAddress6, srcPort, dstAddress6, dstPort, service, record, serviceNames,
                              ninth);
        return;
    }
    if (conn != nullptr) {
        r.vpnroute = conn->m_vpnroute;
        r.compress = conn->m_compress;
    }
    r.sourceMode = kT7ConnClient;
    if (srcAddress6 != nullptr) std::memcpy(r.sourceAddress6, srcAddress6, sizeof r.sourceAddress6);
    r.sourcePort = 0;
    if (conn != nullptr && conn->m_samePort != 0) {
        r.keepSourcePort = 1;
        r.sourcePort = static_cast<uint16_t>(srcPort);
    }
    r.finalIsList = 0;
    // Copying from the record instead of the argument also works when the destination pointer was
    // null.
    std::memcpy(r.finalAddress6, r.destAddress6, sizeof r.finalAddress6);
    r.finalPort = static_cast<uint16_t>(dstPort);
    if (conn != nullptr) r.connTimeout = conn->m_connTimeout;
}
