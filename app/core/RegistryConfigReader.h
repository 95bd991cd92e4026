#pragma once

// CConfigReader: reads the whole configuration into a new CConfiguration and
// writes one back. CRegistryConfigReader keeps it in the current user's
// registry under "Software\Veltrane\Tabulon\config", one kind key per item
// kind and one item key per item, named by the item's decimal id.
//
// A missing store reads as empty. A store that exists but cannot be used (not
// our store, damaged, a folder, not readable) is the one failure of Read: it
// throws CConfigStoreError instead of passing placeholders off as the
// configuration. A store that may only be read is read; Write then fails.
//
// Within a usable store reading never fails: what cannot be opened is skipped, absent
// values keep fixed defaults, references to unknown ids are dropped, and every
// kind but consolidation groups that ends up empty gets one placeholder item
// under id 0. Ten standard report data items are created when the store lacks
// them. A whole Read sees one consistent view of the store.
//
// Not thread-safe: one thread uses a reader at a time.

#include "core/Configuration.h"
#include "core/CredentialKeys.h"
#include "mp2string/mp2string.h"
#include "registry/Registry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The store exists but cannot be used; what() names the file and the reason.
class CConfigStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CConfigReader {
public:
    // A new configuration that the caller owns; never null. Throws
    // CConfigStoreError when the store cannot be used.
    virtual std::unique_ptr<CConfiguration> Read() = 0;
    // Stores `configuration` in one transaction; items stored under a new key
    // get their id text. False when anything could not be stored: the store
    // and the id texts are then left as they were.
    virtual bool Write(const CConfiguration& configuration) = 0;

protected:
    // Owners delete the concrete reader, never through this interface.
    ~CConfigReader() = default;
};

// The store's keys below HKEY_CURRENT_USER.
inline constexpr const char* kConfigRootKey = "Software\\Veltrane\\Tabulon\\config";
inline constexpr const char* kAppliancesKind = "appliances";
inline constexpr const char* kConsolidationsKind = "consolidations";
inline constexpr const char* kCustomizationsKind = "customizations";
inline constexpr const char* kReportsKind = "reports";
inline constexpr const char* kDeliveryKind = "delivery";
inline constexpr const char* kADServerKind = "adserver";
inline constexpr const char* kDocumentsKind = "documents";

// The id that a key name or an id-list entry stands for: leading white space
// skipped, an optional sign, then the leading decimal digits; 0 without
// digits. Values beyond the 32-bit range saturate at INT32_MIN / INT32_MAX.
int32_t ParseConfigId(const char* text);

// The ten standard report data items, in the order they are created.
inline constexpr const char* kDefaultReportNames[] = {
    "Top Applications",
    "Top Allowed Applications",
    "Top Blocked Applications",
    "Top URL Categories & Websites",
    "Top Allowed URL Categories & Websites",
    "Top Blocked URL Categories & Websites",
    "Application Usage and Risk",
    "IPS Report",
    "Threat Report",
    "Botnet and Spyware Protection Report",
};

class CRegistryConfigReader final : public CConfigReader {
public:
    // Fills the default-report list with kDefaultReportNames. Credentials
    // are protected and revealed with the installation's key pair
    // (CredentialKeys.h), or with `keys` where a tool or test brings its own.
    CRegistryConfigReader();
    explicit CRegistryConfigReader(CCredentialKeyTexts keys);
    ~CRegistryConfigReader();
    CRegistryConfigReader(const CRegistryConfigReader&) = delete;
    CRegistryConfigReader& operator=(const CRegistryConfigReader&) = delete;

    std::unique_ptr<CConfiguration> Read() override;
    bool Write(const CConfiguration& configuration) override;

    // True when the root key opens and its "EnableCustomTimespans" is non-zero.
    static bool GetEnableCustomTimespans();

    // The default reports a Read would still create. Stored items standing
    // for a default report take their name out; the list never grows, so a
    // second Read creates only what the first did not find stored.
    const std::vector<CBasicString>& GetDefaultReportNames() const { return m_defaultReports; }

private:
    // The key texts in use: the ones given to the constructor, else the
    // installation's (loaded on first use).
    CBasicString PublicKeyText() const;
    CBasicString PrivateKeyText() const;

    // The report data items of the open "reports" kind loop, then the default
    // reports and the placeholder (RegistryConfigReports.cpp).
    void LoadReports(CConfiguration& configuration);
    void ReadReportItem(winreg::HKEY itemKey, CReportConfigItem& item);
    void AddDefaultReports(CConfiguration& configuration, bool anyRead);

    // Deletes `path` below `root` with everything under it; the Windows code
    // of the last step (0 on success).
    winreg::LONG DeleteRegistryTree(winreg::HKEY root, const char* path);

    // Writer members go below.

    // The documents, last of the kinds, so that their references name the
    // keys made for new items (RegistryConfigWriter.cpp). False when anything
    // was not stored.
    bool SaveDocuments(const std::map<int32_t, CDocumentConfigItem*>& documents);

    std::vector<CBasicString> m_defaultReports;
    std::optional<CCredentialKeyTexts> m_keys;
};
