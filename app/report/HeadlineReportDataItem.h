#pragma once

// CHeadlineReportDataItem: one line of a report's headline sub-report (kind
// 3): either the report category of the report data item, which the renderer
// turns into the report's title, or a (role, text) pair: role 0 the text
// itself, 1 the prepared-for text, 2 the prepared-by text. The empty flag
// marks a report without data. Headline rows do not merge. Used by one thread
// at a time.

#include "report/IntStringPair.h"
#include "report/ReportDataItem.h"

#include <boost/variant.hpp>

#include <string>

enum EHeadlineRole : int {
    kHeadlineText = 0,
    kHeadlinePreparedFor = 1,
    kHeadlinePreparedBy = 2,
};

class CHeadlineReportDataItem : public CReportDataItem {
public:
    using Content = boost::variant<int, IntStringPair>;

    // Content form 0: a report category.
    explicit CHeadlineReportDataItem(int category);
    // Content form 1: the pair (role, text).
    CHeadlineReportDataItem(const std::string& text, int role);

    void SetText(CBasicString) override {}
    // Same class, equal contents and equal empty flags.
    bool IsSameKey(const CReportDataItem* other) const override;
    // Same class, the other's content less than this one's, and the other's
    // empty flag less than this one's. Contents order a category before a
    // pair, then by value.
    bool IsLess(const CReportDataItem* other) const override;
    void Merge(const CReportDataItem*) override {}
    std::optional<std::size_t> KeyHash() const override;

    // 0: the content is a category; 1: a pair.
    int GetContentForm() const { return m_nContentForm; }
    const Content& GetContent() const { return m_content; }
    bool IsEmpty() const { return m_bEmpty; }
    void SetEmpty(bool empty) { m_bEmpty = empty; }

private:
    int m_nContentForm;
    Content m_content;
    bool m_bEmpty = false;
};
