#pragma once

// CVpnUsageReportDataItem: one line of a VPN accounting reply: a client
// version, client operating system, client-to-site user or site-to-site
// tunnel, with its duration and traffic. The line is
// "name|duration|count|traffic part 1|traffic part 2"; counter 1 is the
// traffic (both parts), counter 2 the count. Used by one thread at a time.

#include "report/ReportDataItem.h"

#include <string>

class CVpnUsageReportDataItem : public CReportDataItem {
public:
    // Throws std::invalid_argument when the line has not exactly five fields
    // or a number field does not convert.
    explicit CVpnUsageReportDataItem(const std::string& line);

    // Replaces the whole row (kind 0 included) with one made from the text;
    // on an exception the row is unchanged.
    void SetText(CBasicString text) override;
    // Same class, same name byte for byte.
    bool IsSameKey(const CReportDataItem* other) const override;
    // Same class, more traffic first.
    bool IsLess(const CReportDataItem* other) const override;
    // Same class: adds duration, both traffic parts and all four counters.
    void Merge(const CReportDataItem* other) override;
    std::optional<std::size_t> KeyHash() const override;

    const std::string& GetName() const { return m_strName; }
    // The VPN post-processor renames entries.
    void SetName(const std::string& name) { m_strName = name; }
    int64_t GetDuration() const { return m_nDuration; }
    int64_t GetTrafficPart1() const { return m_nTrafficPart1; }
    int64_t GetTrafficPart2() const { return m_nTrafficPart2; }

private:
    std::string m_strName;
    int64_t m_nDuration = 0;
    int64_t m_nTrafficPart1 = 0;
    int64_t m_nTrafficPart2 = 0;
};
