// SCRATCH: replaced once the address layer is merged.
#include "transobj7/T7RuleText.h"
#include "transobj7/netobj7.h"
#include <cstdio>
namespace t7text {
bool ParseIPv4(const char* text, uint32_t& address) { unsigned a,b,c,d; char x; if (std::sscanf(text,"%u.%u.%u.%u%c",&a,&b,&c,&d,&x)!=4) return false; address = (d<<24)|(c<<16)|(b<<8)|a; return true; }
void FormatIPv4(uint32_t v, CBasicString& out) { char b[32]; std::snprintf(b,32,"%u.%u.%u.%u",v&255,(v>>8)&255,(v>>16)&255,v>>24); out=b; }
void FormatIPList(const CT7IPList& list, CBasicString& out) { char b[16]; std::snprintf(b,16,"%d ",list.m_type); out=b; }
CStatus ParseIPList(const CBasicString&, CT7IPList&) { return CStatus(0); }
void FormatNetEntryAddress(const CT7NetEntry& e, CBasicString& out) { FormatIPv4(e.m_addr,out); }
CStatus ParseNetEntryAddress(CT7NetEntry& e, const char* text) { uint32_t a; if(!ParseIPv4(text,a)) return CStatus(2,"bad"); e.m_addr=a; return CStatus(0); }
}
