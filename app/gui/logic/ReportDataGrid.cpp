/*
 * Describes the report data grid as tables: groups and rows with labels, option lists, item
 * fields, accessors and a visibility string by category. BuildRows assembles the rows once, on the
 * first GridRows call, and a row's position in that vector is the index that RowIndex and
 * RowIndexById return. No item is held here; count and switch rows carry getters and setters that
 * work on the item passed to them. GroupVisible and RowVisible read the category's letter from the
 * strings, and the page shows a row only when both agree. TimeSpanText separately turns a unit,
 * span and offset into the period's wording.
 */
#include "gui/logic/ReportDataGrid.h"

#include <array>
#include <cstdio>
#include <deque>

namespace gui {

namespace {

// Accessors: a getter returns the field unchanged, a setter stores the value unchanged.
template <EReportCount C>
uint32_t GetCount(const CReportConfigItem& item) {
    // The item keeps signed numbers while the rows work with unsigned ones. A stored -1 reads as
    // 4294967295, and SetCount turns that back into -1.
    return static_cast<uint32_t>(item.GetCount(C));
}
// The enumerator is a template argument, so each count gets a function of its own whose address
// can stand in the table without extra data.
template <EReportCount C>
void SetCount(CReportConfigItem& item, uint32_t value) {
    item.SetCount(C, static_cast<int32_t>(value));
}
template <EVpnSection S>
uint32_t GetVpn(const CReportConfigItem& item) {
    return static_cast<uint32_t>(item.GetVpnSection(S));
}
template <EVpnSection S>
void SetVpn(CReportConfigItem& item, uint32_t value) {
    item.SetVpnSection(S, static_cast<int32_t>(value));
}
// The member pointer F selects the switch at compile time; `.*F` applies it to the flags of the
// item passed in.
template <bool CReportSectionFlags::*F>
bool GetSwitch(const CReportConfigItem& item) {
    return item.SectionFlags().*F;
}
// SectionFlags() of a non-const item gives access to the item's own flags, so the assignment
// changes the item directly.
template <bool CReportSectionFlags::*F>
void SetSwitch(CReportConfigItem& item, bool value) {
    item.SectionFlags().*F = value;
}
// For numbers that are direct members of CReportSectionFlags, as the intrusion prevention ones
// are. Numbers inside a nested CSectionFlagSet need GetSet.
template <int32_t CReportSectionFlags::*F>
uint32_t GetIps(const CReportConfigItem& item) {
    return static_cast<uint32_t>(item.SectionFlags().*F);
}
template <int32_t CReportSectionFlags::*F>
void SetIps(CReportConfigItem& item, uint32_t value) {
    item.SectionFlags().*F = static_cast<int32_t>(value);
}
// Two member pointers are applied in turn: Set picks the alert family, such as m_virus, and F the
// number within it. This lets one template serve the same nine fields in three families.
template <CSectionFlagSet CReportSectionFlags::*Set, int32_t CSectionFlagSet::*F>
uint32_t GetSet(const CReportConfigItem& item) {
    return static_cast<uint32_t>((item.SectionFlags().*Set).*F);
}
// Has to be given the same Set and F as the getter in its row, or an edit would land in a
// different field from the one shown.
template <CSectionFlagSet CReportSectionFlags::*Set, int32_t CSectionFlagSet::*F>
void SetSet(CReportConfigItem& item, uint32_t value) {
    (item.SectionFlags().*Set).*F = static_cast<int32_t>(value);
}

// Visibility by category 0 to 10.
constexpr const char* kAll = "YYYYYYYYYYY";
// Y for categories 2, 3, 4, 5, 7 and 10, which are the columns of the six single-category strings
// that follow. A filter row for a further category needs its letter here too, since the group
// would otherwise hide it.
constexpr const char* kFilters = "--YYYY-Y--Y";
constexpr const char* kUserActivity = "--Y--------";
constexpr const char* kAddress = "-------Y---";
constexpr const char* kUrlCategory = "---Y-------";
constexpr const char* kAppCategory = "----Y------";
constexpr const char* kAppProperty = "----------Y";
constexpr const char* kApplication = "-----Y-----";
// Y for 0 to 5, 7 and 10. Categories 6, 8 and 9 are left out here, but the Content group itself
// uses kAll because they have content rows of their own.
constexpr const char* kContent = "YYYYYY-Y--Y";
// This and the next three strings are kContent with columns taken out: 4 and 10 here, 2 in kUsers,
// 3 in kUrlCategories and 7 in kSources.
constexpr const char* kByCategories = "YYYY-Y-Y---";
constexpr const char* kUsers = "YY-YYY-Y--Y";
constexpr const char* kUrlCategories = "YYY-YY-Y--Y";
constexpr const char* kSources = "YYYYYY----Y";
// kContent plus category 9, so a security report also offers the alert counts in its Content
// group.
constexpr const char* kAlerts = "YYYYYY-Y-YY";
constexpr const char* kRisk = "------Y----";
constexpr const char* kVpn = "--------Y--";
constexpr const char* kSecurity = "---------Y-";
constexpr const char* kAdvanced = "YYYYYY-Y-YY";

// The order has to follow the EGridGroup values, because GroupDef uses the enumerator as an index.
// A group inserted in only one of the two places would give later groups the wrong title and
// visibility.
const std::vector<GridGroupDef> kGroups{
    {EGridGroup::TimeSpan, "Time Span", kAll},
    {EGridGroup::Filters, "Filters", kFilters},
    {EGridGroup::Content, "Content", kAll},
    {EGridGroup::SecurityIps, "Intrusion Prevention System alerts detailed configuration", kSecurity},
    {EGridGroup::SecurityMalware, "Malware alerts detailed configuration", kSecurity},
    {EGridGroup::SecurityAtd, "Advanced Thread Detection alerts detailed configuration", kSecurity},
    {EGridGroup::SecurityBotnet, "Botnet and Spyware alerts detailed configuration", kSecurity},
    {EGridGroup::Advanced, "Advanced", kAdvanced},
};

GridRowDef Custom(EGridGroup group, const char* label, int rowId, bool typed, EOptions options, const char* initial,
                  const char* description, const char* field, const char* visible) {
    // The values are matched to the members of GridRowDef by position, so a member added in the
    // middle of the struct shifts them here and in the other braced rows.
    return {group, label, ERowClass::Custom, rowId, typed, options, initial, description, field, visible};
}

// The pickers share the field "FilterString" and have row id 0, so code reaches them through
// RowIndex with their label.
GridRowDef Picker(const char* label, EOptions options, const char* description, const char* visible) {
    return {EGridGroup::Filters, label, ERowClass::NamePick, 0, false, options, "", description, "FilterString", visible};
}

// Makes a row that reads and writes its number through the two accessors. It has no row id and
// therefore cannot be found with RowIndexById; LoadConfigItem recognises it by its class and binds
// it in the loop over the table.
GridRowDef Count(EGridGroup group, const char* label, const char* description, const char* field, const char* visible,
                 UintGetter get, UintSetter set) {
    GridRowDef row{group, label, ERowClass::UintFunctor, 0, true, EOptions::Counts, "None", description, field, visible};
    row.getUint = get;
    row.setUint = set;
    return row;
}

// The yes/no counterpart of Count. Group and visibility are fixed, so it fits only the intrusion
// prevention rows of category 9.
GridRowDef Switch(const char* label, const char* description, const char* field, BoolGetter get, BoolSetter set) {
    GridRowDef row{EGridGroup::SecurityIps, label, ERowClass::BoolFunctor, 0, true, EOptions::YesNo, "No",
                   description, field, kSecurity};
    row.getBool = get;
    row.setBool = set;
    return row;
}

// Makes a count row without accessors; LoadConfigItem has to fill it by its row id. With "URL" for
// `what`, the description reads "How many URL entries the Report shall contain".
GridRowDef Entries(const char* label, int rowId, const char* what, const char* field, const char* visible) {
    // The table keeps bare pointers to the text. Adding to the end of a deque leaves its strings
    // in place, whereas a growing vector could move them and leave earlier c_str() pointers
    // dangling.
    static std::deque<std::string> descriptions;  // kept for the life of the program; never moved
    descriptions.push_back(std::string("How many ") + what + " entries the Report shall contain");
    return Custom(EGridGroup::Content, label, rowId, false, EOptions::Counts, "None", descriptions.back().c_str(),
                  field, visible);
}

// The nine rows of one alert family, in the grid's order.
template <CSectionFlagSet CReportSectionFlags::*Set>
void AddFamily(std::vector<GridRowDef>& rows, EGridGroup group, const char* labelPrefix, const char* sectionPrefix,
               const char* fieldPrefix) {
    // Label, section and field are separate because their spelling differs: "Geo-Destinations" in
    // the grid goes with "GeoDestinations" in the field name.
    struct Part {
        const char* label;
        const char* section;
        const char* field;
        UintGetter get;
        UintSetter set;
    };
    const Part parts[] = {
        {"Users", "Users", "Users", &GetSet<Set, &CSectionFlagSet::m_nUsers>, &SetSet<Set, &CSectionFlagSet::m_nUsers>},
        {"Destinations", "Destinations", "Destinations", &GetSet<Set, &CSectionFlagSet::m_nDestinations>,
         &SetSet<Set, &CSectionFlagSet::m_nDestinations>},
        {"Geo-Destinations", "Geo-Destinations", "GeoDestinations", &GetSet<Set, &CSectionFlagSet::m_nGeoDestinations>,
         &SetSet<Set, &CSectionFlagSet::m_nGeoDestinations>},
        {"Sources", "Sources", "Sources", &GetSet<Set, &CSectionFlagSet::m_nSources>,
         &SetSet<Set, &CSectionFlagSet::m_nSources>},
        {"Geo Sources", "Geo Sources", "GeoSources", &GetSet<Set, &CSectionFlagSet::m_nGeoSources>,
         &SetSet<Set, &CSectionFlagSet::m_nGeoSources>},
        {"URLs", "URLs", "URLs", &GetSet<Set, &CSectionFlagSet::m_nURLs>, &SetSet<Set, &CSectionFlagSet::m_nURLs>},
        {"Protocols", "Protocols", "Protocols", &GetSet<Set, &CSectionFlagSet::m_nProtocols>,
         &SetSet<Set, &CSectionFlagSet::m_nProtocols>},
        {"Applications", "Applications", "Applications", &GetSet<Set, &CSectionFlagSet::m_nApplications>,
         &SetSet<Set, &CSectionFlagSet::m_nApplications>},
        {"User Agents", "User Agents", "UserAgents", &GetSet<Set, &CSectionFlagSet::m_nUserAgents>,
         &SetSet<Set, &CSectionFlagSet::m_nUserAgents>},
    };
    // Each family instantiates its own copy of this template and so has its own deque, which
    // receives three strings for each of the nine parts.
    static std::deque<std::string> texts;  // labels, descriptions and fields, kept for the program's life
    for (const Part& part : parts) {
        // For the malware family and the part "Users" this gives the label "Malware Users", the
        // section 'Malware Users' in the description and the field "SecurityVirusUsers". The
        // pointers taken along the way stay valid while further strings are added.
        texts.push_back(std::string(labelPrefix) + part.label);
        const char* label = texts.back().c_str();
        texts.push_back(std::string("Specify if '") + sectionPrefix + part.section +
                        "' section should be included in report");
        const char* description = texts.back().c_str();
        texts.push_back(std::string(fieldPrefix) + part.field);
        rows.push_back(Count(group, label, description, texts.back().c_str(), kSecurity, part.get, part.set));
    }
}

// The order of the push_backs is the order of the grid and fixes the row indexes. Row ids other
// than 0 have to be unique, since a lookup stops at the first match, and have to agree with the
// kRowId constants the page uses.
std::vector<GridRowDef> BuildRows() {
    std::vector<GridRowDef> rows;
    // The code below adds 74 rows, 27 of them through AddFamily, so the vector does not have to
    // grow.
    rows.reserve(80);
    using G = EGridGroup;
    // One row stands for three fields of the item, which the page joins into one text with
    // TimeSpanText.
    rows.push_back(Custom(G::TimeSpan, "covering", 2, false, EOptions::TimeSpan, "",
                          "The Time Span being covered by this report", "TimeUnit;TimeSpan;TimeOffset", kAll));
    // Filters.
    rows.push_back(Custom(G::Filters, "Usernames", 1, true, EOptions::None, "",
                          "Enter the usernames to create a report for (use semicolon ';' as separator)", "FilterString",
                          kUserActivity));
    // Shown together with "Usernames" for category 2, but it works on fields of its own and not on
    // "FilterString". The page finds it by this label.
    rows.push_back({G::Filters, "Active Directory Users", ERowClass::ADQuery, 0, false, EOptions::None, "",
                    "Use the dialog to choose which Active Directory users the report should include",
                    "AdQueryFilter;AdQueryFilterType", kUserActivity});
    rows.push_back(Custom(G::Filters, "Exclude Usernames", 27, true, EOptions::None, "",
                          "Enter the usernames that shoulde be excluded from the report (use semicolon ';' as separator)",
                          "FilterExcludeString", kUserActivity));
    // Takes its choices from the count list but has a class of its own, so the loop that binds the
    // functor rows passes it by.
    rows.push_back({G::Filters, "Top User", ERowClass::TopDataFilter, 28, true, EOptions::Counts, "",
                    "Number of top data entries that are used for filtering", "TopDataFilter", kUserActivity});
    rows.push_back(Custom(G::Filters, "IP address(es) or subnet(s) (IPv4)", 20, true, EOptions::None, "",
                          "Enter the IP addresses (a.b.c.d) and/or subnets (a.b.c.d/x) to create a report for (use "
                          "semicolon ';' as separator)",
                          "FilterString", kAddress));
    // Six rows edit "FilterString": "Usernames", the address row and the four pickers. Their
    // visibility strings have no column in common, so only one of them appears for a given
    // category. A new row on this field has to keep that rule.
    rows.push_back(Picker("URL Category", EOptions::UrlCategories, "Select the URL category to create a report for",
                          kUrlCategory));
    rows.push_back(Picker("Application Category", EOptions::AppCategories,
                          "Select the application category to create a report for", kAppCategory));
    rows.push_back(Picker("Application Property", EOptions::AppProperties,
                          "Select the application property to create a report for", kAppProperty));
    rows.push_back(
        Picker("Application", EOptions::Applications, "Select the application to create a report for", kApplication));
    // Uses the group's own string, so this row appears for every category that shows the Filters
    // group.
    rows.push_back(Custom(G::Filters, "Merge Filtered Data", 21, false, EOptions::NoYes, "No",
                          "Specify if data shall be merged if filter contains multiple entries", "MergeMultiFilter",
                          kFilters));
    // Content.
    rows.push_back({G::Content, "Traffic Type", ERowClass::TrafficType, 0, false, EOptions::None, "All",
                    "Which Traffic Type the Report shall contain", "Flag", kContent});
    // The label is the plural shown in the grid, while the third argument is the singular that
    // goes into the description.
    rows.push_back(Entries("Applications", 4, "Application", "ApplicationCount", kContent));
    rows.push_back(Entries("Protocols", 5, "Protocol", "ProtocolCount", kContent));
    rows.push_back(Entries("Traffic by Categories", 14, "Traffic by Category", "CategoryCount", kByCategories));
    rows.push_back(Entries("Traffic by Risk", 13, "Traffic by Risk", "RiskCount", kContent));
    rows.push_back(Entries("Users", 7, "User", "UserCount", kUsers));
    rows.push_back(Entries("URL Categories", 9, "URL Category", "UrlCatCount", kUrlCategories));
    rows.push_back(Entries("URLs", 6, "URL", "URLCount", kContent));
    // Count is used here because the row has no id: the accessors take the place of an entry in
    // the page's list of counts.
    rows.push_back(Count(G::Content, "User Agents", "How many User Agent entries the Report shall contain",
                         "UserAgentCount", kContent, &GetCount<EReportCount::UserAgent>,
                         &SetCount<EReportCount::UserAgent>));
    rows.push_back(Count(G::Content, "File Content", "How many File Content entries the Report shall contain",
                         "FileContentCount", kContent, &GetCount<EReportCount::FileContent>,
                         &SetCount<EReportCount::FileContent>));
    rows.push_back(Count(G::Content, "File Content Categories",
                         "How many File Content Category entries the Report shall contain",
                         "FileContentCategoriesCount", kContent, &GetCount<EReportCount::FileContentCategories>,
                         &SetCount<EReportCount::FileContentCategories>));
    rows.push_back(Entries("Deep Application Context", 8, "Deep Application Context", "TargetCount", kContent));
    rows.push_back(Entries("Sources", 10, "Source", "SourceCount", kSources));
    rows.push_back(Entries("Geo-Location Sources", 11, "Geo-Location Source", "GeoSourceCount", kContent));
    rows.push_back(Entries("Geo-Location Destinations", 12, "Geo-Location Destination", "GeoDestCount", kContent));
    rows.push_back(Entries("IPS Alerts", 23, "IPS alert", "IpsCount", kAlerts));
    rows.push_back(Entries("ATD Alerts", 24, "ATD alert", "AtdCount", kAlerts));
    rows.push_back(Entries("Malware Alerts", 25, "Malware alert", "VirusCount", kAlerts));
    rows.push_back(Count(G::Content, "Botnet Alerts", "How many Botnet entries the Report shall contain",
                         "ReputationBotnetCount", kAlerts, &GetCount<EReportCount::ReputationBotnet>,
                         &SetCount<EReportCount::ReputationBotnet>));
    rows.push_back(Count(G::Content, "Spyware Alerts", "How many Spyware entries the Report shall contain",
                         "ReputationSpywareCount", kAlerts, &GetCount<EReportCount::ReputationSpyware>,
                         &SetCount<EReportCount::ReputationSpyware>));
    // This row and the next are the only Content rows of category 6. They have ids, and the page
    // fills them in its case for that category.
    rows.push_back(Custom(G::Content, "Prepared by", 18, true, EOptions::None, "",
                          "Set the Creator of the Application Usage and Risk Report (shown on the first page)",
                          "ReportPrepBy", kRisk));
    rows.push_back(Custom(G::Content, "Prepared For", 19, true, EOptions::None, "",
                          "Set the Customer, for whom the Application Usage and Risk Report shall be created",
                          "ReportPrepFor", kRisk));
    // The VPN rows are numbers with the count choices, not switches, although their descriptions
    // speak of including a section. They appear only for category 8.
    rows.push_back(Count(G::Content, "Site-to-Site VPN Tunnels",
                         "Specify if 'Site-to-Site VPN Tunnels' section should be included in report", "VpnS2STunnels",
                         kVpn, &GetVpn<EVpnSection::S2STunnels>, &SetVpn<EVpnSection::S2STunnels>));
    rows.push_back(Count(G::Content, "Site-to-Site VPN Tunnels Availability",
                         "Specify if 'Site-to-Site VPN Tunnels Availability' section should be included in report",
                         "VpnS2STunnelsAvailability", kVpn, &GetVpn<EVpnSection::S2STunnelsAvailability>,
                         &SetVpn<EVpnSection::S2STunnelsAvailability>));
    rows.push_back(Count(G::Content, "Client-to-Site VPN Users",
                         "Specify if 'Client-to-Site VPN Users' section should be included in report", "VpnC2SUsers",
                         kVpn, &GetVpn<EVpnSection::C2SUsers>, &SetVpn<EVpnSection::C2SUsers>));
    rows.push_back(Count(G::Content, "VPN Client Operating Systems",
                         "Specify if 'VPN Client Operating Systems' section should be included in report",
                         "VpnC2SPeerOSes", kVpn, &GetVpn<EVpnSection::C2SPeerOSes>, &SetVpn<EVpnSection::C2SPeerOSes>));
    rows.push_back(Count(G::Content, "VPN Client Applications",
                         "Specify if 'VPN Client Applications' section should be included in report",
                         "VpnC2SPeerClients", kVpn, &GetVpn<EVpnSection::C2SPeerClients>,
                         &SetVpn<EVpnSection::C2SPeerClients>));
    // Intrusion prevention.
    using F = CReportSectionFlags;
    // The intrusion prevention group mixes two kinds: three yes/no switches first, then five
    // counts. The accessor template has to match the member's type, bool for GetSwitch and int32_t
    // for GetIps.
    rows.push_back(Switch("Intrusion Severities",
                          "Specify if 'Intrusions by Severity' section should be included in report",
                          "SecurityIpsSeverities", &GetSwitch<&F::m_bIpsSeverities>, &SetSwitch<&F::m_bIpsSeverities>));
    rows.push_back(Switch("Intrusion Categories",
                          "Specify if 'Intrusions by Category' section should be included in report",
                          "SecurityIpsCategories", &GetSwitch<&F::m_bIpsCategories>, &SetSwitch<&F::m_bIpsCategories>));
    rows.push_back(Switch("Intrusions by Severity Details",
                          "Specify if 'Intrusions by Severity Details' sections should be included in report",
                          "SecurityIpsDetailsBySeverity", &GetSwitch<&F::m_bIpsDetailsBySeverity>,
                          &SetSwitch<&F::m_bIpsDetailsBySeverity>));
    rows.push_back(Count(G::SecurityIps, "Intrusion Users", "How many 'Intrusion User' entries the report shall contain",
                         "SecurityIpsUsers", kSecurity, &GetIps<&F::m_nIpsUsers>, &SetIps<&F::m_nIpsUsers>));
    rows.push_back(Count(G::SecurityIps, "Intrusion Destinations",
                         "How many 'Intrusion Destination' entries the report shall contain", "SecurityIpsDestinations",
                         kSecurity, &GetIps<&F::m_nIpsDestinations>, &SetIps<&F::m_nIpsDestinations>));
    rows.push_back(Count(G::SecurityIps, "Intrusion Geo-Destinations",
                         "How many 'Intrusion Geo-Destination' entries the report shall contain",
                         "SecurityIpsGeoDestinations", kSecurity, &GetIps<&F::m_nIpsGeoDestinations>,
                         &SetIps<&F::m_nIpsGeoDestinations>));
    rows.push_back(Count(G::SecurityIps, "Intrusion Sources",
                         "How many 'Intrusion Source' entries the report shall contain", "SecurityIpsSources", kSecurity,
                         &GetIps<&F::m_nIpsSources>, &SetIps<&F::m_nIpsSources>));
    rows.push_back(Count(G::SecurityIps, "Intrusion Geo-Sources",
                         "How many 'Intrusion Geo-Source' entries the report shall contain", "SecurityIpsGeoSources",
                         kSecurity, &GetIps<&F::m_nIpsGeoSources>, &SetIps<&F::m_nIpsGeoSources>));
    // The prefixes are joined to the part names as they are, so those for label and section end in
    // a space and the one for the field does not. "SecurityATD" and "UserAgents" become
    // "SecurityATDUserAgents". Only the botnet family has different prefixes for label and
    // section.
    AddFamily<&F::m_virus>(rows, G::SecurityMalware, "Malware ", "Malware ", "SecurityVirus");
    AddFamily<&F::m_atd>(rows, G::SecurityAtd, "ATD ", "ATD ", "SecurityATD");
    AddFamily<&F::m_botnet>(rows, G::SecurityBotnet, "Botnet and Spyware by ", "Botnet and Spyware ", "SecurityBotnet");
    // Advanced.
    rows.push_back(Custom(G::Advanced, "IP address anonymization", 15, false, EOptions::NoYes, "Disabled",
                          "Specifies if IP addresses should be anonymized", "AnonymizeIP", kAdvanced));
    return rows;
}

// A category outside the range is treated as category 0, so -1 reads the first letter and cannot
// index before the string. The strings have 11 letters, and kReportCategoryCount must not exceed
// that.
bool Shown(const char* visible, int32_t category) {
    const int column = category >= 0 && category < kReportCategoryCount ? category : 0;
    return visible[column] == 'Y';
}

// Both arrays are indexed by the time unit, 0 for hours to 3 for months, and have to keep the same
// order.
constexpr const char* kUnits[] = {"hours", "days", "weeks", "months"};
constexpr const char* kUnit[] = {"hour", "day", "week", "month"};

}  // namespace

const std::vector<GridGroupDef>& GridGroups() { return kGroups; }

// The enumerator is not checked, so it has to name a group that has an entry in kGroups.
const GridGroupDef& GroupDef(EGridGroup group) { return kGroups[static_cast<std::size_t>(group)]; }

// The static is initialised on the first call and not changed afterwards, so references to rows
// and their indexes stay valid while the program runs.
const std::vector<GridRowDef>& GridRows() {
    static const std::vector<GridRowDef> rows = BuildRows();
    return rows;
}

// Compares whole labels with case, which keeps "Application", the picker, apart from
// "Applications", the count. Returns the first match or -1.
int RowIndex(std::string_view label) {
    const auto& rows = GridRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (label == rows[i].label) return static_cast<int>(i);
    }
    return -1;
}

int RowIndexById(int rowId) {
    const auto& rows = GridRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Id 0 marks a row without an id. Without the second test, a lookup of 0 would return
        // index 2, the Active Directory row, which is the first to carry it.
        if (rows[i].rowId == rowId && rowId != 0) return static_cast<int>(i);
    }
    return -1;
}

// Tells which input limit belongs to a row's free text. Rows 1 and 20 share one because both edit
// the filter string. Other rows, such as the time span with id 2, have no such field. The numbers
// repeat the ids given in BuildRows and have to change with them.
std::optional<EField> RowTextField(const GridRowDef& row) {
    if (row.cls != ERowClass::Custom) return std::nullopt;
    switch (row.rowId) {
    case 1:
    case 20: return EField::ReportFilterString;
    case 27: return EField::ReportFilterExcludeString;
    case 18: return EField::ReportPrepBy;
    case 19: return EField::ReportPrepFor;
    default: return std::nullopt;
    }
}

// For category 0 the Filters group has '-' in the first column and is hidden, whatever its rows
// say.
bool GroupVisible(EGridGroup group, int32_t category) { return Shown(GroupDef(group).visible, category); }

// Looks at the row's own string only; the caller has to combine it with GroupVisible.
bool RowVisible(const GridRowDef& row, int32_t category) { return Shown(row.visible, category); }

// Words the period from its unit, span and offset. The special cases are tested from the most
// specific down, and what remains gets the long form with both numbers.
std::string TimeSpanText(int32_t unit, int32_t span, int32_t offset) {
    // Unit -1 stands for no time limit and has to be tested before the range check, which would
    // turn it into an empty text.
    if (unit == -1) return "ALL";
    // Keeps the unit within the four entries of kUnit and kUnits.
    if (unit < 0 || unit > 3) return {};
    // The longest text needs 51 characters, with two 11-character numbers and "months" twice, so
    // 128 leaves room.
    char text[128];
    // A period that began as long ago as it lasts reaches up to now. Unit 1 with span 7 and offset
    // 7 gives "Last 7 days", and with 1 and 1 it gives "Last day" without a number.
    if (span == offset) {
        if (span == 1) return std::string("Last ") + kUnit[unit];
        std::snprintf(text, sizeof text, "Last %d %s", span, kUnits[unit]);
        return text;
    }
    // Unit 0 with span 1 and offset 0 ends here; for days, weeks and months an offset of 0 goes on
    // to the long form.
    if (unit == 0 && offset == 0) return "Current hour";
    // Unit 2 with span 3 and offset 5 gives "3 weeks, starting 5 weeks ago".
    std::snprintf(text, sizeof text, "%d %s, starting %d %s ago", span, kUnits[unit], offset, kUnits[unit]);
    return text;
}

}  // namespace gui
