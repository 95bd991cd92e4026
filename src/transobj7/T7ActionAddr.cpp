// The address texts of actions on top of the address layer.

#include "transobj7/T7RuleText.h"
#include "transobj7/netobj7.h"
#include "transobj7/t7addr.h"

#include <cstring>

namespace t7text {

bool ParseIPv4(const char* text, uint32_t& address) {
    uint8_t octets[4];
    if (T7ParseIPv4(text != nullptr ? text : "", octets) != 0) return false;
    std::memcpy(&address, octets, sizeof address);  // network byte order
    return true;
}

void FormatIPv4(uint32_t address, CBasicString& out) { T7FormatIPv4(address, out); }

void FormatIPList(const CT7IPList& list, CBasicString& out) { list.Print(out); }

CStatus ParseIPList(const CBasicString& text, CT7IPList& list) { return list.Parse(text.CStr()); }

// IPv4 entries: address, mask or range.
void FormatNetEntryAddress(const CT7NetEntry& entry, CBasicString& out) {
    out = "";
    (void)T7FormatAddrExpr(out, entry.m_addr, entry.m_mask, entry.m_rangeCount);
}

CStatus ParseNetEntryAddress(CT7NetEntry& entry, const char* text) {
    uint32_t address = 0;
    uint32_t mask = 0xFFFFFFFFu;
    int32_t count = -1;
    CStatus status = T7ParseAddrExpr(text != nullptr ? text : "", address, mask, count);
    if (!status.IsOk()) return status;
    entry.m_family = 0;
    entry.m_addr = address;
    entry.m_mask = mask;
    entry.m_rangeCount = count;
    return CStatus(0);
}

}  // namespace t7text
