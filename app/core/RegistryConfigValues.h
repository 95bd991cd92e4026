#pragma once

// Reading helpers shared by the configuration store's readers. Every read
// takes a fresh, cleared buffer of a fixed size in UTF-16 units; a value that
// is absent or does not fit reads as the empty text. The stored type is never
// checked: a number is whatever 4 bytes the value starts with, a text the
// UTF-16 units up to the first NUL.

#include "core/CredentialProtection.h"
#include "mp2string/mp2string.h"
#include "registry/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace configstore {

// Text buffers, in UTF-16 units (the NUL included).
inline constexpr std::size_t kTextUnits = 260;
inline constexpr std::size_t kEmailUnits = 16383;
inline constexpr std::size_t kADServerUnits = 512;
// Protected values of appliances and deliveries, in bytes.
inline constexpr std::size_t kApplianceSecretBytes = 2048;
inline constexpr std::size_t kDeliverySecretBytes = 4096;
// A subkey name of up to 259 UTF-16 units in UTF-8, with its NUL.
inline constexpr std::size_t kKeyNameBytes = 259 * 3 + 1;

// The text of `name` read into a buffer of `bytes` bytes; "" when absent or too large.
std::string QueryTextBytes(winreg::HKEY key, const char* name, std::size_t bytes);
inline std::string QueryText(winreg::HKEY key, const char* name, std::size_t units = kTextUnits) {
    return QueryTextBytes(key, name, units * 2);
}

// Reads 4 bytes of `name` over `value`; false (value untouched) when the
// value is absent or larger than 4 bytes.
bool QueryNumber(winreg::HKEY key, const char* name, int32_t& value);
// The number of `name`, or `start` when it cannot be read.
inline int32_t QueryNumberOr(winreg::HKEY key, const char* name, int32_t start) {
    QueryNumber(key, name, start);
    return start;
}

// The ids of an id list ("3;;5;9" gives 3, 5, 9).
std::vector<int32_t> ParseIdList(const std::string& text);

// The revealed credential of a protected value (up to its first NUL); false
// when the value is absent or does not reveal with `publicKey`.
bool RevealValue(winreg::HKEY key, const char* name, std::size_t bytes, const CCredentialPublicKey& publicKey,
                 std::string& credential);

// The full path of an item key below HKEY_CURRENT_USER.
std::string KindPath(const char* kind);

// Calls `visit(name)` for every subkey of `key` in enumeration order. A name
// too long for kKeyNameBytes is skipped; any other failure ends the walk.
template <typename Visit>
void ForEachSubkey(winreg::HKEY key, Visit&& visit) {
    char name[kKeyNameBytes];
    for (winreg::DWORD index = 0;; ++index) {
        winreg::DWORD size = sizeof name;
        const winreg::LONG code = winreg::RegEnumKeyEx(key, index, name, &size);
        if (code == winreg::ERROR_MORE_DATA) continue;
        if (code != winreg::ERROR_SUCCESS) break;
        visit(std::string(name, size));
    }
}

// An open registry key, closed when it goes out of scope.
class CRegKey {
public:
    CRegKey() = default;
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    winreg::LONG Open(const std::string& path, winreg::REGSAM access = winreg::KEY_READ) {
        Close();
        return winreg::RegOpenKeyEx(winreg::HKEY_CURRENT_USER, path.c_str(), 0, access, &m_key);
    }
    void Close() {
        if (m_key != nullptr) winreg::RegCloseKey(m_key);
        m_key = nullptr;
    }
    winreg::HKEY Get() const { return m_key; }

private:
    winreg::HKEY m_key = nullptr;
};

}  // namespace configstore
