/*
 * Turns raw registry values into texts, numbers, id lists and credentials for the code that loads
 * the configuration. Absent or oversized values yield an empty text or false, so callers can go on
 * with their defaults. RevealValue builds on QueryTextBytes, and ParseIdList sends each entry
 * through ParseConfigId, so both inherit the limits of those functions.
 */
#include "core/RegistryConfigValues.h"

#include "core/RegistryConfigReader.h"
#include "registry/Utf.h"

#include <cctype>
#include <climits>
#include <cstring>

// Reads like atoi but clamps to the 32-bit range: " -12abc" gives -12, "99999999999" gives
// INT32_MAX, and text that does not start with a number gives 0.
int32_t ParseConfigId(const char* text) {
    if (text == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulated as a negative number so that INT32_MIN itself fits.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 - (*p - '0');
        // Leaving as soon as the range is passed keeps a long run of digits from overflowing the
        // 64-bit value.
        if (value < INT32_MIN) return negative ? INT32_MIN : INT32_MAX;
    }
    if (negative) return static_cast<int32_t>(value);
    // For "2147483648" the value is INT32_MIN, whose positive does not fit, hence the clamp.
    return value == INT32_MIN ? INT32_MAX : static_cast<int32_t>(-value);
}

namespace configstore {

std::string QueryTextBytes(winreg::HKEY key, const char* name, std::size_t bytes) {
    std::vector<winreg::BYTE> buffer(bytes, 0);
    winreg::DWORD size = static_cast<winreg::DWORD>(buffer.size());
    if (winreg::RegQueryValueEx(key, name, nullptr, nullptr, buffer.data(), &size) != winreg::ERROR_SUCCESS) {
        return {};
    }
    return winreg::detail::Utf16LeBytesToUtf8(buffer.data(), buffer.size());
}

bool QueryNumber(winreg::HKEY key, const char* name, int32_t& value) {
    winreg::BYTE bytes[4];
    const auto start = static_cast<uint32_t>(value);
    // The bytes start as the current value, lowest first, so a stored value of 1 or 2 bytes leaves
    // the upper ones unchanged.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<winreg::BYTE>(start >> (8 * i));
    winreg::DWORD size = sizeof bytes;
    if (winreg::RegQueryValueEx(key, name, nullptr, nullptr, bytes, &size) != winreg::ERROR_SUCCESS) return false;
    uint32_t read = 0;
    for (int i = 0; i < 4; ++i) read |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    value = static_cast<int32_t>(read);
    return true;
}

std::vector<int32_t> ParseIdList(const std::string& text) {
    std::vector<int32_t> ids;
    CBasicString list(text.c_str());
    list.SetDelimiters(";");
    CBasicString entry;
    while (list.NextToken(entry) == 0) ids.push_back(ParseConfigId(entry.CStr()));
    return ids;
}

bool RevealValue(winreg::HKEY key, const char* name, std::size_t bytes, const CCredentialPublicKey& publicKey,
                 std::string& credential) {
    if (!publicKey.IsInitialized()) return false;
    const std::string stored = QueryTextBytes(key, name, bytes);
    std::optional<std::string> revealed = RevealCredential(publicKey, stored);
    if (!revealed) return false;
    credential.assign(revealed->c_str());
    return true;
}

std::string KindPath(const char* kind) {
    return std::string(kConfigRootKey) + "\\" + kind;
}

}  // namespace configstore
