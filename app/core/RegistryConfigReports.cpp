// The report data items of the configuration store, the default reports and
// the renaming of items stored under the old "Application Usage & Risk" name.

#include "core/RegistryConfigReader.h"
#include "core/RegistryConfigValues.h"
#include "registry/Utf.h"
#include "support/StringHelpers.h"

#include <algorithm>
#include <cstring>

using namespace configstore;

namespace {

constexpr const char* kOldRiskReportName = "Application Usage & Risk";
constexpr const char* kRiskReportName = "Application Usage and Risk";
// The most a section shows (the largest 16-bit value).
constexpr int32_t kAllEntries = 0xFFFF;

// Categories whose stored items stand for a default report.
bool CanReplaceDefault(int32_t category) {
    // These are the categories ApplyDefaultSettings hands out, so the two must change together: a
    // default saved under a category not listed here would be added a second time on the next
    // load.
    return category == 1 || category == 6 || category == 9;
}

// A buffer of 524 bytes, then one of the size the store reports plus 4.
std::string QueryAdQueryFilter(winreg::HKEY key) {
    // An absent or unreadable value gives the empty text. A value of 600 bytes, say, does not fit
    // the first 524, so the store reports 600 and the second read uses 604 zeroed bytes; a value
    // that outgrows those in between also ends as the empty text.
    std::vector<winreg::BYTE> buffer(524, 0);
    winreg::DWORD size = static_cast<winreg::DWORD>(buffer.size());
    winreg::LONG code = winreg::RegQueryValueEx(key, "AdQueryFilter", nullptr, nullptr, buffer.data(), &size);
    if (code == winreg::ERROR_MORE_DATA) {
        buffer.assign(static_cast<std::size_t>(size) + 4, 0);
        size = static_cast<winreg::DWORD>(buffer.size());
        code = winreg::RegQueryValueEx(key, "AdQueryFilter", nullptr, nullptr, buffer.data(), &size);
    }
    if (code != winreg::ERROR_SUCCESS) return {};
    // The whole buffer is converted, not just the bytes read: zeros behind the text mark its end,
    // and the 4 extra bytes of the second buffer provide them even for a value stored without a
    // terminator.
    std::string text = winreg::detail::Utf16LeBytesToUtf8(buffer.data(), buffer.size());
    TrimWhitespace(text);
    return text;
}

// The numbers that keep the constructor default when absent.
struct PresentNumber {
    const char* name;
    int32_t (CReportConfigItem::*get)() const;
    void (CReportConfigItem::*set)(int32_t);
};
constexpr PresentNumber kPresentNumbers[] = {
    {"TopDataFilter", &CReportConfigItem::GetTopDataFilter, &CReportConfigItem::SetTopDataFilter},
    {"TimeUnit", &CReportConfigItem::GetTimeUnit, &CReportConfigItem::SetTimeUnit},
    {"TimeSpan", &CReportConfigItem::GetTimeSpan, &CReportConfigItem::SetTimeSpan},
    {"TimeOffset", &CReportConfigItem::GetTimeOffset, &CReportConfigItem::SetTimeOffset},
    {"AnonymizeIP", &CReportConfigItem::GetAnonymizeIP, &CReportConfigItem::SetAnonymizeIP},
    {"Flag", &CReportConfigItem::GetFlag, &CReportConfigItem::SetFlag},
};

void ReadPresentNumbers(winreg::HKEY key, CReportConfigItem& item) {
    for (const PresentNumber& number : kPresentNumbers) {
        // Starts from the item's own number because QueryNumber reads over it: a value shorter
        // than 4 bytes replaces only the low bytes.
        int32_t value = (item.*number.get)();
        if (QueryNumber(key, number.name, value)) (item.*number.set)(value);
    }
    for (const ReportCountField& field : kReportCountFields) {
        int32_t value = item.GetCount(field.count);
        if (QueryNumber(key, field.name, value)) item.SetCount(field.count, value);
    }
}

void ReadSectionFlagSet(winreg::HKEY key, CSectionFlagSet& set, const char* prefix) {
    for (const SectionName& section : kSectionNames) {
        // The full value name is the set's prefix followed by the section's name, built the same
        // way in WriteSectionFlagSet; if the two differed, saved numbers would not be found again.
        const std::string name = std::string(prefix) + section.name;
        QueryNumber(key, name.c_str(), set.*section.field);
    }
}

void ReadSecuritySectionFlags(winreg::HKEY key, CReportSectionFlags& flags) {
    for (const SectionSwitchName& on : kIpsSwitchNames) {
        int32_t value = 0;
        // Any nonzero number turns the switch on; an absent value keeps the switch the item
        // already had.
        if (QueryNumber(key, on.name, value)) flags.*on.field = value != 0;
    }
    for (const SectionCountName& count : kIpsCountNames) QueryNumber(key, count.name, flags.*count.field);
    for (const SectionSetName& set : kSectionSetNames) ReadSectionFlagSet(key, flags.*set.field, set.prefix);
}

void ReadVpnSectionFlags(winreg::HKEY key, CReportConfigItem& item) {
    for (const VpnSectionField& field : kVpnSectionFields) {
        int32_t value = item.GetVpnSection(field.section);
        if (QueryNumber(key, field.name, value)) item.SetVpnSection(field.section, value);
    }
}

void SetAllSections(CSectionFlagSet& set) {
    for (const SectionName& section : kSectionNames) set.*section.field = kAllEntries;
}

// The settings of the default report `name`.
void ApplyDefaultSettings(CReportConfigItem& item, const std::string& name) {
    // Lays down a common base, adjusts it by words in the name, then lets an exact name override
    // both, so the order of the steps matters. For a name such as "Blocked Websites", URL and
    // UrlCat become 25 and Flag 2, while type and category stay as set here.
    item.SetType(kReportTypeAppId);
    item.SetCategory(1);
    item.SetTimeUnit(1);
    item.SetTimeSpan(7);
    item.SetTimeOffset(7);
    // Only these counts are reset; others, such as Ips, Atd and Virus, keep what the constructor
    // gave them unless a branch below sets them.
    for (EReportCount count : {EReportCount::Application, EReportCount::Protocol, EReportCount::URL,
                               EReportCount::User, EReportCount::Target, EReportCount::UrlCat, EReportCount::Source,
                               EReportCount::GeoSource, EReportCount::GeoDest, EReportCount::Risk,
                               EReportCount::Category}) {
        item.SetCount(count, 0);
    }
    item.SetFlag(0);
    item.SetAnonymizeIP(1);

    if (name.find("Applications") != std::string::npos) item.SetCount(EReportCount::Application, 25);
    if (name.find("Websites") != std::string::npos) {
        item.SetCount(EReportCount::URL, 25);
        item.SetCount(EReportCount::UrlCat, 25);
    }
    if (name.find("Allowed") != std::string::npos) item.SetFlag(1);
    // Checked after "Allowed", so a name with both words ends with 2.
    if (name.find("Blocked") != std::string::npos) item.SetFlag(2);

    CReportSectionFlags& flags = item.SectionFlags();
    if (name == kRiskReportName) {
        item.SetType(kReportTypeApplicationRisk);
        item.SetCategory(6);
        for (EReportCount count : {EReportCount::Application, EReportCount::Protocol, EReportCount::URL,
                                   EReportCount::Target, EReportCount::Source, EReportCount::Risk,
                                   EReportCount::Category}) {
            item.SetCount(count, 50);
        }
        item.SetCount(EReportCount::UrlCat, 25);
        item.SetCount(EReportCount::GeoSource, 10);
        item.SetCount(EReportCount::GeoDest, 10);
        item.SetCount(EReportCount::User, 0);
    } else if (name == "IPS Report") {
        item.SetType(kReportTypeSecurity);
        item.SetCategory(9);
        item.SetCount(EReportCount::Ips, kAllEntries);
        item.SetCount(EReportCount::Atd, 0);
        item.SetCount(EReportCount::Virus, 0);
        for (const SectionSwitchName& on : kIpsSwitchNames) flags.*on.field = true;
        for (const SectionCountName& count : kIpsCountNames) flags.*count.field = kAllEntries;
    } else if (name == "Threat Report") {
        item.SetType(kReportTypeSecurity);
        item.SetCategory(9);
        item.SetCount(EReportCount::Ips, 0);
        item.SetCount(EReportCount::Atd, kAllEntries);
        item.SetCount(EReportCount::Virus, kAllEntries);
        SetAllSections(flags.m_virus);
        SetAllSections(flags.m_atd);
    } else if (name == "Botnet and Spyware Protection Report") {
        item.SetType(kReportTypeSecurity);
        item.SetCategory(9);
        item.SetCount(EReportCount::Ips, 0);
        item.SetCount(EReportCount::Atd, 0);
        item.SetCount(EReportCount::Virus, 0);
        item.SetCount(EReportCount::ReputationBotnet, kAllEntries);
        item.SetCount(EReportCount::ReputationSpyware, kAllEntries);
        SetAllSections(flags.m_botnet);
    }
}

}  // namespace

// Fills `item` from its open key and, as a side effect, strikes from m_defaultReports the default
// that the item stands for; AddDefaultReports later creates the names that are left. Values that
// cannot be read fall back to empty text, 0 or what the constructor set, so no failure is
// reported.
void CRegistryConfigReader::ReadReportItem(winreg::HKEY key, CReportConfigItem& item) {
    const std::string description = QueryText(key, "Description");
    item.SetDescription(description.c_str());
    item.SetType(QueryNumberOr(key, "Type", 0));
    // The category must be in place before the steps below, which choose by it both the defaults
    // to strike and the extra values to read.
    item.SetCategory(QueryNumberOr(key, "NodeType", 0));

    if (CanReplaceDefault(item.GetCategory())) {
        // Only the first 24 characters are compared, so a longer description that begins with the
        // old name is renamed as well. The new name is struck inside this block because the erase
        // after it looks for the description as stored, which is still the old one.
        if (description.compare(0, std::strlen(kOldRiskReportName), kOldRiskReportName) == 0) {
            std::erase(m_defaultReports, CBasicString(kRiskReportName));
            item.SetDescription(kRiskReportName);
        }
        std::erase(m_defaultReports, CBasicString(description.c_str()));
    }

    // Read whatever the category: a key keeps these from an earlier category.
    item.SetFilterString(QueryText(key, "FilterString"));
    item.SetFilterExcludeString(QueryText(key, "FilterExcludeString"));
    item.SetAdQueryFilter(QueryAdQueryFilter(key));
    const int32_t filterType = QueryNumberOr(key, "AdQueryFilterType", 0);
    // Only 1 and 2 are kept; a stored 3 or -1 becomes 0.
    item.SetAdQueryFilterType(filterType == 1 || filterType == 2 ? filterType : 0);
    item.SetMergeMultiFilter(QueryNumberOr(key, "MergeMultiFilter", 0) == 1);

    ReadPresentNumbers(key, item);

    switch (item.GetCategory()) {
    case 9:
        ReadSecuritySectionFlags(key, item.SectionFlags());
        break;
    case 8:
        ReadVpnSectionFlags(key, item);
        break;
    case 6:
        item.SetReportPrepBy(QueryText(key, "ReportPrepBy"));
        item.SetReportPrepFor(QueryText(key, "ReportPrepFor"));
        break;
    default:
        break;
    }
}

// Reads the subkeys of the reports key as items, then adds the missing defaults. The walk has to
// finish first, as a later item may still strike a default. If the reports key cannot be opened,
// no default is struck.
void CRegistryConfigReader::LoadReports(CConfiguration& configuration) {
    const std::string kindPath = KindPath(kReportsKind);
    bool anyRead = false;
    CRegKey kindKey;
    if (kindKey.Open(kindPath) == winreg::ERROR_SUCCESS) {
        ForEachSubkey(kindKey.Get(), [&](const std::string& name) {
            CRegKey itemKey;
            // An item key that cannot be opened is left out, and the default it may have stood for
            // is then added anew.
            if (itemKey.Open(kindPath + "\\" + name) != winreg::ERROR_SUCCESS) return;
            anyRead = true;
            auto item = std::make_unique<CReportConfigItem>();
            ReadReportItem(itemKey.Get(), *item);
            // The id text keeps the subkey name as it stands while the map key is its number:
            // subkey "007" gives the text "007" and the key 7.
            item->SetId(name.c_str());
            itemKey.Close();
            CConfiguration::Insert(configuration.m_reports, ParseConfigId(name.c_str()), std::move(item));
        });
    }
    kindKey.Close();
    AddDefaultReports(configuration, anyRead);
}

void CRegistryConfigReader::AddDefaultReports(CConfiguration& configuration, bool anyRead) {
    ConfigItemMap<CReportConfigItem>& reports = configuration.m_reports;
    // Kept across the loop because the numbers below it are already known to be taken. With stored
    // ids 0 and 2, two remaining defaults get 1 and 3.
    int32_t id = 0;
    for (const CBasicString& name : m_defaultReports) {
        while (reports.contains(id)) ++id;
        auto item = std::make_unique<CReportConfigItem>();
        item->SetDescription(name);
        ApplyDefaultSettings(*item, name.CStr());
        // No id text: the item gets its key at the next save.
        CConfiguration::Insert(reports, id, std::move(item));
    }
    if (anyRead) return;
    auto placeholder = std::make_unique<CReportConfigItem>();
    placeholder->SetDescription("New ReportData - Configure Me!");
    placeholder->SetId(CBasicString("%d", 0));
    CConfiguration::Insert(reports, 0, std::move(placeholder));
}
