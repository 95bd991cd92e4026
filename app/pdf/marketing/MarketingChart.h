#pragma once

// Application groups of the application-risk report (business-risk groups
// 1 to 4, technology groups 5 to 8) and its framed horizontal bar chart.
// Shares with a zero total are drawn as no bar and "0.0 %"; a drawn share
// is clamped to [0, 1].

#include "pdf/I18nHelpers.h"
#include "pdf/RenderArea.h"
#include "pdf/marketing/MarketingReport.h"

#include <hpdf.h>

#include <cstdint>
#include <list>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CMarketingCategory {
public:
    explicit CMarketingCategory(const std::locale& locale);

    void SetGroup(int id);
    void AddApplication(int category, int64_t traffic, int64_t sessions, const std::string& name);
    std::string GetLongName() const { return m_longName; }
    std::string GetShortName() const { return m_shortName; }
    std::string GetRiskText(const std::string& customer) const;
    std::string GetExampleApplications() const;

    int m_id = 0;
    std::string m_longName;
    std::string m_shortName;
    int64_t m_traffic = 0;
    int64_t m_sessions = 0;
    std::map<int, std::vector<std::string>> m_applications;
    std::locale m_locale;
    LocaleListFormatter m_listFormatter;
};

class CMarketingChartCaption : public CMarketingLayout {
public:
    explicit CMarketingChartCaption(std::string text) : m_text(std::move(text)) {}
    void Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area) const;
    std::string m_text;
};

// The vertical step from one bar of a chart to the next: 20 points, more
// for fonts above 10 points.
float MarketingBarStep(unsigned fontSize);

class CMarketingChartBar : public CMarketingLayout {
public:
    CMarketingChartBar(std::string label, int64_t value, int64_t total)
        : m_text(std::move(label)), m_total(total), m_value(value) {}
    // m_value / m_total clamped to [0, 1]; 0 for a total that is not positive.
    float Ratio() const;
    // The percentage text, "42.5%", as the sentences write the share.
    std::string PercentText() const;
    // 0 dark, 1 middle, 2 light blue by the clamped ratio.
    int ColourIndex() const;
    void Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area) const;

    std::string m_text;
    uint32_t m_labelWidth = 0;
    int64_t m_total = 0;
    int64_t m_value = 0;
};

class CMarketingBarChart : public CMarketingLayout {
public:
    CMarketingBarChart() = default;
    // Total height of the frame.
    float Height() const;
    void Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area);

    CMarketingChartCaption* m_pCaption = nullptr;  // not owned
    std::list<std::unique_ptr<CMarketingChartBar>> m_bars;
};
