// CRegistryConfigReader::Write: the whole configuration back into the store,
// kind by kind, in one registry transaction.

#include "core/RegistryConfigADServer.h"
#include "core/RegistryConfigReader.h"
#include "core/RegistryConfigValues.h"
#include "core/RegistryKeyWriter.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace winreg;
using configstore::CValueWriter;
using configstore::JoinPath;
using configstore::KeySyncItem;
using configstore::KeySyncOptions;

namespace {

// The writer is part of the reader's class and logs under its unit's name.
constexpr const char* kUnit = "RegistryConfigReader.cpp";

unsigned Hex(LONG code) {
    return static_cast<unsigned>(code);
}

std::string_view View(const CBasicString& text) {
    return {text.CStr(), static_cast<size_t>(text.Length())};
}

// The id texts of `items`, each followed by ";", without the ";" at the end.
template <typename Items>
std::string JoinIds(const Items& items) {
    // Uses the id texts, not the map numbers, so the referenced items must have been saved first:
    // a new item has no id text until SaveKind gives it one. Texts "3" and "5" give "3;5"; an item
    // with an empty text at the end leaves no trace, as its separator is trimmed too.
    std::string text;
    for (const auto* item : items) {
        text += View(item->GetId());
        text += ';';
    }
    while (!text.empty() && text.back() == ';') text.pop_back();
    return text;
}

// The working copy of a kind's map: the items stay shared with the configuration.
template <typename Item>
std::map<int32_t, Item*> Copy(const ConfigItemMap<Item>& map) {
    std::map<int32_t, Item*> copy;
    for (const auto& [id, item] : map) copy.emplace(id, item.get());
    return copy;
}

// A removed item goes with whatever another tool or an older version left
// below its key; a key kept for a subkey would bring the item back on the
// next read and fail every later save.
LONG DeleteItemKey(HKEY parent, const char* name) {
    return RegDeleteTree(parent, name);
}

// One kind key brought into line with `items`; an item under a new key gets
// the decimal form of its id as its id text.
template <typename Item, typename WriteValues>
bool SaveKind(const char* kind, const std::map<int32_t, Item*>& items, WriteValues writeValues) {
    // Opens or creates the kind key, wraps each item in a callback and leaves it to SyncItemKeys
    // to match callbacks with keys. The result is false when the key cannot be opened or the sync
    // fails; Write then gives up the whole transaction.
    const std::string kindPath = JoinPath(kConfigRootKey, kind);
    HKEY kindKey = nullptr;
    if (!configstore::OpenOrCreateKindKey(kUnit, kindPath, &kindKey)) return false;

    std::vector<KeySyncItem> sync;
    sync.reserve(items.size());
    for (const auto& [id, item] : items) {
        // `writeValues` is captured by reference, which holds because `sync` does not outlive this
        // function; id and item are copied, as the loop variables end with each pass.
        sync.push_back({id, [id = id, item = item, &writeValues](HKEY key, const std::string& path, bool isNew) {
                            // Set before later kinds are saved, since their JoinIds calls read
                            // this text. A new item with map id 4 gets "4"; an item whose key
                            // already exists keeps the text it has.
                            if (isNew) item->SetId(CBasicString("%d", id));
                            CValueWriter values(kUnit, key, path);
                            writeValues(values, *item);
                            return values.Ok();
                        }});
    }
    const bool ok = configstore::SyncItemKeys(kindKey, kindPath, sync, KeySyncOptions{kUnit}, DeleteItemKey);
    RegCloseKey(kindKey);
    return ok;
}

bool SaveAppliances(const std::map<int32_t, CApplianceConfigItem*>& appliances, const CCredentialKeyTexts& texts) {
    configstore::CWriterKeys key;
    // Without appliances nothing calls Protected, so the keys are not loaded. They live in this
    // function because the callback below holds only a reference to them.
    if (!appliances.empty()) configstore::LoadWriterKeys(kUnit, texts, key);
    return SaveKind(kAppliancesKind, appliances, [&key](CValueWriter& v, const CApplianceConfigItem& item) {
        v.Text("Description", View(item.GetDescription()));
        v.Text("Address", View(item.GetAddress()));
        v.Protected("Username", View(item.GetUsername()), key);
        v.Protected("Password", View(item.GetPassword()), key);
        v.Number("Connection", static_cast<uint32_t>(item.GetConnection()));
        v.Number("Type", static_cast<uint32_t>(item.GetType()));
        // Stored as 32 bits: only the low half of the seconds survives.
        v.Number("ShortTimeout", static_cast<uint32_t>(item.GetShortTimeout()));
        v.Number("LongTimeout", static_cast<uint32_t>(item.GetLongTimeout()));
    });
}

// Stores the members as a list of id texts, so it has to run after SaveAppliances, which gives new
// appliances theirs.
bool SaveConsolidations(const std::map<int32_t, CConsolidationConfigItem*>& groups) {
    return SaveKind(kConsolidationsKind, groups, [](CValueWriter& v, const CConsolidationConfigItem& item) {
        v.Text("Description", View(item.GetDescription()));
        v.Text("appliances", JoinIds(item.GetMembers()));
    });
}

bool SaveCustomizations(const std::map<int32_t, CCustomizationConfigItem*>& layouts) {
    return SaveKind(kCustomizationsKind, layouts, [](CValueWriter& v, const CCustomizationConfigItem& item) {
        v.Text("Description", View(item.GetDescription()));
        v.Text("ReportTitle", View(item.GetReportTitle()));
        v.Text("TitleImage", View(item.GetTitleImage()));
        v.Text("LogoImage", View(item.GetLogoImage()));
        v.Number("PageSize", static_cast<uint32_t>(item.GetPageSize()));
        v.Text("FontName", View(item.GetFontName()));
        v.Number("FontSize", static_cast<uint32_t>(item.GetFontSize()));
        v.Text("Language", item.GetLanguage());
    });
}

// The numbers every report data item stores, in their stored order.
struct ReportNumber {
    const char* name;
    int32_t (*get)(const CReportConfigItem&);
};

// One function per count, made from the template argument, so that a count fits the same plain
// function pointer as the lambdas in the table.
template <EReportCount kCount>
int32_t CountOf(const CReportConfigItem& item) {
    return item.GetCount(kCount);
}

// A name here must match the one the reader looks up, or the number falls back to its default on
// the next load. Type is not in the table because WriteReportItemValues writes it on its own.
constexpr ReportNumber kReportNumbers[] = {
    {"TopDataFilter", [](const CReportConfigItem& r) { return r.GetTopDataFilter(); }},
    {"NodeType", [](const CReportConfigItem& r) { return r.GetCategory(); }},
    {"TimeUnit", [](const CReportConfigItem& r) { return r.GetTimeUnit(); }},
    {"TimeSpan", [](const CReportConfigItem& r) { return r.GetTimeSpan(); }},
    {"TimeOffset", [](const CReportConfigItem& r) { return r.GetTimeOffset(); }},
    {"ApplicationCount", CountOf<EReportCount::Application>},
    {"ProtocolCount", CountOf<EReportCount::Protocol>},
    {"URLCount", CountOf<EReportCount::URL>},
    {"UserCount", CountOf<EReportCount::User>},
    {"TargetCount", CountOf<EReportCount::Target>},
    {"UrlCatCount", CountOf<EReportCount::UrlCat>},
    {"SourceCount", CountOf<EReportCount::Source>},
    {"GeoSourceCount", CountOf<EReportCount::GeoSource>},
    {"GeoDestCount", CountOf<EReportCount::GeoDest>},
    {"RiskCount", CountOf<EReportCount::Risk>},
    {"CategoryCount", CountOf<EReportCount::Category>},
    {"AppPropertiesCount", CountOf<EReportCount::AppProperties>},
    {"FileContentCount", CountOf<EReportCount::FileContent>},
    {"FileContentCategoriesCount", CountOf<EReportCount::FileContentCategories>},
    {"ReputationBotnetCount", CountOf<EReportCount::ReputationBotnet>},
    {"ReputationSpywareCount", CountOf<EReportCount::ReputationSpyware>},
    {"AnonymizeIP", [](const CReportConfigItem& r) { return r.GetAnonymizeIP(); }},
    {"Flag", [](const CReportConfigItem& r) { return r.GetFlag(); }},
    {"UserAgentCount", CountOf<EReportCount::UserAgent>},
    {"AtdCount", CountOf<EReportCount::Atd>},
    {"VirusCount", CountOf<EReportCount::Virus>},
    {"IpsCount", CountOf<EReportCount::Ips>},
};
// Catches an entry lost or added by accident; a deliberate change has to update the number as
// well.
static_assert(std::size(kReportNumbers) == 27);

// The intrusion switches in their stored order (not the field order).
constexpr SectionSwitchName kIpsSwitchWriteOrder[] = {
    {"SecurityIpsDetailsBySeverity", &CReportSectionFlags::m_bIpsDetailsBySeverity},
    {"SecurityIpsCategories", &CReportSectionFlags::m_bIpsCategories},
    {"SecurityIpsSeverities", &CReportSectionFlags::m_bIpsSeverities},
};

bool WriteSectionFlagSet(CValueWriter& v, const CSectionFlagSet& set, const char* prefix) {
    for (const SectionName& section : kSectionNames) {
        const std::string name = std::string(prefix) + section.name;
        v.Number(name.c_str(), static_cast<uint32_t>(set.*section.field));
    }
    return true;
}

bool WriteSecuritySectionFlags(CValueWriter& v, const CReportSectionFlags& flags) {
    for (const SectionSwitchName& flag : kIpsSwitchWriteOrder) v.Flag(flag.name, flags.*flag.field);
    for (const SectionCountName& count : kIpsCountNames) {
        v.Number(count.name, static_cast<uint32_t>(flags.*count.field));
    }
    for (const SectionSetName& set : kSectionSetNames) WriteSectionFlagSet(v, flags.*set.field, set.prefix);
    return true;
}

bool WriteVpnSectionFlags(CValueWriter& v, const CReportConfigItem& item) {
    for (const VpnSectionField& field : kVpnSectionFields) {
        v.Number(field.name, static_cast<uint32_t>(item.GetVpnSection(field.section)));
    }
    return true;
}

// Which texts are stored depends on the category, while the numbers in kReportNumbers go out for
// each item. Texts that belong to other categories are neither written nor removed here, so
// changing an item's category does not clear them from its key.
void WriteReportItemValues(CValueWriter& v, const CReportConfigItem& item) {
    v.Text("Description", View(item.GetDescription()));
    v.Number("Type", static_cast<uint32_t>(item.GetType()));
    const int32_t category = item.GetCategory();
    switch (category) {
        case 2:
            v.Text("FilterString", item.GetFilterString());
            v.Text("FilterExcludeString", item.GetFilterExcludeString());
            v.Text("AdQueryFilter", item.GetAdQueryFilter());
            v.Number("AdQueryFilterType", static_cast<uint32_t>(item.GetAdQueryFilterType()));
            v.Flag("MergeMultiFilter", item.GetMergeMultiFilter());
            break;
        case 3:
        case 4:
        case 5:
        case 7:
        case 10:
            v.Text("FilterString", item.GetFilterString());
            v.Flag("MergeMultiFilter", item.GetMergeMultiFilter());
            break;
        case 6:
            v.Text("ReportPrepBy", item.GetReportPrepBy());
            v.Text("ReportPrepFor", item.GetReportPrepFor());
            break;
        default:
            break;
    }
    // The casts keep the bit pattern, so a negative number survives: -1 is stored as 0xFFFFFFFF,
    // and QueryNumber turns that back into -1.
    for (const ReportNumber& number : kReportNumbers) v.Number(number.name, static_cast<uint32_t>(number.get(item)));
    // Mirrors the switch at the end of ReadReportItem: the section values are written and read
    // only for these two categories, so both places have to agree on 9 and 8.
    if (category == 9) WriteSecuritySectionFlags(v, item.SectionFlags());
    if (category == 8) WriteVpnSectionFlags(v, item);
}

bool SaveReports(const std::map<int32_t, CReportConfigItem*>& reports) {
    return SaveKind(kReportsKind, reports, WriteReportItemValues);
}

bool SaveDeliveries(const std::map<int32_t, CDeliveryConfigItem*>& deliveries, const CCredentialKeyTexts& texts) {
    configstore::CWriterKeys key;
    if (!deliveries.empty()) configstore::LoadWriterKeys(kUnit, texts, key);
    return SaveKind(kDeliveryKind, deliveries, [&key](CValueWriter& v, const CDeliveryConfigItem& item) {
        v.Text("Description", View(item.GetDescription()));
        v.Text("Directory", View(item.GetDirectory()));
        v.Text("Filename", View(item.GetFilename()));
        v.Text("Sender", View(item.GetSender()));
        v.Text("Receivers", View(item.GetReceivers()));
        v.Text("EmailText", View(item.GetEmailText()));
        v.Text("EmailSubject", item.GetEmailSubject());
        v.Text("SMTPServerAddress", View(item.GetSMTPServerAddress()));
        v.Number("SMTPServerPort", static_cast<uint32_t>(item.GetSMTPServerPort()));
        v.Flag("SMTPUseTLS", item.GetSMTPUseTLS());
        v.Flag("SMTPAnonymousAuth", item.GetSMTPAnonymousAuth());
        v.Protected("SMTPUsername", View(item.GetSMTPUsername()), key);
        v.Protected("SMTPPassword", View(item.GetSMTPPassword()), key);
        v.Number("Type", static_cast<uint32_t>(item.GetType()));
    });
}

// The source's appliance, else its consolidation group; null for neither.
const CConfigItem* SourceOf(const CDocumentSourceNode& node) {
    // The appliance wins when a node has both, and a null result marks a node without a source.
    if (node.GetAppliance() != nullptr) return node.GetAppliance();
    return node.GetConsolidation();
}

// The node keys below an open document key: one per source id.
bool SaveSourceNodes(HKEY documentKey, const std::string& documentPath, const CDocumentConfigItem::SourceList& nodes) {
    // Keyed by the number parsed from the source's id text, so appliances and groups must have
    // been saved before: a new one would still have an empty text, which parses to 0.
    std::map<int32_t, const CDocumentSourceNode*> byId;
    for (const auto& node : nodes) {
        const CConfigItem* source = SourceOf(*node);
        // Nodes without a source have no id to be stored under; passing them over also lets the
        // code below use SourceOf without a null check.
        if (source == nullptr) continue;
        // emplace does not replace, so the first node with an id is kept. If an appliance with id
        // 4 comes before a group with id 4, the appliance's node is stored and the group's is only
        // logged; the result of the save is not affected.
        const auto [kept, inserted] = byId.emplace(ParseConfigId(source->GetId().CStr()), node.get());
        if (!inserted) {
            // An appliance and a group may share an id; the node key holds one of them.
            const CConfigItem* holder = SourceOf(*kept->second);
            CONFIG_LOG(kUnit, "[WARNING] %s: source '%s' (type %d) not stored, node key '%d' holds '%s' (type %d)\n",
                       documentPath.c_str(), source->GetDescription().CStr(), source->GetTypeCode(), kept->first,
                       holder->GetDescription().CStr(), holder->GetTypeCode());
        }
    }

    std::vector<KeySyncItem> sync;
    sync.reserve(byId.size());
    for (const auto& [id, node] : byId) {
        // The last argument is unused because a node has no id text of its own; its key is named
        // after its source.
        sync.push_back({id, [node = node](HKEY key, const std::string& path, bool) {
                            CValueWriter v(kUnit, key, path);
                            v.Number("Type", static_cast<uint32_t>(SourceOf(*node)->GetTypeCode()));
                            // A null list writes nothing, whereas an empty list is written as an
                            // empty text.
                            if (const auto* reports = node->GetReports()) v.Text("reports", JoinIds(*reports));
                            return v.Ok();
                        }});
    }
    return configstore::SyncItemKeys(documentKey, documentPath, sync, KeySyncOptions{kUnit}, DeleteItemKey);
}

bool WriteDocumentValues(HKEY key, const std::string& path, const CDocumentConfigItem& document) {
    CValueWriter v(kUnit, key, path);
    v.Text("Description", View(document.GetDescription()));
    // Without a layout or server the value goes, so that a removal lasts.
    if (const CCustomizationConfigItem* layout = document.GetCustomization()) {
        v.Text("customization", View(layout->GetId()));
    } else {
        v.Remove("customization");
    }
    if (const CADServerConfigItem* server = document.GetADServer()) {
        v.Text("adserver", View(server->GetId()));
    } else {
        v.Remove("adserver");
    }
    // With a null list this value is not touched, so one already stored stays as it is.
    if (const auto* deliveries = document.GetDeliveries()) v.Text("delivery", JoinIds(*deliveries));
    bool ok = v.Ok();
    // SaveSourceNodes stands first so that it runs even when a value above failed. It needs `key`
    // still open, as the node keys lie below it.
    if (const auto* nodes = document.GetSourceNodes()) ok = SaveSourceNodes(key, path, *nodes) && ok;
    return ok;
}

// Every item whose id text a Write may set, with the text it had before.
std::vector<std::pair<CConfigItem*, CBasicString>> SaveIdTexts(const CConfiguration& configuration) {
    // Taken before the first save, because SaveKind changes id texts in the items themselves
    // although the configuration is const. Documents are left out, as their callback sets no id
    // text.
    std::vector<std::pair<CConfigItem*, CBasicString>> texts;
    auto add = [&texts](const auto& map) {
        for (const auto& entry : map) texts.emplace_back(entry.second.get(), entry.second->GetId());
    };
    add(configuration.m_appliances);
    add(configuration.m_consolidations);
    add(configuration.m_layouts);
    add(configuration.m_reports);
    add(configuration.m_deliveries);
    add(configuration.m_adServers);
    return texts;
}

}  // namespace

// Differs from SaveKind in that a new document gets no id text and a stale one is removed by
// DeleteRegistryTree. It reads the id texts of the other kinds, so it must be the last save in
// Write.
bool CRegistryConfigReader::SaveDocuments(const std::map<int32_t, CDocumentConfigItem*>& documents) {
    const std::string kindPath = JoinPath(kConfigRootKey, kDocumentsKind);
    HKEY kindKey = nullptr;
    if (!configstore::OpenOrCreateKindKey(kUnit, kindPath, &kindKey)) return false;

    std::vector<KeySyncItem> sync;
    sync.reserve(documents.size());
    for (const auto& [id, document] : documents) {
        sync.push_back({id, [document = document](HKEY key, const std::string& path, bool) {
                            return WriteDocumentValues(key, path, *document);
                        }});
    }
    KeySyncOptions options{kUnit};
    options.capitalCreateLine = true;
    // A stale document goes with its node keys.
    const bool ok = configstore::SyncItemKeys(kindKey, kindPath, sync, options, [this](HKEY parent, const char* name) {
        return DeleteRegistryTree(parent, name);
    });
    RegCloseKey(kindKey);
    return ok;
}

// Deletes the key at `path` with its subkeys, depth first, because RegDeleteKey refuses a key that
// still has subkeys. Each level tries the plain delete, empties the key through recursion if that
// fails, and tries again. The return code is that of the open or the last delete, so a caller
// learns of a failure but not which subkey caused it.
LONG CRegistryConfigReader::DeleteRegistryTree(HKEY root, const char* path) {
    if (RegDeleteKey(root, path) == ERROR_SUCCESS) return ERROR_SUCCESS;

    HKEY key = nullptr;
    const LONG opened = RegOpenKeyEx(root, path, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        if (opened == ERROR_FILE_NOT_FOUND) {
            CONFIG_LOG(kUnit, "Key '%s'not found\n", path);
        } else {
            CONFIG_LOG(kUnit, "Error opening key '%s'\n", path);
        }
        return opened;
    }

    std::string child = path;
    // Paths stay relative to `root`. For path "12" the buffer becomes "12\" and the prefix 3; each
    // subkey name is appended after cutting back to that length, giving "12\5" for subkey "5".
    if (child.empty() || child.back() != '\\') child += '\\';
    const size_t prefix = child.size();
    char name[configstore::kKeyNameBytes];
    // Each successful call removes subkey 0, so index 0 names the next one.
    for (;;) {
        DWORD size = sizeof name;
        if (RegEnumKeyEx(key, 0, name, &size) != ERROR_SUCCESS) break;
        child.resize(prefix);
        child.append(name, size);
        // Going on after a failed delete would meet the same subkey at index 0 again and never
        // end.
        if (DeleteRegistryTree(root, child.c_str()) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    return RegDeleteKey(root, path);
}

// Saves the kinds in turn inside one transaction and commits only if all succeeded. Id texts set
// on the items in memory are not covered by the transaction, so they are copied up front and put
// back on failure; the two early returns need no such step because no kind has been saved by then.
bool CRegistryConfigReader::Write(const CConfiguration& configuration) {
    std::vector<std::pair<CConfigItem*, CBasicString>> idTexts = SaveIdTexts(configuration);
    bool ok = false;
    std::string problem;
    if (const LONG code = CheckStore(true, &problem); code != ERROR_SUCCESS) {
        CONFIG_LOG(kUnit, "[WARNING] configuration not saved: %s\n", problem.c_str());
        return false;
    }
    {
        // Readers see the old configuration or the new one, never a mixture;
        // a failure anywhere leaves the store as it was.
        CRegTransaction transaction(RegScope::Write);
        if (const LONG code = transaction.BeginResult(); code != ERROR_SUCCESS) {
            CONFIG_LOG(kUnit, "CRegTransaction FAILED, Error 0x%x (%d)\n", Hex(code), code);
            return false;
        }

        // The key pair is needed (and made, on first use) only where a
        // credential is protected.
        CCredentialKeyTexts keys;
        if (!configuration.m_appliances.empty() || !configuration.m_deliveries.empty() ||
            !configuration.m_adServers.empty()) {
            keys.privatePem = PrivateKeyText();
            keys.publicPem = PublicKeyText();
        }
        // The order follows the references: groups name appliances, and documents name layouts, AD
        // servers, deliveries, reports and sources, so a kind must have its id texts before
        // another one names it.
        ok = SaveAppliances(Copy(configuration.m_appliances), keys);
        // The save comes before `&& ok`, so the remaining kinds are still tried after a failure,
        // although nothing is committed then.
        ok = SaveConsolidations(Copy(configuration.m_consolidations)) && ok;
        ok = SaveCustomizations(Copy(configuration.m_layouts)) && ok;
        ok = SaveReports(Copy(configuration.m_reports)) && ok;
        ok = SaveDeliveries(Copy(configuration.m_deliveries), keys) && ok;
        ok = SaveADServers(configuration.m_adServers, keys) && ok;
        ok = SaveDocuments(Copy(configuration.m_documents)) && ok;

        if (ok) {
            if (const LONG code = transaction.Commit(); code != ERROR_SUCCESS) {
                CONFIG_LOG(kUnit, "CRegTransaction::Commit FAILED, Error 0x%x (%d)\n", Hex(code), code);
                ok = false;
            }
        }
        // Without Commit the transaction rolls back here.
    }
    // Runs after the transaction has gone out of scope, so the store is already back to its old
    // state. A new report that got "4" during the attempt returns to its empty text, so that no id
    // text names a key that does not exist.
    if (!ok) {
        // The keys they name were not kept.
        for (auto& [item, text] : idTexts) item->SetId(std::move(text));
        CONFIG_LOG(kUnit, "[WARNING] configuration not saved, the store is unchanged\n");
    }
    return ok;
}
