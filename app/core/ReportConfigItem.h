#pragma once

// CReportConfigItem: a report data item: what to report (report type,
// category, filters, time window, section sizes) and how. The category of the
// base item ("NodeType") decides which fields the item uses. The include and
// exclude filters are kept both as written and as parsed lists; every change
// of a filter text normalises it (NormalizeDelimitedList).

#include "core/ConfigItem.h"
#include "core/ReportSectionFlags.h"

#include <cstdint>
#include <string>
#include <vector>

// Entry counts of the report sections, in field order.
enum class EReportCount : int {
    Application,
    Protocol,
    URL,
    User,
    Target,
    UrlCat,
    Source,
    GeoSource,
    GeoDest,
    Risk,
    Category,
    Virus,
    Atd,
    Ips,
    AppProperties,
    UserAgent,
    FileContent,
    FileContentCategories,
    ReputationBotnet,
    ReputationSpyware,
};
inline constexpr int kReportCountKinds = 20;

struct ReportCountField {
    EReportCount count;
    const char* name;  // registry value name
    int32_t defaultValue;
};
inline constexpr ReportCountField kReportCountFields[kReportCountKinds] = {
    {EReportCount::Application, "ApplicationCount", 10},
    {EReportCount::Protocol, "ProtocolCount", 10},
    {EReportCount::URL, "URLCount", 10},
    {EReportCount::User, "UserCount", 10},
    {EReportCount::Target, "TargetCount", 10},
    {EReportCount::UrlCat, "UrlCatCount", 10},
    {EReportCount::Source, "SourceCount", 10},
    {EReportCount::GeoSource, "GeoSourceCount", 10},
    {EReportCount::GeoDest, "GeoDestCount", 10},
    {EReportCount::Risk, "RiskCount", 10},
    {EReportCount::Category, "CategoryCount", 10},
    {EReportCount::Virus, "VirusCount", 0},
    {EReportCount::Atd, "AtdCount", 0},
    {EReportCount::Ips, "IpsCount", 0},
    {EReportCount::AppProperties, "AppPropertiesCount", 0},
    {EReportCount::UserAgent, "UserAgentCount", 0},
    {EReportCount::FileContent, "FileContentCount", 0},
    {EReportCount::FileContentCategories, "FileContentCategoriesCount", 0},
    {EReportCount::ReputationBotnet, "ReputationBotnetCount", 0},
    {EReportCount::ReputationSpyware, "ReputationSpywareCount", 0},
};

// VPN sections (category 8); 0 leaves a section out, otherwise its entry count.
enum class EVpnSection : int {
    S2STunnels,
    S2STunnelsAvailability,
    C2SUsers,
    C2SPeerOSes,
    C2SPeerClients,
};
inline constexpr int kVpnSectionKinds = 5;
inline constexpr int32_t kVpnSectionDefault = 10;

struct VpnSectionField {
    EVpnSection section;
    const char* name;  // registry value name
};
inline constexpr VpnSectionField kVpnSectionFields[kVpnSectionKinds] = {
    {EVpnSection::S2STunnels, "VpnS2STunnels"},
    {EVpnSection::S2STunnelsAvailability, "VpnS2STunnelsAvailability"},
    {EVpnSection::C2SUsers, "VpnC2SUsers"},
    {EVpnSection::C2SPeerOSes, "VpnC2SPeerOSes"},
    {EVpnSection::C2SPeerClients, "VpnC2SPeerClients"},
};

// Report types (field Type).
enum EReportType : int32_t {
    kReportTypeUndefined = 0,
    kReportTypeApplianceStatus = 1,
    kReportTypeAppId = 2,
    kReportTypeFirewallHistory = 4,
    kReportTypeApplicationRisk = 10,
    kReportTypeVpn = 11,
    kReportTypeSecurity = 12,
};

class CReportConfigItem : public CConfigItem {
public:
    CReportConfigItem();
    CReportConfigItem(const CReportConfigItem& other) = default;

    // Fills `list` with the entries of `text` between ";" (empty entries
    // skipped, entries not trimmed) and sets `field` to `text`. An empty list
    // gets one empty entry. When a text of two or more characters repeats an
    // entry, the list becomes its sorted entries without repeats and `field`
    // those entries joined by ";"; otherwise the written order stays.
    static void NormalizeDelimitedList(const std::string& text, std::string& field, std::vector<std::string>& list);

    // "UNDEFINED", "App-ID" or "Firewall History" for the types 0, 2 and 4;
    // empty for any other type.
    std::string GetDataSourceName() const { return DataSourceName(m_nType); }
    static std::string DataSourceName(int32_t type);

    int32_t GetType() const { return m_nType; }
    void SetType(int32_t type) { m_nType = type; }

    const std::string& GetFilterString() const { return m_strFilterString; }
    void SetFilterString(const std::string& text) { NormalizeDelimitedList(text, m_strFilterString, m_filterList); }
    std::vector<std::string> GetFilterList() const { return m_filterList; }
    const std::string& GetFilterExcludeString() const { return m_strFilterExcludeString; }
    void SetFilterExcludeString(const std::string& text) {
        NormalizeDelimitedList(text, m_strFilterExcludeString, m_excludeList);
    }
    std::vector<std::string> GetExcludeList() const { return m_excludeList; }

    int32_t GetTopDataFilter() const { return m_nTopDataFilter; }
    void SetTopDataFilter(int32_t top) { m_nTopDataFilter = top; }
    bool GetMergeMultiFilter() const { return m_bMergeMultiFilter; }
    void SetMergeMultiFilter(bool merge) { m_bMergeMultiFilter = merge; }

    // -1 all data, 0 hours, 1 days, 2 weeks, 3 months.
    int32_t GetTimeUnit() const { return m_nTimeUnit; }
    void SetTimeUnit(int32_t unit) { m_nTimeUnit = unit; }
    int32_t GetTimeOffset() const { return m_nTimeOffset; }
    void SetTimeOffset(int32_t offset) { m_nTimeOffset = offset; }
    int32_t GetTimeSpan() const { return m_nTimeSpan; }
    void SetTimeSpan(int32_t span) { m_nTimeSpan = span; }

    int32_t GetCount(EReportCount count) const { return m_counts[static_cast<int>(count)]; }
    void SetCount(EReportCount count, int32_t value) { m_counts[static_cast<int>(count)] = value; }

    int32_t GetAnonymizeIP() const { return m_nAnonymizeIP; }
    void SetAnonymizeIP(int32_t anonymize) { m_nAnonymizeIP = anonymize; }

    std::string GetReportPrepBy() const { return m_strReportPrepBy; }
    void SetReportPrepBy(std::string text) { m_strReportPrepBy = std::move(text); }
    std::string GetReportPrepFor() const { return m_strReportPrepFor; }
    void SetReportPrepFor(std::string text) { m_strReportPrepFor = std::move(text); }

    // Traffic bits: 1 allowed, 2 blocked, 4 warned, 128 warned for reputation; 0 all.
    int32_t GetFlag() const { return m_nFlag; }
    void SetFlag(int32_t flag) { m_nFlag = flag; }

    const std::string& GetAdQueryFilter() const { return m_strAdQueryFilter; }
    void SetAdQueryFilter(std::string filter) { m_strAdQueryFilter = std::move(filter); }
    // 1 custom LDAP query, 2 built from directory groups, 0 none.
    int32_t GetAdQueryFilterType() const { return m_nAdQueryFilterType; }
    void SetAdQueryFilterType(int32_t type) { m_nAdQueryFilterType = type; }

    CReportSectionFlags& SectionFlags() { return m_sectionFlags; }
    const CReportSectionFlags& SectionFlags() const { return m_sectionFlags; }

    int32_t GetVpnSection(EVpnSection section) const { return m_vpnSections[static_cast<int>(section)]; }
    void SetVpnSection(EVpnSection section, int32_t value) { m_vpnSections[static_cast<int>(section)] = value; }

private:
    int32_t m_nType = kReportTypeAppId;
    std::string m_strFilterString;
    std::vector<std::string> m_filterList;
    std::string m_strFilterExcludeString;
    std::vector<std::string> m_excludeList;
    int32_t m_nTopDataFilter = 0;
    bool m_bMergeMultiFilter = false;
    int32_t m_nTimeUnit = 1;
    int32_t m_nTimeOffset = 7;
    int32_t m_nTimeSpan = 7;
    int32_t m_counts[kReportCountKinds];
    int32_t m_nAnonymizeIP = 1;
    std::string m_strReportPrepBy;
    std::string m_strReportPrepFor;
    int32_t m_nFlag = 0;
    std::string m_strAdQueryFilter;
    int32_t m_nAdQueryFilterType = 0;
    CReportSectionFlags m_sectionFlags;
    int32_t m_vpnSections[kVpnSectionKinds];
};
