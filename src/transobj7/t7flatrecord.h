#pragma once

// The flat rule record: one fixed-layout record that the caller of the rule
// matching owns and that the matching rule, its service object, its action
// and the action's connection object fill through their Export operations,
// each its own fields. A value-initialised record (`T7FlatRuleRecord r{};`)
// is all zero.
//
// Texts are zero-terminated character arrays; a writer cuts a text to one
// character less than the array (T7SetRecordText), so nothing is ever written
// past a field. Addresses are IPv4 words in network byte order or 16-byte IPv6
// addresses; ports are 16 bits.
//
// Field order follows the exports: the verdict, the rule's settings, the
// service's fields, the action's targets and the connection object's source
// translation. Who writes what is noted per field.

#include "transobj7/netobj7.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// One of the seven multi-link alternatives of a connection object.
struct T7FlatCycleEntry {
    int32_t type = 0;        // 1 an address, 0 unused
    uint32_t address = 0;    // IPv4, network order
    char device[17] = {};    // up to 16 characters
};

struct T7FlatRuleRecord {
    int32_t ipv6 = 0;            // set to 1 by the IPv6 search before it starts
    int32_t resultKind = 0;      // verdict: Block 0, Pass 1, Redirect 2, Map 3, Execute 4, CascadeBack 6, LocalRedirect 7
    int32_t resultReason = 0;    // why a block was decided (rule matching, Block, a pass without mapping 17)
    int32_t hardBlock = 0;       // 1 when the block that gave the reason was a hard one
    int32_t sendDeny = 0;        // Block

    // Service entries.
    int32_t sessionTimeout = 0;
    int32_t writeTimeout = 0;
    int32_t balancedTimeout = 0;
    int32_t ownProc = 0;

    // Rule.
    int32_t noSync = 0;
    int32_t clearDF = 0;
    int32_t tosValue = 0;
    int32_t protipPolicy = 0;
    int32_t noLog = 0;
    int32_t noStat = 0;
    int32_t logState = 0;
    int32_t noACache = 0;
    int32_t eventLevel = 0;      // every action
    int32_t serverity = 0;       // Block
    int32_t priority = 0;
    int32_t priorityRev = 0;
    int32_t direction = 0;       // actions and connections; the rule swaps 1 and 2 for a reverse match
    int32_t vpnroute = 0;        // Pass (reverse) and connection objects
    int32_t compress = 0;
    int32_t macMatched = 0;      // network entries that matched by MAC address
    int32_t rid = 0;
    int32_t ridType = 0;
    int32_t resolveSrv = 0;
    int32_t udpReversedAny = 0;  // UDP service entries
    int32_t p2ppolicy = 0;
    int32_t p2poverride = 0;
    int32_t p2pbits[8] = {};
    int32_t forceBridgeRouting = 0;
    int32_t msstcp = 0;
    int32_t rawtcp = 0;
    int32_t reverse = 0;         // set by the caller: the match is for the reverse direction
    int32_t userNeeded = 0;      // everything but the user selector matched

    // Final destination (actions and connection objects).
    int32_t connTimeout = 0;
    uint8_t finalAddress6[16] = {};
    uint32_t finalAddress = 0;
    uint16_t finalPort = 0;
    int32_t finalIsList = 0;
    CT7IPList finalList;
    int32_t finalExtra = 0;      // connection exports set 0

    // Action target.
    uint8_t destAddress6[16] = {};
    uint32_t targetAddress = 0;
    uint16_t targetPort = 0;
    int32_t targetIsList = 0;
    CT7IPList targetList;

    // Source translation (actions, connection objects).
    int32_t sourceMode = 0;      // 4 source unchanged, 5 translated
    int32_t keepSourcePort = 0;
    int32_t botClientPort = 0;   // service entries
    int32_t topClientPort = 0;
    uint8_t sourceAddress6[16] = {};
    uint32_t sourceAddress = 0;
    uint16_t sourcePort = 0;
    char device[24] = {};        // outgoing interface of a connection object
    T7FlatCycleEntry cycle[7];   // alternatives of a connection object
    char shapingFwd[64] = {};
    char shapingBwd[64] = {};

    // Rule.
    int32_t noNagle = 0;
    int32_t keepSession = 0;
    int32_t httpInline = 0;
    int32_t ownLog = 0;
    int32_t logPolicy = 0;
    int32_t usesocket = 0;
    int32_t ignoreGlobalMaxInst = 0;
    int32_t maxInst = 0;
    int32_t maxInstSrc = 0;
    char ruleName[64] = {};      // the deciding rule, or a cascade text
    char cascadeOrigin[64] = {}; // the Cascade rule that led into a sub list

    // Texts of the service, rule and actions.
    char serviceContainer[64] = {};  // service entries: the name of the entry's parent set
    char aclService[64] = {};        // rule
    char passBCMC[64] = {};          // Pass
    char pluginModule[128] = {};     // service entries
    char exe[256] = {};              // Execute
    char srvText[33] = {};           // service entries
    char srvName[64] = {};           // service entries

    // Rule.
    int32_t icmpPolicy = 0;
    int32_t icmpRevPolicy = 0;
    int32_t policy = 0;
    int32_t matchIF = 0;
    int32_t timeAllow[8] = {};
    int64_t timeFrom = 0;
    int64_t timeTo = 0;
    int32_t acceptTimeout = 0;
    int32_t retransTimeout = 0;
    int32_t durationTimeout = 0;
    int32_t halfsideTimeout = 0;
    int32_t lastackTimeout = 0;

    // Echo service entries.
    int32_t minDelay = 0;
    int32_t maxSize = 0;

    // Rule.
    int32_t appPolicyBits = 0;
    int32_t ipsPolicy = 0;

    // Service entries (detectPolicy then the rule).
    int32_t detectPolicy = 0;
    uint32_t detectAllowBits[8] = {};   // 256 detection classes; bit 0: the listing flag
    uint64_t detectAllowBits2[5] = {};  // 320 application ids
    uint8_t wanoptChain[4] = {};
    uint8_t wanoptSubChain[4] = {};
};

// Copies `text` (null: empty) into a record text field, cut to N - 1
// characters and always terminated.
template <std::size_t N>
inline void T7SetRecordText(char (&field)[N], const char* text) {
    static_assert(N > 0);
    std::size_t length = 0;
    if (text != nullptr)
        while (length < N - 1 && text[length] != '\0') ++length;
    if (length > 0) std::memcpy(field, text, length);
    field[length] = '\0';
}
