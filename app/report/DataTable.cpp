/*
 * Cuts header and row lines into fields with one shared splitter, so both follow the same
 * delimiter rules.
 */
#include "report/DataTable.h"

void DataTable::ParseHeader(const std::string& line) {
    // Split into the names themselves, so the old names pad nothing.
    SplitLine(m_columnNames, line);
}

void DataTable::AddRow(const std::string& line) {
    Row row;
    SplitLine(row, line);
    m_rows.push_back(std::move(row));
}

void DataTable::SplitLine(Row& fields, const std::string& line) const {
    fields.clear();
    size_t cut = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != m_delimiter) continue;
        fields.emplace_back(line, cut, i - cut);
        cut = i + 1;
    }
    // With ';' as delimiter, "a;b" leaves cut at 2 and adds "b", while "a;" leaves cut at the size
    // and adds nothing.
    if (cut < line.size()) fields.emplace_back(line, cut);
    if (fields.size() < m_columnNames.size()) fields.resize(m_columnNames.size());
}
