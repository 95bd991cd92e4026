#pragma once

// CReplyRowBound: keeps a statistics reply to what its query asked for.
// The query names every table with the number of rows it wants
// ("... tables app 35 user 15 filter ..."); rows beyond that number in a
// table, rows longer than kMaxRowLength, a table heading repeated within
// the reply and rows before any heading past a few are dropped and
// counted, so an appliance that sends more than asked costs reading time
// but no memory. A table the query did not name may hold as many rows as
// the largest one it did.
//
// One object per reply, fed every line in order; one thread.

#include "status/Status.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The table keyword of a heading line ("--App--" gives "app"), as every
// reply parser reads it.
std::string TableHeadingKeyword(const std::string& line);

class CReplyRowBound {
public:
    // Longer rows are no statistics row: the management protocol's line
    // reader hands out lines in pieces of this size.
    static constexpr size_t kMaxRowLength = 32767;

    // `query`: the query text as sent; `separator`: its word separator.
    // `pieces`: lines arrive as the line reader gives them, with their "\n",
    // an overlong line in pieces of kMaxRowLength bytes without one.
    CReplyRowBound(const std::string& query, char separator, bool pieces);

    // True when the line goes on to the reply parser.
    bool Keep(const std::string& line);
    // Counts a line too long to be looked at.
    void DropOverlong() { ++m_overlongRows; }
    // A read that failed because the line reader's buffer could not hold
    // the line: its bytes are gone, the rest of the line follows. True when
    // `status` is such a failure; it is then counted and the rest dropped.
    bool DrainOverlong(const CStatus& status);

    uint64_t DroppedRows() const { return m_droppedRows; }
    uint64_t OverlongRows() const { return m_overlongRows; }
    // The rows the query asked for in the table `keyword`; 0 when not named.
    uint32_t Asked(const std::string& keyword) const;
    // The one log line of a reply that held more than asked; nothing otherwise.
    void LogExcess() const;

private:
    const bool m_pieces;
    std::map<std::string, uint32_t> m_asked;
    uint32_t m_largest = 0;
    std::map<std::string, bool> m_seen;  // headings met so far
    uint64_t m_left = 16;                // rows still kept in the current table
    bool m_inOverlong = false;           // dropping the rest of an overlong line
    uint64_t m_droppedRows = 0;
    uint64_t m_overlongRows = 0;
};
