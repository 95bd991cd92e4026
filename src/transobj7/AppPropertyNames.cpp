#include "transobj7/AppPropertyNames.h"

// to_array takes its size from the list, so a count other than kT7AppPropertyCount does not
// compile; a name's position is its number.
constinit const std::array<const char*, kT7AppPropertyCount> T7AppPropertyNames = std::to_array<const char*>({
    "NONE",
    "Bandwidth Consuming",
    "Time/Productivity Consuming",
    "Encrypted",
    "Tunneling",
    "Misusage",
    "Supports File Transfer",
    "Vulnerabilities",
    "Used by Malware",
    "Browser Based",
    "Client Application",
    "Evasion/Obfuscation",
    "Not Interceptable",
    "SaaS / IaaS",
});
