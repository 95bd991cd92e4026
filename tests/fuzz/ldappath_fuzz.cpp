// "LDAP://" paths come from the configuration an administrator typed: the
// parser must accept only what it can hand to the LDAP library and never
// crash; what it accepts must rebuild into a path that parses the same.
// The filter escaping of the same bytes must leave no special character bare.

#include "directory/Directory.h"

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : {text, "LDAP://" + text}) {
        directory::LdapPath parsed;
        if (directory::ParseLdapPath(path, parsed) != directory::kHrOk) continue;
        Check(!parsed.host.empty());
        Check(parsed.port >= 0 && parsed.port <= 65535);
        Check(parsed.host.find_first_of("/@ \r\n") == std::string::npos);
        const bool ipv6 = parsed.host.find(':') != std::string::npos;
        std::string rebuilt = "LDAP://" + (ipv6 ? "[" + parsed.host + "]" : parsed.host);
        if (parsed.port != 0) rebuilt += ":" + std::to_string(parsed.port);
        if (!parsed.dn.empty()) rebuilt += "/" + parsed.dn;
        directory::LdapPath again;
        Check(directory::ParseLdapPath(rebuilt, again) == directory::kHrOk);
        Check(again.host == parsed.host && again.port == parsed.port && again.dn == parsed.dn);
    }

    const std::string escaped = directory::EscapeFilterValue(text);
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        Check(c != '*' && c != '(' && c != ')' && c != '\0');
        if (c == '\\') {
            Check(i + 2 < escaped.size() && std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
                  std::isxdigit(static_cast<unsigned char>(escaped[i + 2])));
            i += 2;
        }
    }
    if (size >= 4) {
        int32_t code = 0;
        for (int i = 0; i < 4; ++i) code = static_cast<int32_t>((static_cast<uint32_t>(code) << 8) | data[i]);
        Check(!directory::DirectoryMessage(code).empty());
    }
    return 0;
}
