#pragma once

// CPostProcessorSecurityReport: derives from the IPS list (kind 24) of a
// security report the amounts summed per severity (kind 26) and per rule
// category (kind 27) and the list split by severity (kinds 28 to 32), as the
// item's section switches ask, using the appliance's IPS rules table; then
// drops the IPS and virus lists the item did not ask for.
//
// Totals are 64-bit: a busy appliance's sums must not wrap.
//
// The two row patterns are compiled once and only read, so one object may
// serve any number of reports, one at a time.

#include "report/PostProcessor.h"

#include <cstdint>
#include <regex>
#include <string_view>

class CPostProcessorSecurityReport : public CPostProcessor {
public:
    CPostProcessorSecurityReport();
    void Process(CSortedReportDataCollection* report) override;

    enum class ERowShape { Other, Rule, Total };
    // The whole-text shape of an IPS row: "d|d|d" (a rule row) or "|d|d" (a
    // total row), d one or more ASCII digits. For a rule row `first` and
    // `third` are the first and the third number field. The same verdict as
    // the two patterns, without their cost on every row.
    static ERowShape ScanRow(std::string_view text, std::string_view& first, std::string_view& third);

    const std::regex& TotalRowPattern() const { return m_totalRowPattern; }
    const std::regex& RuleRowPattern() const { return m_ruleRowPattern; }

private:
    std::regex m_totalRowPattern;
    std::regex m_ruleRowPattern;
};
