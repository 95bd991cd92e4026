/*
 * Derives row limits from the query text and applies them to the reply line by line. The
 * constructor reads the name and count pairs after the word "tables"; Keep then counts rows down
 * from the limit of the latest accepted heading. Lines must arrive in reply order, since the row
 * budget and the overlong state carry over from one call to the next. When a read fails on a full
 * buffer, DrainOverlong puts Keep into the same dropping state as an overlong piece does.
 */
#include "collectors/ReplyRowBound.h"

#include "core/Logger.h"
#include "support/StringHelpers.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <vector>

namespace {

// Empty words are left out, so doubled separators do not shift the name and count pairs that the
// constructor steps through two at a time.
std::vector<std::string> SplitWords(const std::string& text, char separator) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        std::string word = TrimmedWhitespace(text.substr(at, end - at));
        if (!word.empty()) words.push_back(std::move(word));
        at = end + 1;
    }
    return words;
}

}  // namespace

CReplyRowBound::CReplyRowBound(const std::string& query, char separator, bool pieces) : m_pieces(pieces) {
    const std::vector<std::string> words = SplitWords(query, separator);
    const auto tables = std::find(words.begin(), words.end(), "tables");
    if (tables == words.end()) return;
    // "tables app 35 user 15 filter ..." gives app 35, user 15 and a largest count of 35. Reading
    // stops at "filter", at a name without a count, or at a count that is not a plain number.
    for (auto at = tables + 1; at != words.end() && *at != "filter" && at + 1 != words.end(); at += 2) {
        char* end = nullptr;
        const unsigned long count = std::strtoul((at + 1)->c_str(), &end, 10);
        if (end == (at + 1)->c_str() || *end != '\0') break;
        std::string keyword = *at;
        ToLower(keyword);
        const uint32_t asked = static_cast<uint32_t>(std::min<unsigned long>(count, UINT32_MAX));
        m_asked[keyword] = asked;
        m_largest = std::max(m_largest, asked);
    }
}

uint32_t CReplyRowBound::Asked(const std::string& keyword) const {
    const auto found = m_asked.find(keyword);
    return found == m_asked.end() ? 0 : found->second;
}

std::string TableHeadingKeyword(const std::string& line) {
    std::string keyword = line;
    EraseAll(keyword, "--");
    keyword = TrimmedWhitespace(keyword);
    ToLower(keyword);
    return keyword;
}

bool CReplyRowBound::Keep(const std::string& line) {
    const bool whole = !m_pieces || (!line.empty() && line.back() == '\n');
    // Must come first: a later piece of an overlong line may start with "." or "--" and would
    // otherwise pass for a marker or a heading. The piece that ends in a line feed is dropped too
    // and closes the line.
    if (m_inOverlong) {
        if (whole) m_inOverlong = false;
        return false;
    }
    // The reply's end and its markers always pass.
    if (line.empty() || line[0] == '.' || line.rfind("$.", 0) == 0) return true;
    if (line.size() > kMaxRowLength || (m_pieces && !whole && line.size() >= kMaxRowLength)) {
        ++m_overlongRows;
        m_inOverlong = m_pieces && !whole;
        return false;
    }
    if (line.rfind("--", 0) == 0) {
        const std::string keyword = TableHeadingKeyword(line);
        const bool repeated = !m_seen.emplace(keyword, true).second;
        // Each table once, and no more tables than asked for and a few.
        if (repeated || m_seen.size() > m_asked.size() + 8) {
            ++m_droppedRows;
            // Without this, the rows under a refused heading would use up what was left of the
            // table before it.
            m_left = 0;
            return false;
        }
        const auto asked = m_asked.find(keyword);
        m_left = asked != m_asked.end() ? asked->second : m_largest;
        return true;
    }
    if (m_left == 0) {
        ++m_droppedRows;
        return false;
    }
    --m_left;
    return true;
}

bool CReplyRowBound::DrainOverlong(const CStatus& status) {
    if (!m_pieces || status.Code() != 2) return false;
    const std::string text = status.Text().CStr();
    if (text.find(": Buffer overflow (max size=") == std::string::npos) return false;
    // A line already being dropped was counted at its first piece, so a further failure within it
    // does not count again.
    if (!m_inOverlong) ++m_overlongRows;
    m_inOverlong = true;
    return true;
}

void CReplyRowBound::LogExcess() const {
    if (m_droppedRows == 0 && m_overlongRows == 0) return;
    LOG("[WARNING] The appliance sent more than the query asked for: %" PRIu64 " rows beyond the counts asked "
        "and %" PRIu64 " rows longer than %zu bytes were left out\n",
        m_droppedRows, m_overlongRows, kMaxRowLength);
}
