/*
 * Interprets the line-based answer to a quarantine query. Feed takes the lines in order, waits for
 * the status line and passes later ones to ParseAtdDataLine, which fills the record field by
 * field. Result then combines what was seen with the status of the last read.
 */
#include "collectors/AtdReply.h"

#include "collectors/RestApiConnection.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool ParseInt32(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    // The whole text must be a number: "12x" is refused because parsing stops before the end. On
    // failure the value stays untouched, so the record keeps what it had.
    if (end != begin + text.size() || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<int32_t>(number);
    return true;
}

std::string Decoded(const std::string& text) {
    const std::vector<unsigned char> bytes = FromBase64(text);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Both ";abc;def" and "abc;def" give "abc"; a name without a semicolon is returned whole.
std::string MaliciousFileKey(const std::string& rowName) {
    const size_t start = !rowName.empty() && rowName[0] == ';' ? 1 : 0;
    const size_t end = rowName.find(';', start);
    return rowName.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void ParseAtdDataLine(const std::string& line, CMaliciousFileRecord& record) {
    static const char* const kSpace = " \t\r\n";
    const size_t first = line.find_first_not_of(kSpace);
    const std::string text =
        first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(kSpace) - first + 1);
    size_t start = 0;
    // Fields are taken by position, so an empty one still counts: in "k||3" the name is empty and
    // the severity is 3. Anything after the eleventh field is ignored.
    for (int position = 0; position <= 10; ++position) {
        const size_t bar = text.find('|', start);
        const std::string field = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        switch (position) {
            case 0: record.m_strKey = field; break;
            case 1: record.m_strFileName = Decoded(field); break;
            case 2: (void)ParseInt32(field, record.m_nSeverity); break;
            case 3: record.m_strStartTime = field; break;
            case 4: (void)ParseInt32(field, record.m_nBlockedCount); break;
            case 5: (void)ParseInt32(field, record.m_nDeliveredCount); break;
            case 6: record.m_strFileType = field; break;
            case 7: (void)ParseInt32(field, record.m_nFilePolicy); break;
            case 8: record.m_strFirstOccurrence = Decoded(field); break;
            case 9: record.m_strOriginalUrl = Decoded(field); break;
            case 10: record.m_strOrigin = field; break;
        }
        // This break leaves the loop, unlike those in the switch. A short line thus leaves the
        // remaining fields unchanged.
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
}

bool CAtdQuarantineReply::Feed(const std::string& line) {
    const char first = line.empty() ? '\0' : line[0];
    if (!m_bStatusSeen) {
        if (first == '+') {
            m_bStatusSeen = true;
        } else if (first == '-') {
            m_bStatusSeen = true;
            m_bRefused = true;
            // Older services send lines up to "." after the refusal.
            return m_nProtValue < 8;
        }
        return true;
    }
    // Data lines share one record, so a later line overwrites the fields it carries.
    if (!m_bRefused && first != '+' && first != '-') ParseAtdDataLine(line, m_record);
    return true;
}

CStatus CAtdQuarantineReply::Result(const CStatus& lastRead) const {
    // A failed read outranks the status line, so a reply cut off after its plus is not reported as
    // success.
    if (!lastRead.IsOk()) return lastRead;
    if (m_bRefused || !m_bStatusSeen) return CStatus(2);
    return CStatus(0);
}
