#include "report/IPSRulesTable.h"

#include "report/ReportMessages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

namespace {

constexpr const char* kSeverityNames[] = {MessageId("Informational"), MessageId("Low"), MessageId("Medium"),
                                          MessageId("High"), MessageId("Critical")};
constexpr const char* kUnknownSeverity = MessageId("Unknown");
constexpr const char* kNoCveIds = "--- ";
constexpr const char* kCveLookupPath = "/cgi-bin/cvename.cgi?name=";

// A rule id the way a 32-bit std::stoul reads it: leading white space, an
// optional sign, decimal digits up to the first other character; a negative
// number wraps around. False when there is no digit or the magnitude does not
// fit in 32 bits.
bool ParseRuleId(const std::string& field, uint32_t& id) {
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(field[i] - '0');
        if (value > UINT32_MAX) return false;
    }
    if (digits == 0) return false;
    id = static_cast<uint32_t>(negative ? (0 - value) : value);
    return true;
}

// Whether the choice `p` gives way to the later id `c`.
bool GivesWay(const std::string& p, const std::string& c) {
    if (p.size() >= 4 && c.size() >= 4 && p.compare(0, 4, c, 0, 4) != 0) return p.compare(0, 4, c, 0, 4) < 0;
    if (p.size() < c.size()) return true;
    return p.compare(0, c.size(), c) < 0;
}

const std::regex& CvePattern() {
    static const std::regex pattern("CVE-(\\d{4})-(\\d{4,7})", std::regex::ECMAScript);
    return pattern;
}

}  // namespace

IPSRulesTable::IPSRulesTable() : DataTable('|') { m_columnPositions.fill(kAbsent); }

void IPSRulesTable::BuildRuleIndex() {
    m_ruleIndex.clear();
    for (int c = 0; c < kIpsColumnCount; ++c) {
        const auto found = std::find(m_columnNames.begin(), m_columnNames.end(), kIpsColumnNames[c]);
        m_columnPositions[c] =
            found != m_columnNames.end() ? static_cast<int32_t>(found - m_columnNames.begin()) : kAbsent;
    }
    const int32_t idColumn = m_columnPositions[static_cast<int>(EIpsColumn::RuleId)];
    if (idColumn == kAbsent) return;
    uint32_t position = 0;
    for (const Row& row : m_rows) {
        uint32_t id = 0;
        if (static_cast<size_t>(idColumn) < row.size() && ParseRuleId(row[idColumn], id)) m_ruleIndex[id] = position;
        ++position;
    }
}

std::pair<const IPSRulesTable*, const DataTable::Row*> IPSRulesTable::FindRule(uint32_t ruleId) const {
    if (m_columnNames.empty()) return {nullptr, nullptr};
    const auto found = m_ruleIndex.find(ruleId);
    if (found == m_ruleIndex.end() || found->second >= m_rows.size()) return {nullptr, nullptr};
    return {this, &m_rows[found->second]};
}

const std::string& IPSRulesTable::GetField(const Row& row, EIpsColumn column) const {
    static const std::string empty;
    const int32_t position = GetColumnPosition(column);
    if (position == kAbsent || static_cast<size_t>(position) >= row.size()) return empty;
    return row[position];
}

std::vector<std::string> IPSRulesTable::ExtractCveIds(const std::string& text) {
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), CvePattern()); it != std::sregex_iterator(); ++it) {
        ids.push_back(it->str());
    }
    return ids;
}

std::string IPSRulesTable::FormatCveLinks(const std::vector<std::string>& ids) {
    if (ids.empty()) return kNoCveIds;
    const std::string* chosen = &ids.front();
    for (size_t i = 1; i < ids.size(); ++i) {
        if (GivesWay(*chosen, ids[i])) chosen = &ids[i];
    }
    return *chosen + " https://" + kCveLookupHost + kCveLookupPath + *chosen;
}

std::string IPSRulesTable::GetSeverityName(int severity, const std::locale& locale) {
    const bool known = severity >= 1 && severity <= static_cast<int>(std::size(kSeverityNames));
    return TranslateReportMessage(known ? kSeverityNames[severity - 1] : kUnknownSeverity, locale);
}

std::string IPSRulesTable::GetSeverityNameFromText(const std::string& text, const std::locale& locale) {
    const int severity = text.empty() ? 0 : text[0] - '0';
    return GetSeverityName(severity, locale);
}
