#pragma once

// The connection that rule matching decides about, and the library-wide
// dynamic-rule table that the matching and the rule numbering read.

#include <cstddef>
#include <cstdint>

struct T7FlatRuleRecord;
struct CT7UserInfo;
class mp2list;

// The 23 connection arguments, in their fixed order. IPv4 searches read
// `srcAddr`/`dstAddr` (network order), IPv6 searches `srcAddr6`/`dstAddr6`.
struct T7MatchArgs {
    const char* indev = nullptr;      // 0: interface the connection arrives on
    const char* outdev = nullptr;     // 1: second device for device groups
    const char* dstDevice = nullptr;  // 2: interface given to destination network objects
    int32_t protocol = 0;             // 3
    uint32_t srcAddr = 0;             // 4
    const uint8_t* srcAddr6 = nullptr;
    int32_t srcPort = 0;              // 5: passed on, not tested by entries
    uint32_t dstAddr = 0;             // 6
    const uint8_t* dstAddr6 = nullptr;
    int32_t dstPort = 0;              // 7: the low 16 bits count
    const char* srvName = nullptr;    // 8
    const uint8_t* srcMAC = nullptr;  // 9: 6 bytes or none
    uintptr_t reserved = 0;           // 10: passed on to cascaded searches
    int32_t qclass = 0;               // 11: index into the rule's quality policy
    int32_t srcGeo = 0;               // 12
    int32_t dstGeo = 0;               // 13
    T7FlatRuleRecord* record = nullptr;  // 14
    int32_t counting = 0;             // 15: walk every rule only to count usage
    int32_t day = -1;                 // 16: weekday 0 to 6
    int32_t hour = -1;                // 17: 0 to 23
    int64_t now = 0;                  // 18, 19: also the usage time
    const CT7UserInfo* const* users = nullptr;  // 20: null-terminated, or none
    mp2list* serviceNames = nullptr;  // 21
    const int32_t* appData = nullptr; // 22: count n, three ids, three further words
};

// One entry of the dynamic-rule table (280 bytes).
struct T7DynRuleEntry {
    int32_t inUse;
    int32_t seen;
    char name[256];
    int32_t state;  // 0: the rule is off, 2: it answers reason 16
    int32_t word268;
    int32_t word272;
    int32_t word276;
};
static_assert(sizeof(T7DynRuleEntry) == 280);
static_assert(offsetof(T7DynRuleEntry, name) == 8);
static_assert(offsetof(T7DynRuleEntry, state) == 264);

// Installs the caller's table (null: none). Nothing in the library sets it.
void T7SetDynRuleTable(T7DynRuleEntry* entries, int count);
T7DynRuleEntry* T7GetDynRuleTable(int* count);

// Deepest chain of cascades a search follows; a deeper one, or one that
// enters a list already being searched, ends as "no match".
constexpr int kT7MaxCascadeDepth = 16;

// The verdict name of an action kind ("block" .. "group"); kind from a name
// (case-insensitive; -1 when unknown).
const char* T7VerdictName(int kind);
int T7VerdictFromName(const char* name);

// One redirect-target record (4664 bytes, machine byte order).
struct T7RedirectTargetRecord {
    char name[128];            // "[prefix:]rule", cut to 127 characters
    int32_t count;             // targets, 2 to 32
    uint32_t address[32];      // network order, as the action's list holds them
    uint32_t port[32];         // 16-bit ports widened
    uint8_t zero[4140];
    int32_t criticalCount;
    uint16_t criticalPort[66]; // the first criticalCount used
};
static_assert(sizeof(T7RedirectTargetRecord) == 4664);
static_assert(offsetof(T7RedirectTargetRecord, count) == 128);
static_assert(offsetof(T7RedirectTargetRecord, address) == 132);
static_assert(offsetof(T7RedirectTargetRecord, port) == 260);
static_assert(offsetof(T7RedirectTargetRecord, criticalCount) == 4528);
static_assert(offsetof(T7RedirectTargetRecord, criticalPort) == 4532);
