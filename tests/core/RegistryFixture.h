#pragma once

// A registry store of its own in a fresh temporary folder for every test, and
// small helpers around the Win32-shaped calls.

#include "registry/Registry.h"
#include "registry/Utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace regtest {

using namespace winreg;

inline std::string Utf16Bytes(std::string_view text) {
    std::string bytes;
    for (char16_t unit : detail::Utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    bytes.append(2, '\0');
    return bytes;
}

inline LONG SetSz(HKEY key, const char* name, std::string_view text) {
    const std::string bytes = Utf16Bytes(text);
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
}

inline LONG SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The text of a REG_SZ value, or "<error N>".
inline std::string GetSz(HKEY key, const char* name) {
    DWORD size = 0;
    LONG code = RegQueryValueEx(key, name, nullptr, nullptr, nullptr, &size);
    if (code != ERROR_SUCCESS) return "<error " + std::to_string(code) + ">";
    std::vector<BYTE> data(size);
    code = RegQueryValueEx(key, name, nullptr, nullptr, data.data(), &size);
    if (code != ERROR_SUCCESS) return "<error " + std::to_string(code) + ">";
    return detail::Utf16LeBytesToUtf8(data.data(), size);
}

// A REG_DWORD value, or the negated error code.
inline long long GetDword(HKEY key, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG code = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return code == ERROR_SUCCESS ? static_cast<long long>(value) : -static_cast<long long>(code);
}

inline HKEY Create(const char* path, REGSAM access = KEY_READ | KEY_WRITE, HKEY parent = HKEY_CURRENT_USER) {
    HKEY key = nullptr;
    const LONG code = RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    EXPECT_EQ(code, ERROR_SUCCESS) << path;
    return key;
}

inline LONG Open(const char* path, REGSAM access, HKEY* key, HKEY parent = HKEY_CURRENT_USER) {
    return RegOpenKeyEx(parent, path, 0, access, key);
}

inline std::vector<std::string> Children(HKEY key) {
    std::vector<std::string> names;
    char name[260];
    for (DWORD index = 0;; ++index) {
        DWORD size = sizeof name;
        const LONG code = RegEnumKeyEx(key, index, name, &size);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code != ERROR_SUCCESS) {
            names.push_back("<error " + std::to_string(code) + ">");
            break;
        }
        names.emplace_back(name, size);
    }
    return names;
}

inline bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tabulon-reg-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_store = m_folder + "/registry.sqlite";
        setenv("TABULON_REGISTRY", m_store.c_str(), 1);
        winreg::testing::ClearFaults();
        winreg::testing::ReopenStore();
    }
    void TearDown() override {
        winreg::testing::ClearFaults();
        winreg::testing::ReopenStore();
        unsetenv("TABULON_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    std::string m_store;
};

}  // namespace regtest
