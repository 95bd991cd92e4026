#pragma once

// The pieces that every writer of the configuration store shares: value
// writing into one open key, opening or creating a kind key, and bringing the
// item keys below a parent key into line with the items of a map (kept keys
// rewritten in place, stale keys deleted after the enumeration, new items
// under new keys in ascending id order).
//
// Every failure is logged and reported through the results, so that the
// caller can roll the whole save back. Used inside one CRegTransaction by
// the thread that writes the configuration.

#include "core/CredentialKeys.h"
#include "core/CredentialProtection.h"
#include "core/Logger.h"
#include "registry/Registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A log site that names the source unit `unit` ("RegistryConfigReader.cpp")
// whatever file it sits in: the writer belongs to the reader's class.
#define CONFIG_LOG(unit, ...)                                      \
    do {                                                           \
        if (CLogger::IsEnabled()) {                                \
            CLogger::LogSite(unit, __LINE__, __VA_ARGS__);         \
        }                                                          \
    } while (0)

namespace configstore {

// KEY_READ | KEY_WRITE.
inline constexpr winreg::REGSAM kReadWrite = winreg::KEY_READ | winreg::KEY_WRITE;

// `a` + "\" + `b`.
std::string JoinPath(std::string_view a, std::string_view b);

// The keys of one writer call: the private half protects, and the public
// half that readers use checks that every protected text reveals again.
struct CWriterKeys {
    CCredentialPrivateKey privateKey;
    CCredentialPublicKey publicKey;
};

// Loads both halves for one writer call; a private key that does not load
// logs "creating private key FAILED, Code = ...", a public key that does not
// load a warning; a key that failed stays empty, so protecting fails.
void LoadWriterKeys(const char* unit, const CCredentialKeyTexts& texts, CWriterKeys& keys);

// Writes the values of one open item or node key; a failed value is logged and
// remembered, and the writer goes on with the next one.
class CValueWriter {
public:
    CValueWriter(const char* unit, winreg::HKEY key, std::string keyPath)
        : m_unit(unit), m_key(key), m_path(std::move(keyPath)) {}

    // REG_SZ with (UTF-16 units + 1) * 2 bytes.
    void Text(const char* name, std::string_view utf8);
    // REG_DWORD of 4 bytes, the value's two's complement.
    void Number(const char* name, uint32_t value);
    void Flag(const char* name, bool on) { Number(name, on ? 1u : 0u); }
    // The protected form of a credential, written only when it reveals again
    // with the public half. Otherwise the value is left as it stands and the
    // write counts as failed.
    void Protected(const char* name, std::string_view utf8, const CWriterKeys& keys);
    // Deletes a value; one that is not there is no failure.
    void Remove(const char* name);
    // Counts a failure found by the caller.
    void Fail() { m_ok = false; }

    bool Ok() const { return m_ok; }
    const std::string& Path() const { return m_path; }

private:
    const char* m_unit;
    winreg::HKEY m_key;
    std::string m_path;
    bool m_ok = true;
};

// Opens the key at `path` below HKEY_CURRENT_USER for reading and writing,
// creating it when it does not exist. Logs the open or create failure and
// returns false then.
bool OpenOrCreateKindKey(const char* unit, const std::string& path, winreg::HKEY* key);

struct KeySyncOptions {
    const char* unit;
    // A new key that cannot be created: "0x%X" in the create line (new document keys).
    bool capitalCreateLine = false;
    // A new key that cannot be created: the open line follows the create line.
    bool openLineAfterCreate = true;
};

struct KeySyncItem {
    int32_t id;
    // Writes the values into the open key at `keyPath`; `isNew` for a key made
    // for the item now. False when anything was not stored.
    std::function<bool(winreg::HKEY key, const std::string& keyPath, bool isNew)> write;
};

// Brings the subkeys of `parent` (open for reading and writing, at
// `parentPath` below HKEY_CURRENT_USER) into line with `items` (ascending ids,
// each id once). `removeKey` deletes one stale subkey of `parent` and gives
// the registry code. True when every key was met, deleted or made as needed
// and every write succeeded.
bool SyncItemKeys(winreg::HKEY parent, const std::string& parentPath, const std::vector<KeySyncItem>& items,
                  const KeySyncOptions& options,
                  const std::function<winreg::LONG(winreg::HKEY, const char*)>& removeKey);

}  // namespace configstore
