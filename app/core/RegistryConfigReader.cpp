/*
 * Builds a whole configuration from the store by running one loop per item kind, with a small read
 * function for each kind that turns an open key into an item. The order of the kinds matters,
 * because groups and documents hold plain pointers to items loaded before them, found by id in the
 * maps that own those items. A reference whose target is not yet in its map is dropped just like
 * an unknown id. Kinds that yield nothing get a placeholder, and the document placeholder is wired
 * to the first item of several other kinds.
 */
#include "core/RegistryConfigReader.h"

#include "core/CredentialProtection.h"
#include "core/Logger.h"
#include "core/ProgramFolders.h"
#include "core/RegistryConfigADServer.h"
#include "core/RegistryConfigValues.h"

#include <utility>

using namespace configstore;

namespace {

// Runs the kind loop over `kind`: for every item key that opens, `read(key,
// name)` builds an item, which goes into `map` under the id of the key name
// with the name as its id text (an id already taken keeps its first item).
// True when at least one item key opened.
template <typename Item, typename ReadItem>
bool LoadKind(const char* kind, ConfigItemMap<Item>& map, ReadItem&& read) {
    // The function passed as read must return an item, since the result is used without a null
    // test.
    const std::string kindPath = KindPath(kind);
    CRegKey kindKey;
    if (kindKey.Open(kindPath) != winreg::ERROR_SUCCESS) return false;
    bool anyRead = false;
    ForEachSubkey(kindKey.Get(), [&](const std::string& name) {
        CRegKey itemKey;
        // This return leaves only the callback for the current name; the loop goes on with the
        // next key, and the failed one does not count as read.
        if (itemKey.Open(kindPath + "\\" + name) != winreg::ERROR_SUCCESS) return;
        anyRead = true;
        std::unique_ptr<Item> item = read(itemKey.Get(), kindPath + "\\" + name);
        item->SetId(name.c_str());
        itemKey.Close();
        CConfiguration::Insert(map, ParseConfigId(name.c_str()), std::move(item));
    });
    return anyRead;
}

// Gives the item the id text "0" to match its map key, so it can be looked up and referred to like
// a stored item.
template <typename Item>
void InsertPlaceholder(ConfigItemMap<Item>& map, std::unique_ptr<Item> item) {
    item->SetId(CBasicString("%d", 0));
    CConfiguration::Insert(map, 0, std::move(item));
}

// The item under `id`, or null.
template <typename Item>
Item* Find(const ConfigItemMap<Item>& map, int32_t id) {
    auto found = map.find(id);
    return found != map.end() ? found->second.get() : nullptr;
}

// The first item in map order, or null for an empty map. The map keeps ownership, so the pointer
// is good only as long as the item stays there.
template <typename Item>
Item* Lowest(const ConfigItemMap<Item>& map) {
    return map.empty() ? nullptr : map.begin()->second.get();
}

std::unique_ptr<CApplianceConfigItem> ReadAppliance(winreg::HKEY key, const CCredentialPublicKey& publicKey) {
    auto item = std::make_unique<CApplianceConfigItem>();
    item->SetType(QueryNumberOr(key, "Type", 0));
    // The time-outs start from the item's own defaults, and an absent value leaves them as they
    // are. The trip through a signed number loses nothing within 32 bits: 3000000000 is held as
    // -1294967296 and turns back into 3000000000.
    item->SetConnection(QueryNumberOr(key, "Connection", 0));
    // Stored as the low 32 bits of the time-outs.
    int32_t seconds = static_cast<int32_t>(item->GetShortTimeout());
    QueryNumber(key, "ShortTimeout", seconds);
    item->SetShortTimeout(static_cast<uint32_t>(seconds));
    seconds = static_cast<int32_t>(item->GetLongTimeout());
    QueryNumber(key, "LongTimeout", seconds);
    item->SetLongTimeout(static_cast<uint32_t>(seconds));
    item->SetAddress(QueryText(key, "Address").c_str());
    std::string credential;
    // An empty credential is not passed on, so the item keeps the state it was built with.
    if (RevealValue(key, "Username", kApplianceSecretBytes, publicKey, credential) && !credential.empty()) {
        (void)item->SetUsername(credential.c_str());
    }
    credential.clear();
    if (RevealValue(key, "Password", kApplianceSecretBytes, publicKey, credential) && !credential.empty()) {
        (void)item->SetPassword(credential.c_str());
    }
    item->SetDescription(QueryText(key, "Description").c_str());
    return item;
}

// Needs the appliances loaded first. If the list names 3 and 9 and only 3 was loaded, the group
// gets appliance 3 alone and no error is raised. The group only points at the appliance, which
// stays owned by the configuration.
std::unique_ptr<CConsolidationConfigItem> ReadConsolidation(winreg::HKEY key, const CConfiguration& configuration) {
    auto item = std::make_unique<CConsolidationConfigItem>();
    for (int32_t id : ParseIdList(QueryText(key, "appliances"))) {
        if (CApplianceConfigItem* appliance = Find(configuration.m_appliances, id)) item->AddAppliance(appliance);
    }
    item->SetDescription(QueryText(key, "Description").c_str());
    return item;
}

// Builds both paths from the program folder, so that folder has to be set before a configuration
// is read; with an empty folder the logo path would be "/velt_logo.png".
void SetDefaultImages(CCustomizationConfigItem& item) {
    const CBasicString folder = GetProgramFolder();
    item.SetDefaultLogoPath(CBasicString("%s/velt_logo.png", folder.CStr()));
    item.SetBandImagePath(CBasicString("%s/velt_blue.png", folder.CStr()));
}

std::unique_ptr<CCustomizationConfigItem> ReadCustomization(winreg::HKEY key) {
    auto item = std::make_unique<CCustomizationConfigItem>();
    // Stored layouts and the placeholder share these two paths; they are derived on each read and
    // not taken from the item's key.
    SetDefaultImages(*item);
    item->SetDescription(QueryText(key, "Description").c_str());
    item->SetReportTitle(QueryText(key, "ReportTitle").c_str());
    item->SetTitleImage(QueryText(key, "TitleImage").c_str());
    item->SetLogoImage(QueryText(key, "LogoImage").c_str());
    item->SetPageSize(QueryNumberOr(key, "PageSize", 0));
    item->SetFontName(QueryText(key, "FontName").c_str());
    item->SetFontSize(QueryNumberOr(key, "FontSize", 0));
    item->SetLanguage(QueryText(key, "Language"));
    return item;
}

std::unique_ptr<CDeliveryConfigItem> ReadDelivery(winreg::HKEY key, const CCredentialPublicKey& publicKey) {
    auto item = std::make_unique<CDeliveryConfigItem>();
    item->SetDescription(QueryText(key, "Description").c_str());
    item->SetType(QueryNumberOr(key, "Type", 0));
    item->SetDirectory(QueryText(key, "Directory").c_str());
    item->SetFilename(QueryText(key, "Filename").c_str());
    item->SetSender(QueryText(key, "Sender").c_str());
    item->SetReceivers(QueryText(key, "Receivers").c_str());
    item->SetEmailText(QueryText(key, "EmailText", kEmailUnits).c_str());
    item->SetEmailSubject(QueryText(key, "EmailSubject", kEmailUnits));
    item->SetSMTPServerAddress(QueryText(key, "SMTPServerAddress").c_str());
    item->SetSMTPServerPort(QueryNumberOr(key, "SMTPServerPort", 0));
    // Only the exact value 1 switches these two on; 2 reads as off, unlike the UseSSL value of a
    // directory server, where any non-zero number counts.
    item->SetSMTPUseTLS(QueryNumberOr(key, "SMTPUseTLS", 0) == 1);
    item->SetSMTPAnonymousAuth(QueryNumberOr(key, "SMTPAnonymousAuth", 0) == 1);
    std::string credential;
    // Here an empty revealed text is passed on to the item, unlike in the appliance reader.
    if (RevealValue(key, "SMTPUsername", kDeliverySecretBytes, publicKey, credential)) {
        (void)item->SetSMTPUsername(credential.c_str());
    }
    // The buffer is shared, so the username is cleared before the password is read.
    credential.clear();
    if (RevealValue(key, "SMTPPassword", kDeliverySecretBytes, publicKey, credential)) {
        (void)item->SetSMTPPassword(credential.c_str());
    }
    return item;
}

// One source node of a document, or null when its type or id names nothing.
std::unique_ptr<CDocumentSourceNode> ReadSourceNode(winreg::HKEY key, const std::string& name,
                                                    const CConfiguration& configuration) {
    // A node without a Type is taken as an appliance. The type chooses the map and the key name
    // gives the id, so "3" can mean appliance 3 or consolidation group 3.
    const int32_t type = QueryNumberOr(key, "Type", kConfigTypeAppliance);
    const int32_t id = ParseConfigId(name.c_str());
    auto node = std::make_unique<CDocumentSourceNode>();
    if (type == kConfigTypeAppliance) {
        CApplianceConfigItem* appliance = Find(configuration.m_appliances, id);
        if (appliance == nullptr) return nullptr;
        node->SetAppliance(appliance);
    } else if (type == kConfigTypeConsolidation) {
        CConsolidationConfigItem* group = Find(configuration.m_consolidations, id);
        if (group == nullptr) return nullptr;
        node->SetConsolidation(group);
    } else {
        return nullptr;
    }
    // Unknown report ids are left out one by one; the node itself stays even if no report is left.
    for (int32_t report : ParseIdList(QueryText(key, "reports"))) {
        if (CReportConfigItem* item = Find(configuration.m_reports, report)) node->AddReport(item);
    }
    return node;
}

// Needs layouts, directory servers, deliveries, appliances, groups and reports in place, since
// each reference is resolved at once. The path is passed along because the source nodes are
// subkeys that are opened by their full path.
std::unique_ptr<CDocumentConfigItem> ReadDocument(winreg::HKEY key, const std::string& path,
                                                  const CConfiguration& configuration) {
    auto item = std::make_unique<CDocumentConfigItem>();
    item->SetDescription(QueryText(key, "Description").c_str());
    const std::string layout = QueryText(key, "customization");
    // Empty text must be caught before parsing: it would parse to 0, and 0 is a real id, the one
    // placeholders use, so a document without a layout would be tied to item 0.
    if (!layout.empty()) {
        if (CCustomizationConfigItem* found = Find(configuration.m_layouts, ParseConfigId(layout.c_str()))) {
            item->SetCustomization(found);
        }
    }
    const std::string server = QueryText(key, "adserver");
    // The same guard as for the layout: no text means no directory server, not server 0.
    if (!server.empty()) {
        if (CADServerConfigItem* found = Find(configuration.m_adServers, ParseConfigId(server.c_str()))) {
            item->SetADServer(found);
        }
    }
    for (int32_t id : ParseIdList(QueryText(key, "delivery"))) {
        if (CDeliveryConfigItem* delivery = Find(configuration.m_deliveries, id)) item->AddDelivery(delivery);
    }
    ForEachSubkey(key, [&](const std::string& name) {
        CRegKey nodeKey;
        if (nodeKey.Open(path + "\\" + name) != winreg::ERROR_SUCCESS) return;
        // Only nodes that name a source make the list exist.
        if (auto node = ReadSourceNode(nodeKey.Get(), name, configuration)) item->AddSourceNode(std::move(node));
    });
    return item;
}

}  // namespace

CRegistryConfigReader::CRegistryConfigReader() {
    m_defaultReports.assign(std::begin(kDefaultReportNames), std::end(kDefaultReportNames));
}

// Delegates to the default constructor first, so a reader with its own keys starts with the same
// list of default reports.
CRegistryConfigReader::CRegistryConfigReader(CCredentialKeyTexts keys) : CRegistryConfigReader() {
    m_keys = std::move(keys);
}

CRegistryConfigReader::~CRegistryConfigReader() = default;

// Keys given to the constructor win; the installation's pair is asked for only when there are
// none, so a reader with its own keys does not touch it.
CBasicString CRegistryConfigReader::PublicKeyText() const {
    return m_keys ? m_keys->publicPem : GetCredentialPublicKeyText();
}

CBasicString CRegistryConfigReader::PrivateKeyText() const {
    return m_keys ? m_keys->privatePem : GetCredentialPrivateKeyText();
}

// Opens the root key anew on each call and keeps nothing, so it needs no reader object and no
// earlier Read. A root key that does not open gives false.
bool CRegistryConfigReader::GetEnableCustomTimespans() {
    CRegKey root;
    if (root.Open(kConfigRootKey) != winreg::ERROR_SUCCESS) return false;
    return QueryNumberOr(root.Get(), "EnableCustomTimespans", 0) != 0;
}

std::unique_ptr<CConfiguration> CRegistryConfigReader::Read() {
    std::string problem;
    // Checked before anything is built, so a store that cannot be used ends in the exception and
    // not in a configuration full of placeholders.
    if (winreg::CheckStore(false, &problem) != winreg::ERROR_SUCCESS) throw CConfigStoreError(problem);

    CCredentialPublicKey publicKey;
    // A key that cannot be loaded is logged but does not stop the read: the configuration still
    // comes back, with the stored credentials left unrevealed.
    if (CStatus status = publicKey.ReadPEM(PublicKeyText()); !status.IsOk()) {
        LOG("creating public key FAILED, Code: 0x%x (%d)\n", static_cast<unsigned>(status.Code()), status.Code());
    }

    auto configuration = std::make_unique<CConfiguration>();
    CConfiguration& config = *configuration;
    // One view of the store for the whole read; nothing is changed.
    winreg::CRegTransaction view(winreg::RegScope::Read);

    // Appliances come first because groups, and later document nodes, look them up by id.
    if (!LoadKind(kAppliancesKind, config.m_appliances, [&](winreg::HKEY key, const std::string&) {
            return ReadAppliance(key, publicKey);
        })) {
        auto placeholder = std::make_unique<CApplianceConfigItem>();
        placeholder->SetDescription("New Appliance - Configure Me!");
        InsertPlaceholder(config.m_appliances, std::move(placeholder));
    }

    // The result is ignored on purpose: having no groups is a normal state and gets no
    // placeholder.
    LoadKind(kConsolidationsKind, config.m_consolidations,
             [&](winreg::HKEY key, const std::string&) { return ReadConsolidation(key, config); });

    if (!LoadKind(kCustomizationsKind, config.m_layouts,
                  [](winreg::HKEY key, const std::string&) { return ReadCustomization(key); })) {
        auto placeholder = std::make_unique<CCustomizationConfigItem>();
        SetDefaultImages(*placeholder);
        placeholder->SetDescription("New Layout - Configure Me!");
        InsertPlaceholder(config.m_layouts, std::move(placeholder));
    }

    // Servers and reports have their own loaders, which insert their own placeholders; both must
    // run before the documents, which refer to them.
    LoadADServers(config, publicKey);
    LoadReports(config);

    if (!LoadKind(kDeliveryKind, config.m_deliveries,
                  [&](winreg::HKEY key, const std::string&) { return ReadDelivery(key, publicKey); })) {
        auto placeholder = std::make_unique<CDeliveryConfigItem>();
        placeholder->SetDescription("New Delivery - Configure Me!");
        // The suggested directory is the program's folder under the user's Documents. It is empty
        // when no home folder is found, and nothing is created on disk here.
        CBasicString documents;
        GetUserDocumentsFolder(documents);
        placeholder->SetDirectory(documents);
        placeholder->SetFilename("report");
        InsertPlaceholder(config.m_deliveries, std::move(placeholder));
    }

    // Last of the kinds, because a document can refer to items of every other kind.
    if (!LoadKind(kDocumentsKind, config.m_documents, [&](winreg::HKEY key, const std::string& path) {
            return ReadDocument(key, path, config);
        })) {
        auto placeholder = std::make_unique<CDocumentConfigItem>();
        placeholder->SetDescription("New Report - Configure Me!");
        // The earlier steps have left at least one layout, appliance, report and delivery, stored
        // or placeholder, so these lookups find an item. With stored appliances 4 and 7 the new
        // document points at 4, not at a placeholder. No directory server is set.
        placeholder->SetCustomization(Lowest(config.m_layouts));
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(Lowest(config.m_appliances));
        node->AddReport(Lowest(config.m_reports));
        placeholder->AddSourceNode(std::move(node));
        placeholder->AddDelivery(Lowest(config.m_deliveries));
        InsertPlaceholder(config.m_documents, std::move(placeholder));
    }

    (void)view.Commit();
    return configuration;
}
