// The address texts of actions on top of the address layer.

#include "transobj7/T7RuleText.h"
#include "transobj7/netobj7.h"
#include "transobj7/t7addr.h"

#include <cstring>

namespace t7text {

// Thin forwarding between the address texts of actions and the address layer, which does the
// parsing and the formatting. The IPv4 parser treats null as empty text, which fails, and it
// writes the address only after all four octets have been read.
bool ParseIPv4(const char* text, uint32_t& address) {
    uint8_t octets[4];
    if (T7ParseIPv4(text != nullptr ? text : "", octets) != 0) return false;
    std::memcpy(&address, octets, sizeof address);  // network byte order
    return true;
}

void FormatIPv4(uint32_t address, CBasicString& out) { T7FormatIPv4(address, out); }

void FormatIPList(const CT7IPList& list, CBasicString& out) { list.Print(out); }

CStatus ParseIPList(const CBasicString& text, CT7IPList& list) { return list.Parse(text.CStr()); }

void FormatNetEntryAddress(const CT7NetEntry& entry, CBasicString& out) { entry.FormatAddress(out); }

CStatus ParseNetEntryAddress(CT7NetEntry& entry, const char* text) { return entry.SetAddress(text); }

}  // namespace t7text
