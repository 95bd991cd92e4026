/*
 * Parses a five-field accounting line into a row and sums rows that share a name. The constructor
 * derives counter 1 from the two traffic parts, and IsLess sorts on that total. Merge adds field
 * by field without comparing names, so the caller has to match rows first, by IsSameKey or
 * KeyHash. Sums stop at the 64-bit limits instead of wrapping.
 */
#include "report/VpnUsageReportDataItem.h"

#include "report/VpnReplyLine.h"
#include "report/WireNumbers.h"

#include <functional>
#include <stdexcept>

namespace {

constexpr const char* kFormatError = "unexpected data format in CVpnUsageReportDataItem::CVpnUsageReportDataItem";
constexpr const char* kNumberError =
    "not able to parse numeric data in CVpnUsageReportDataItem::CVpnUsageReportDataItem";
constexpr std::size_t kKeyTag = 0x565055;  // VPN usage rows

int64_t ToNumber(const std::string& field) {
    try {
        // Takes the leading number and ignores what follows, so "12x" is 12; a field without
        // digits or beyond 64 bits throws.
        return std::stoll(field, nullptr, 10);
    } catch (const std::logic_error&) {  // invalid_argument and out_of_range
        // Both conversion failures leave as one exception type, the same one a wrong field count
        // raises.
        throw std::invalid_argument(kNumberError);
    }
}

}  // namespace

CVpnUsageReportDataItem::CVpnUsageReportDataItem(const std::string& line) {
    const std::vector<std::string> fields = SplitVpnReplyLine(line);
    if (fields.size() != 5) throw std::invalid_argument(kFormatError);
    m_strName = fields[0];
    m_nDuration = ToNumber(fields[1]);
    m_nCounter2 = ToNumber(fields[2]);
    m_nTrafficPart1 = ToNumber(fields[3]);
    m_nTrafficPart2 = ToNumber(fields[4]);
    // Parts of 300 and 200 give 500. The total is stored, not computed on reading, so code that
    // changes a part must change it too.
    m_nCounter1 = SaturatingAdd(m_nTrafficPart1, m_nTrafficPart2);
}

void CVpnUsageReportDataItem::SetText(CBasicString text) { *this = CVpnUsageReportDataItem(text.CStr()); }

bool CVpnUsageReportDataItem::IsSameKey(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CVpnUsageReportDataItem*>(other);
    return row != nullptr && row->m_strName == m_strName;
}

bool CVpnUsageReportDataItem::IsLess(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CVpnUsageReportDataItem*>(other);
    // Rows with equal traffic are not less than each other in either direction, as a strict
    // ordering needs.
    return row != nullptr && m_nCounter1 > row->m_nCounter1;
}

void CVpnUsageReportDataItem::Merge(const CReportDataItem* other) {
    const auto* row = dynamic_cast<const CVpnUsageReportDataItem*>(other);
    if (row == nullptr) return;
    m_nDuration = SaturatingAdd(m_nDuration, row->m_nDuration);
    m_nTrafficPart1 = SaturatingAdd(m_nTrafficPart1, row->m_nTrafficPart1);
    m_nTrafficPart2 = SaturatingAdd(m_nTrafficPart2, row->m_nTrafficPart2);
    // The totals are added directly, not rebuilt from the merged parts. While nothing saturates,
    // both ways agree: 500 plus 70 equals the sum of the merged parts.
    m_nCounter1 = SaturatingAdd(m_nCounter1, row->m_nCounter1);
    m_nCounter2 = SaturatingAdd(m_nCounter2, row->m_nCounter2);
    m_nCounter3 = SaturatingAdd(m_nCounter3, row->m_nCounter3);
    m_nCounter4 = SaturatingAdd(m_nCounter4, row->m_nCounter4);
}

std::optional<std::size_t> CVpnUsageReportDataItem::KeyHash() const {
    // Uses the name alone, like IsSameKey, so rows that match also hash alike.
    return CombineHash(kKeyTag, std::hash<std::string>()(m_strName));
}
