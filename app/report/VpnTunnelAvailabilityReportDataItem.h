#pragma once

// CVpnTunnelAvailabilityReportDataItem: one line of the tunnel-availability
// reply, "tunnel|availability in thousandths of a percent". An availability
// of 0.01 % or less means the tunnel was not measured. Used by one thread at a
// time.

#include "report/ReportDataItem.h"

#include <string>

class CVpnTunnelAvailabilityReportDataItem : public CReportDataItem {
public:
    // Throws std::invalid_argument when the line has not exactly two fields
    // or the number does not convert.
    explicit CVpnTunnelAvailabilityReportDataItem(const std::string& line);

    // Replaces the whole row (kind 0 included) with one made from the text;
    // on an exception the row is unchanged.
    void SetText(CBasicString text) override;
    // Same class, same name byte for byte.
    bool IsSameKey(const CReportDataItem* other) const override;
    // Same class, higher availability first.
    bool IsLess(const CReportDataItem* other) const override;
    // Same class: keeps the lowest measured availability. The other's value
    // (and its counters) is taken when it is a measurement and this row has
    // none or a higher one.
    void Merge(const CReportDataItem* other) override;
    std::optional<std::size_t> KeyHash() const override;

    const std::string& GetName() const { return m_strName; }
    void SetName(const std::string& name) { m_strName = name; }
    // Percent.
    float GetAvailability() const { return m_fAvailability; }

    // Availabilities up to this value are no measurement.
    static constexpr float kNotMeasured = 0.01f;

private:
    std::string m_strName;
    float m_fAvailability = 0.0f;
};
