/*
 * Turns a two-field reply line into a row holding a name and a percentage, then lets rows of this
 * class be matched, ordered and combined. The constructor does all the parsing, and SetText goes
 * through it as well. IsSameKey and KeyHash both rest on the name alone, so renaming a row changes
 * its key. Merge lowers the stored percentage towards the smallest measurement it is given.
 */
#include "report/VpnTunnelAvailabilityReportDataItem.h"

#include "report/VpnReplyLine.h"

#include <functional>
#include <stdexcept>

namespace {

constexpr const char* kFormatError =
    "unexpected data format in CVpnTunnelAvailabilityReportDataItem::CVpnTunnelAvailabilityReportDataItem";
constexpr const char* kNumberError =
    "not able to parse numeric data in CVpnTunnelAvailabilityReportDataItem::CVpnTunnelAvailabilityReportDataItem";
constexpr std::size_t kKeyTag = 0x565041;  // VPN availability rows

}  // namespace

CVpnTunnelAvailabilityReportDataItem::CVpnTunnelAvailabilityReportDataItem(const std::string& line) {
    const std::vector<std::string> fields = SplitVpnReplyLine(line);
    if (fields.size() != 2) throw std::invalid_argument(kFormatError);
    m_strName = fields[0];
    float thousandths = 0.0f;
    try {
        // Reads the leading number only, so "99500x" passes as 99500, while an empty field throws.
        thousandths = std::stof(fields[1]);
    } catch (const std::logic_error&) {  // invalid_argument and out_of_range
        throw std::invalid_argument(kNumberError);
    }
    // 99500 becomes 99.5. A field of 10 becomes 0.01, which still counts as not measured; 11 is
    // the first whole number above that limit.
    m_fAvailability = static_cast<float>(thousandths / 1000.0);
}

void CVpnTunnelAvailabilityReportDataItem::SetText(CBasicString text) {
    *this = CVpnTunnelAvailabilityReportDataItem(text.CStr());
}

bool CVpnTunnelAvailabilityReportDataItem::IsSameKey(const CReportDataItem* other) const {
    // A null pointer or a row of another class both give null here, and the answer is then false.
    const auto* row = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(other);
    return row != nullptr && row->m_strName == m_strName;
}

bool CVpnTunnelAvailabilityReportDataItem::IsLess(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(other);
    return row != nullptr && m_fAvailability > row->m_fAvailability;
}

void CVpnTunnelAvailabilityReportDataItem::Merge(const CReportDataItem* other) {
    const auto* row = dynamic_cast<const CVpnTunnelAvailabilityReportDataItem*>(other);
    // Written as a negated "greater than" so that a NaN, which the float conversion accepts as
    // text, is turned away too.
    if (row == nullptr || !(row->m_fAvailability > kNotMeasured)) return;
    // A first row without a measurement must not hide a later real value.
    if (m_fAvailability <= kNotMeasured || m_fAvailability > row->m_fAvailability) {
        // The counters move with the percentage, so they describe the same row as the value kept.
        // With 99.5 here and 98.0 in the other row, all five values are replaced; with 99.9 there,
        // none is.
        m_fAvailability = row->m_fAvailability;
        m_nCounter1 = row->m_nCounter1;
        m_nCounter2 = row->m_nCounter2;
        m_nCounter3 = row->m_nCounter3;
        m_nCounter4 = row->m_nCounter4;
    }
}

std::optional<std::size_t> CVpnTunnelAvailabilityReportDataItem::KeyHash() const {
    // Equal names give equal hashes, in step with IsSameKey; the tag goes into the hash beside the
    // name.
    return CombineHash(kKeyTag, std::hash<std::string>()(m_strName));
}
