#pragma once

// IPSRulesTable: an appliance's intrusion-prevention rules, loaded from its
// "|"-delimited rules file: the constructor, ParseHeader on the first line,
// AddRow on every later line, then BuildRuleIndex once. Afterwards the table
// is not changed and any number of threads may read it without a lock; it is
// shared by the appliance's configuration item and the sub-reports that name
// its rules.
//
// Five columns are known by name. A known column that the header does not
// name is absent: GetField gives the empty text for it, never another
// column's field.

#include "report/DataTable.h"

#include <array>
#include <cstdint>
#include <locale>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

enum class EIpsColumn : int { RuleId = 0, Name = 1, Severity = 2, Category = 3, Reference = 4 };
inline constexpr int kIpsColumnCount = 5;
inline constexpr std::array<const char*, kIpsColumnCount> kIpsColumnNames = {
    "Rule_ID", "Name", "Severity", "Category", "Reference"};

class IPSRulesTable : public DataTable {
public:
    // The position of a known column that the header lacks.
    static constexpr int32_t kAbsent = -1;
    // Host of the public CVE lookup service that the reference links name.
    static constexpr const char* kCveLookupHost = "cve.mitre.org";

    IPSRulesTable();
    ~IPSRulesTable() override = default;

    // Indexes every row by the number in its "Rule_ID" field (a later row of
    // the same id wins; a row without a valid id is left out but keeps its
    // position) and finds the known columns in the header.
    void BuildRuleIndex();
    // The table and the row of the rule, or both null when the id is not
    // indexed or the table has no column names.
    std::pair<const IPSRulesTable*, const Row*> FindRule(uint32_t ruleId) const;

    // What the security pass needs of a rule, found with one lookup: the
    // row and its severity and category fields as numbers of distinct texts
    // (see RuleText). A field the row lacks is the empty text.
    struct RuleEntry {
        uint32_t ruleId;
        uint32_t row;       // position in GetRows()
        uint32_t severity;  // text number
        uint32_t category;  // text number
    };
    // The entry of the rule, or null exactly when FindRule finds no row.
    const RuleEntry* FindRuleEntry(uint32_t ruleId) const;
    // The distinct severity and category texts of the indexed rules.
    const std::string& RuleText(uint32_t number) const { return m_ruleTexts[number]; }
    uint32_t RuleTextCount() const { return static_cast<uint32_t>(m_ruleTexts.size()); }

    // Position of a known column in the column names, or kAbsent.
    int32_t GetColumnPosition(EIpsColumn column) const { return m_columnPositions[static_cast<int>(column)]; }
    // The row's field of a known column; empty when the column is absent or
    // the row is shorter.
    const std::string& GetField(const Row& row, EIpsColumn column) const;

    // Every CVE id ("CVE-" year "-" four to seven digits) in the text, left
    // to right, duplicates kept.
    static std::vector<std::string> ExtractCveIds(const std::string& text);
    // The reference cell of a rule: "--- " without ids, otherwise one chosen
    // id, a blank and the address of its page on the lookup service. The
    // choice prefers the later of two ids by year, then the longer or larger
    // number.
    static std::string FormatCveLinks(const std::vector<std::string>& ids);
    // 1 "Informational", 2 "Low", 3 "Medium", 4 "High", 5 "Critical",
    // otherwise "Unknown", translated for the locale (by default the global
    // one).
    static std::string GetSeverityName(int severity, const std::locale& locale = std::locale());
    // The severity that the text's first character gives ("3" and "34" give
    // 3; the empty text gives 0).
    static std::string GetSeverityNameFromText(const std::string& text, const std::locale& locale = std::locale());

private:
    static constexpr uint32_t kNoRow = UINT32_MAX;
    void IndexRule(uint32_t ruleId, uint32_t row, const Row& fields,
                   std::unordered_map<std::string, uint32_t>& textNumbers);

    // Open addressing with linear probing; a power-of-two size at least
    // twice the number of rules; an unused slot has row kNoRow.
    std::vector<RuleEntry> m_ruleIndex;
    uint32_t m_ruleIndexMask = 0;
    std::vector<std::string> m_ruleTexts;
    std::array<int32_t, kIpsColumnCount> m_columnPositions;
};
