#pragma once

// DataTable: a delimited text table: a header line naming the columns, then
// one row per line. Fields are cut at a one-character delimiter with no
// quoting, escaping or trimming (blanks and a trailing CR stay in their
// field). Every row added has at least as many fields as there are columns;
// a longer line keeps all its fields.
//
// Filled by one thread, then only read: readers may share it without a lock.

#include <cstddef>
#include <string>
#include <vector>

class DataTable {
public:
    using Row = std::vector<std::string>;

    explicit DataTable(char delimiter) : m_delimiter(delimiter) {}
    virtual ~DataTable() = default;

    // The line's fields become the column names.
    void ParseHeader(const std::string& line);
    // Appends the line's fields as the last row.
    void AddRow(const std::string& line);
    // Replaces `fields` with the fields of `line`: each delimiter ends a field
    // (adjacent delimiters give an empty one); the rest after the last
    // delimiter is the last field, so a line ending in the delimiter has no
    // empty last field and an empty line has none at all. Then empty fields
    // are added up to the number of columns.
    void SplitLine(Row& fields, const std::string& line) const;

    const Row& GetColumnNames() const { return m_columnNames; }
    const std::vector<Row>& GetRows() const { return m_rows; }
    size_t RowCount() const { return m_rows.size(); }
    char GetDelimiter() const { return m_delimiter; }

protected:
    Row m_columnNames;
    std::vector<Row> m_rows;

private:
    const char m_delimiter;
};
