/*
 * Finds rule rows by numeric id through a hash index kept beside the rows, and turns rule fields
 * into report text. BuildRuleIndex locates the known columns first, because IndexRule reads its
 * fields through GetField, and then enters the rows that have a readable id; FindRule and
 * FindRuleEntry only probe what it stored. A row added after the build is not found until the
 * index is built again. The static functions use no table state.
 */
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
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow however long the field is.
        if (value > UINT32_MAX) return false;
    }
    if (digits == 0) return false;
    // "-1" becomes 4294967295.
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
    // Compiled once, on first use; the initialization of a local static is thread-safe, so
    // concurrent readers can share it.
    static const std::regex pattern("CVE-(\\d{4})-(\\d{4,7})", std::regex::ECMAScript);
    return pattern;
}

}  // namespace

// Until BuildRuleIndex runs, every known column counts as absent and GetField gives the empty
// text.
IPSRulesTable::IPSRulesTable() : DataTable('|') { m_columnPositions.fill(kAbsent); }

namespace {

uint32_t RuleSlot(uint32_t ruleId, uint32_t mask) {
    // The product is taken in 64 bits and its upper half is used, which spreads neighbouring ids;
    // the mask then needs a power-of-two table size.
    return static_cast<uint32_t>((ruleId * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

void IPSRulesTable::BuildRuleIndex() {
    m_ruleIndex.clear();
    m_ruleIndexMask = 0;
    m_ruleTexts.clear();
    for (int c = 0; c < kIpsColumnCount; ++c) {
        const auto found = std::find(m_columnNames.begin(), m_columnNames.end(), kIpsColumnNames[c]);
        m_columnPositions[c] =
            found != m_columnNames.end() ? static_cast<int32_t>(found - m_columnNames.begin()) : kAbsent;
    }
    const int32_t idColumn = m_columnPositions[static_cast<int>(EIpsColumn::RuleId)];
    // The index stays empty, so lookups return null, but the column positions found above still
    // serve GetField.
    if (idColumn == kAbsent) return;
    // At most half of the slots get used: 8 rows take 16 slots and 9 rows take 32. The free slots
    // are what ends the probing loops.
    size_t slots = 16;
    while (slots < m_rows.size() * 2) slots *= 2;
    m_ruleIndex.assign(slots, RuleEntry{0, kNoRow, 0, 0});
    m_ruleIndexMask = static_cast<uint32_t>(slots - 1);
    std::unordered_map<std::string, uint32_t> textNumbers;
    uint32_t position = 0;
    for (const Row& row : m_rows) {
        uint32_t id = 0;
        if (static_cast<size_t>(idColumn) < row.size() && ParseRuleId(row[idColumn], id))
            IndexRule(id, position, row, textNumbers);
        // Skipped rows are counted too, because the stored number has to be the position in
        // m_rows.
        ++position;
    }
}

void IPSRulesTable::IndexRule(uint32_t ruleId, uint32_t row, const Row& fields,
                              std::unordered_map<std::string, uint32_t>& textNumbers) {
    // Both columns share one numbering: rows ("3", "Web") and ("5", "Web") give the numbers (0, 1)
    // and (2, 1). A text seen before keeps its first number.
    auto number = [&](EIpsColumn column) {
        const auto [it, added] =
            textNumbers.try_emplace(GetField(fields, column), static_cast<uint32_t>(m_ruleTexts.size()));
        if (added) m_ruleTexts.push_back(it->first);
        return it->second;
    };
    const uint32_t severity = number(EIpsColumn::Severity);
    const uint32_t category = number(EIpsColumn::Category);
    uint32_t slot = RuleSlot(ruleId, m_ruleIndexMask);
    // A later row of the same id replaces the earlier one.
    while (m_ruleIndex[slot].row != kNoRow && m_ruleIndex[slot].ruleId != ruleId) slot = (slot + 1) & m_ruleIndexMask;
    m_ruleIndex[slot] = RuleEntry{ruleId, row, severity, category};
}

const IPSRulesTable::RuleEntry* IPSRulesTable::FindRuleEntry(uint32_t ruleId) const {
    // An empty index has no slot 0 to probe, so this test has to come before the loop.
    if (m_columnNames.empty() || m_ruleIndex.empty()) return nullptr;
    for (uint32_t slot = RuleSlot(ruleId, m_ruleIndexMask);; slot = (slot + 1) & m_ruleIndexMask) {
        const RuleEntry& entry = m_ruleIndex[slot];
        // Entries are never removed singly, so a free slot proves that the id was not stored
        // further along.
        if (entry.row == kNoRow) return nullptr;
        if (entry.ruleId == ruleId) return entry.row < m_rows.size() ? &entry : nullptr;
    }
}

std::pair<const IPSRulesTable*, const DataTable::Row*> IPSRulesTable::FindRule(uint32_t ruleId) const {
    const RuleEntry* entry = FindRuleEntry(ruleId);
    if (entry == nullptr) return {nullptr, nullptr};
    // Both pointers refer to this table and are valid only while it lives and its rows stay
    // unchanged.
    return {this, &m_rows[entry->row]};
}

const std::string& IPSRulesTable::GetField(const Row& row, EIpsColumn column) const {
    // Static, so that the returned reference outlives the call.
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
    // A first character that is no digit falls outside 1 to 5 and ends as "Unknown": 'H' gives 24.
    const int severity = text.empty() ? 0 : text[0] - '0';
    return GetSeverityName(severity, locale);
}
