/*
 * Sets the starting counts and filter state of a report item, and splits and de-duplicates filter
 * texts separated by ";" so that the stored text and its parsed list agree.
 */
#include "core/ReportConfigItem.h"

#include <algorithm>

CReportConfigItem::CReportConfigItem() : CConfigItem(kConfigTypeReport) {
    // Neither array has an initialiser in the class, so both must be filled here.
    for (const ReportCountField& field : kReportCountFields) SetCount(field.count, field.defaultValue);
    std::fill(std::begin(m_vpnSections), std::end(m_vpnSections), kVpnSectionDefault);
    NormalizeDelimitedList(std::string(), m_strFilterString, m_filterList);
}

void CReportConfigItem::NormalizeDelimitedList(const std::string& text, std::string& field,
                                               std::vector<std::string>& list) {
    list.clear();
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) list.emplace_back(text, start, end - start);
        start = end + 1;
    }
    field = text;
    if (list.empty()) {
        list.emplace_back();
        return;
    }
    if (text.size() <= 1) return;

    std::vector<std::string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // No repeats: written order and text stay, so "b;;a" keeps its field though the list is b, a.
    // "b;a;b" goes on and becomes a, b with field "a;b".
    if (sorted.size() == list.size()) return;

    list = std::move(sorted);
    // text may be the same string as field, so it is not read from here on.
    field.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) field += ';';
        field += list[i];
    }
}

std::string CReportConfigItem::DataSourceName(int32_t type) {
    switch (type) {
    case kReportTypeUndefined:
        return "UNDEFINED";
    case kReportTypeAppId:
        return "App-ID";
    case kReportTypeFirewallHistory:
        return "Firewall History";
    default:
        return {};
    }
}
