/*
 * Turns the stored Active Directory servers into configuration items, one per item key that opens.
 * Each item is built from its key's values, given the key name as id text and then handed to the
 * server map under the number parsed from that name. If no item key opens, one placeholder takes
 * id 0, so the map has an entry for other items to refer to.
 */
#include "core/RegistryConfigADServer.h"

#include "core/CredentialProtection.h"
#include "core/RegistryConfigReader.h"
#include "core/RegistryConfigValues.h"

using namespace configstore;

namespace {

constexpr int32_t kMaxPort = 65535;

std::unique_ptr<CADServerConfigItem> ReadADServer(winreg::HKEY key, const CCredentialPublicKey& publicKey) {
    auto item = std::make_unique<CADServerConfigItem>();
    item->SetDescription(QueryText(key, "Description", kADServerUnits).c_str());
    item->SetADServer(QueryText(key, "ADServer", kADServerUnits));
    const int32_t port = ParseConfigId(QueryText(key, "ADPort", kADServerUnits).c_str());
    // Text outside 0 to 65535 becomes 0: "70000" and "-5" both give 0, as does text without
    // digits, while "636" stays 636.
    item->SetADPort(port < 0 || port > kMaxPort ? 0 : port);
    // Absent (a store from before the switch was kept) reads as off: StartTLS.
    item->SetUseSSL(QueryNumberOr(key, "UseSSL", 0) != 0);
    // Not written by the window: an administrator's setting, kept on save.
    const int32_t maxUsers = QueryNumberOr(key, "MaxUsers", 0);
    item->SetMaxUsers(maxUsers > 0 ? static_cast<uint32_t>(maxUsers) : 0);
    std::string credential;
    if (RevealValue(key, "Username", kADServerUnits * 2, publicKey, credential)) {
        (void)item->SetUsername(credential);
    }
    // Both credentials share this buffer, so the username is cleared before the password is read.
    credential.clear();
    if (RevealValue(key, "Password", kADServerUnits * 2, publicKey, credential)) {
        (void)item->SetPassword(credential);
    }
    return item;
}

}  // namespace

void LoadADServers(CConfiguration& configuration, const CCredentialPublicKey& publicKey) {
    const std::string kindPath = KindPath(kADServerKind);
    bool anyRead = false;
    CRegKey kindKey;
    if (kindKey.Open(kindPath) == winreg::ERROR_SUCCESS) {
        ForEachSubkey(kindKey.Get(), [&](const std::string& name) {
            CRegKey itemKey;
            if (itemKey.Open(kindPath + "\\" + name) != winreg::ERROR_SUCCESS) return;
            // Set as soon as a key opens, whatever its values hold, so a server with every value
            // absent still keeps the placeholder out.
            anyRead = true;
            std::unique_ptr<CADServerConfigItem> item = ReadADServer(itemKey.Get(), publicKey);
            item->SetId(name.c_str());
            itemKey.Close();
            // The map key is the parsed number while the id text stays as the key was named: "007"
            // goes under 7 with the text "007".
            CConfiguration::Insert(configuration.m_adServers, ParseConfigId(name.c_str()), std::move(item));
        });
    }
    if (anyRead) return;

    auto placeholder = std::make_unique<CADServerConfigItem>();
    placeholder->SetDescription("New Active Directory Server - Configure Me!");
    placeholder->SetId(CBasicString("%d", 0));
    CConfiguration::Insert(configuration.m_adServers, 0, std::move(placeholder));
}
