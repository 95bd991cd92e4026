// t7tool netmatch FILE SET ADDR [COUNTRY] [MAC]: asks the network set SET of
// the rule set (or object set) in FILE, after binding its references,
// whether it matches ADDR (IPv4 or IPv6), optionally from COUNTRY (a
// two-letter code or a country index) and with MAC. Prints the answer (1 or
// 0) and the set's usage count after the question.

#include "ToolCommon.h"

#include "transobj7/GeoCountryTable.h"
#include "transobj7/netobj7.h"
#include "transobj7/ruleobj7.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

// A two-letter code or a decimal index; -1 when it names no country.
int CountryIndex(const char* text) {
    if (std::strspn(text, "0123456789") == std::strlen(text) && *text != '\0' && std::strlen(text) <= 3) {
        const int index = std::atoi(text);
        return index < kT7GeoCountryCount ? index : -1;
    }
    for (int c = 1; c < kT7GeoCountryCount; ++c)
        if (std::strcmp(GeoCountryTable[c].code, text) == 0) return c;
    return -1;
}

}  // namespace

int T7ToolNetMatch(int argc, char** argv) {
    if (argc < 5 || argc > 7) return 1;
    const char* setName = argv[3];
    const char* address = argv[4];
    int country = 0;
    if (argc >= 6 && (country = CountryIndex(argv[5])) < 0)
        return T7ToolRefused(CStatus(2, "unknown country '%s'", argv[5]));
    uint8_t mac[6];
    const bool withMac = argc == 7;
    if (withMac) {
        const CStatus status = T7ParseMac(argv[6], mac);
        if (!status.IsOk()) return T7ToolRefused(status);
    }
    const bool ipv6 = std::strchr(address, ':') != nullptr;
    uint8_t bytes[16] = {};
    if (ipv6 ? T7ParseIPv6(address, bytes) != 0 : T7ParseIPv4Strict(address, bytes) != 1)
        return T7ToolRefused(CStatus(2, "illegal address '%s'", address));

    CT7Obj* raw = nullptr;
    CStatus status = T7ToolLoadObject(argv[2], raw);
    if (!status.IsOk()) return T7ToolRefused(status);
    std::unique_ptr<CT7Obj> loaded(raw);
    CT7ObjectSet* objects = loaded->AsObjectSet();
    if (objects == nullptr)
        return T7ToolRefused(CStatus(2, "%s holds a %s, not a rule set", argv[2], loaded->GetTypeName()));
    CT7NetSet* set = objects->FindNet(setName);
    if (set == nullptr) return T7ToolRefused(CStatus(6, "net object '%s' not found", setName));

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    int answer;
    if (ipv6) {
        answer = withMac ? set->MatchAddress6Mac(nullptr, nullptr, bytes, country, mac, 0, now)
                         : set->MatchAddress6(nullptr, nullptr, bytes, country, 0, now);
    } else {
        uint32_t v4;
        std::memcpy(&v4, bytes, 4);
        answer = withMac ? set->MatchAddress4Mac(nullptr, nullptr, v4, country, mac, 0, now)
                         : set->MatchAddress4(nullptr, nullptr, v4, country, 0, now);
    }
    std::printf("%d %d\n", answer, set->m_usage < 0 ? 0 : set->m_usage);
    return 0;
}
