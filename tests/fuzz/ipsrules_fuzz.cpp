// IPS rules file on arbitrary bytes, loaded line by line as the collectors
// do: every row must be padded to the header, split lines must join back to
// their text, the rule index must point at the last row of each id (checked
// against an independent reading of the ids), and the CVE and severity
// helpers must take every field.

#include "report/IPSRulesTable.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Independent reading of a rule id: blanks, a sign, decimal digits whose
// value fits in 32 bits; a minus wraps around.
bool ReferenceId(const std::string& field, uint32_t& id) {
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    const char* first = field.data() + i;
    const char* last = first;
    while (last < field.data() + field.size() && *last >= '0' && *last <= '9') ++last;
    if (first == last) return false;
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || value > UINT32_MAX) return false;
    id = negative ? static_cast<uint32_t>(0 - value) : static_cast<uint32_t>(value);
    return true;
}

std::string Join(const std::vector<std::string>& fields, char delimiter) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += delimiter;
        text += fields[i];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        const size_t stop = end != nullptr ? static_cast<size_t>(end - data) : size;
        lines.emplace_back(reinterpret_cast<const char*>(data + start), stop - start);
        start = stop + 1;
    }

    IPSRulesTable table;
    const DataTable plain('|');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            table.ParseHeader(lines[i]);
        } else {
            table.AddRow(lines[i]);
        }
        // Without a header nothing is padded: the fields join back to the line
        // (less a closing delimiter).
        std::vector<std::string> fields;
        plain.SplitLine(fields, lines[i]);
        const std::string joined = Join(fields, '|');
        Check(joined == lines[i] || joined + '|' == lines[i]);
    }
    table.BuildRuleIndex();

    const auto& names = table.GetColumnNames();
    const auto& rows = table.GetRows();
    Check(rows.size() == (lines.empty() ? 0 : lines.size() - 1));
    for (const auto& row : rows) Check(row.size() >= names.size());

    for (int column = 0; column < kIpsColumnCount; ++column) {
        const int32_t position = table.GetColumnPosition(static_cast<EIpsColumn>(column));
        if (position == IPSRulesTable::kAbsent) {
            for (const auto& name : names) Check(name != kIpsColumnNames[column]);
        } else {
            Check(position >= 0 && static_cast<size_t>(position) < names.size());
            Check(names[position] == kIpsColumnNames[column]);
            for (int32_t p = 0; p < position; ++p) Check(names[p] != kIpsColumnNames[column]);
        }
    }

    // The last row of every id, read independently.
    std::map<uint32_t, size_t> lastRow;
    const int32_t idColumn = table.GetColumnPosition(EIpsColumn::RuleId);
    if (idColumn != IPSRulesTable::kAbsent) {
        for (size_t r = 0; r < rows.size(); ++r) {
            uint32_t id = 0;
            if (ReferenceId(rows[r][idColumn], id)) lastRow[id] = r;
        }
    }
    for (const auto& [id, r] : lastRow) {
        const auto [found, row] = table.FindRule(id);
        Check(found == &table && row == &rows[r]);
    }
    for (const auto& row : rows) {
        uint32_t id = 0;
        if (idColumn == IPSRulesTable::kAbsent || !ReferenceId(row[idColumn], id)) continue;
        Check(table.FindRule(id).second != nullptr);
    }
    for (uint32_t probe : {0u, 1u, 4294967295u}) {
        const auto [found, row] = table.FindRule(probe);
        Check((row != nullptr) == (lastRow.count(probe) != 0));
        Check((found != nullptr) == (row != nullptr));
    }

    for (const auto& row : rows) {
        for (int column = 0; column < kIpsColumnCount; ++column) {
            const std::string& field = table.GetField(row, static_cast<EIpsColumn>(column));
            const std::vector<std::string> ids = IPSRulesTable::ExtractCveIds(field);
            for (const std::string& cve : ids) {
                Check(cve.size() >= 13 && cve.size() <= 16 && cve.compare(0, 4, "CVE-") == 0);
                Check(field.find(cve) != std::string::npos);
            }
            const std::string links = IPSRulesTable::FormatCveLinks(ids);
            if (ids.empty()) {
                Check(links == "--- ");
            } else {
                const std::string chosen = links.substr(0, links.find(' '));
                bool known = false;
                for (const std::string& cve : ids) known = known || cve == chosen;
                Check(known);
            }
        }
        Check(!IPSRulesTable::GetSeverityNameFromText(table.GetField(row, EIpsColumn::Severity)).empty());
    }
    return 0;
}
