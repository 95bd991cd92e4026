/*
 * Compares, orders and hashes error rows by one key: the category, the status code and both texts.
 * IsSameKey, IsLess and KeyHash have to read the same four values, so that equal rows hash alike
 * and neither sorts before the other.
 */
#include "report/ErrorReportDataItem.h"

#include <functional>
#include <tuple>

namespace {
constexpr std::size_t kKeyTag = 0x455252;  // error rows
}

CErrorReportDataItem::CErrorReportDataItem(int category, const CStatus& status, const std::string& text)
    : m_nCategory(category), m_status(status), m_strText(text) {
    m_nKind = 2;
}

CErrorReportDataItem::CErrorReportDataItem(int category, const std::string& text, const std::string& secondText)
    : m_nCategory(category), m_status(2), m_strText(text), m_strSecondText(secondText) {
    m_nKind = 2;
}

void CErrorReportDataItem::SetText(CBasicString text) { m_strText = text.CStr(); }

bool CErrorReportDataItem::IsSameKey(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CErrorReportDataItem*>(other);
    // Of the status only the code counts, so two statuses that differ in anything else still give
    // the same key.
    return row != nullptr && row->m_nCategory == m_nCategory && row->m_status.Code() == m_status.Code() &&
           row->m_strText == m_strText && row->m_strSecondText == m_strSecondText;
}

bool CErrorReportDataItem::IsLess(const CReportDataItem* other) const {
    const auto* row = dynamic_cast<const CErrorReportDataItem*>(other);
    if (row == nullptr) return false;
    // The other row stands on the left: with this row in category 4 and the other in 1, the
    // comparison holds and this row sorts first.
    return std::forward_as_tuple(row->m_nCategory, row->m_status.Code(), row->m_strText, row->m_strSecondText) <
           std::forward_as_tuple(m_nCategory, m_status.Code(), m_strText, m_strSecondText);
}

std::optional<std::size_t> CErrorReportDataItem::KeyHash() const {
    std::size_t hash = CombineHash(kKeyTag, std::hash<int>()(m_nCategory));
    hash = CombineHash(hash, std::hash<int>()(m_status.Code()));
    hash = CombineHash(hash, std::hash<std::string>()(m_strText));
    return CombineHash(hash, std::hash<std::string>()(m_strSecondText));
}
