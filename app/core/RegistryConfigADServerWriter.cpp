// Saving the Active Directory servers: the "adserver" kind key brought into
// line with the server map, inside the transaction of the configuration save.

#include "core/RegistryConfigADServer.h"
#include "core/RegistryConfigReader.h"
#include "core/RegistryKeyWriter.h"

#include <string>
#include <vector>

using namespace winreg;
using configstore::CValueWriter;
using configstore::KeySyncItem;
using configstore::KeySyncOptions;

namespace {

// Shared by key loading, the opening of the kind key, the sync and the value writer, so all of
// them work under one unit name.
constexpr const char* kUnit = "RegistryConfigADServer.cpp";

}  // namespace

// Makes all six value calls whatever the earlier ones did, and asks for the combined result once
// at the end. MaxUsers, which the loader reads, is not among the values written.
bool SaveADServer(const CADServerConfigItem& server, HKEY itemKey, const std::string& keyPath,
                  const configstore::CWriterKeys& key) {
    CValueWriter v(kUnit, itemKey, keyPath);
    // Kept in a local because the view passed on the next line points into its buffer.
    const CBasicString description = server.GetDescription();
    v.Text("Description", std::string_view(description.CStr(), static_cast<size_t>(description.Length())));
    v.Text("ADServer", server.GetADServer());
    // Stored as decimal text, the form the loader parses back into a number.
    v.Text("ADPort", std::to_string(server.GetADPort()));
    v.Protected("Username", server.GetUsername(), key);
    v.Protected("Password", server.GetPassword(), key);
    v.Flag("UseSSL", server.GetUseSSL());
    return v.Ok();
}

bool SaveADServers(const ConfigItemMap<CADServerConfigItem>& servers, const CCredentialKeyTexts& texts) {
    configstore::CWriterKeys key;
    // Nothing to protect, nothing to load (and no pair to make).
    if (!servers.empty()) configstore::LoadWriterKeys(kUnit, texts, key);

    const std::string kindPath = configstore::JoinPath(kConfigRootKey, kADServerKind);
    HKEY kindKey = nullptr;
    if (!configstore::OpenOrCreateKindKey(kUnit, kindPath, &kindKey)) return false;

    std::vector<KeySyncItem> sync;
    sync.reserve(servers.size());
    for (const auto& [id, server] : servers) {
        CADServerConfigItem* item = server.get();
        // The callback holds a bare item pointer and a reference to the local key, so it may run
        // only while the map and this call are alive; the sync below finishes before both go. Only
        // a server whose key is new has its id text set, to the map id in decimal: id 12 gives
        // "12".
        sync.push_back({id, [id = id, item, &key](HKEY itemKey, const std::string& path, bool isNew) {
                            if (isNew) item->SetId(CBasicString("%d", id));
                            return SaveADServer(*item, itemKey, path, key);
                        }});
    }
    KeySyncOptions options{kUnit};
    options.openLineAfterCreate = false;
    const bool ok = configstore::SyncItemKeys(kindKey, kindPath, sync, options,
                                              [](HKEY parent, const char* name) { return RegDeleteTree(parent, name); });
    // The kind key is closed whether or not the sync succeeded, and the sync's result is what the
    // caller gets.
    RegCloseKey(kindKey);
    return ok;
}
