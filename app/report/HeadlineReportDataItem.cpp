/*
 * Holds either a category number or a (role, text) pair in one variant and compares and hashes
 * rows by that content plus the empty flag. Each constructor sets the content form to match the
 * variant's alternative, 0 or 1, and nothing changes either afterwards.
 */
#include "report/HeadlineReportDataItem.h"

#include <functional>

namespace {
constexpr std::size_t kKeyTag = 0x484541;  // headline rows
}

CHeadlineReportDataItem::CHeadlineReportDataItem(int category) : m_nContentForm(0), m_content(category) {
    m_nKind = 3;
}

CHeadlineReportDataItem::CHeadlineReportDataItem(const std::string& text, int role)
    : m_nContentForm(1), m_content(IntStringPair(role, text)) {
    m_nKind = 3;
}

bool CHeadlineReportDataItem::IsSameKey(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CHeadlineReportDataItem*>(other);
    return row != nullptr && row->m_content == m_content && row->m_bEmpty == m_bEmpty;
}

bool CHeadlineReportDataItem::IsLess(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CHeadlineReportDataItem*>(other);
    return row != nullptr && row->m_content < m_content && row->m_bEmpty < m_bEmpty;
}

std::optional<std::size_t> CHeadlineReportDataItem::KeyHash() const {
    // Hashing the alternative first keeps category 1 apart from a pair with role 1.
    std::size_t hash = CombineHash(kKeyTag, static_cast<std::size_t>(m_content.which()));
    if (const int* category = boost::get<int>(&m_content)) {
        hash = CombineHash(hash, std::hash<int>()(*category));
    } else {
        const IntStringPair& pair = boost::get<IntStringPair>(m_content);
        hash = CombineHash(hash, std::hash<int>()(pair.m_nNumber));
        hash = CombineHash(hash, std::hash<std::string>()(pair.m_strText));
    }
    // IsSameKey compares the flag too, so calling SetEmpty with a new value changes the hash of a
    // row.
    return CombineHash(hash, m_bEmpty ? 1 : 0);
}
