/*
 * Builds the texts about one application group and draws the framed chart of horizontal bars.
 * GetRiskText and GetExampleApplications read what SetGroup and AddApplication have stored, so
 * those calls must come first. For drawing, one RenderArea is handed from the chart to its caption
 * and then to its bars. The caption and each bar lower y and shrink height by the space they took,
 * so the order of the Draw calls is the order down the page. Colours and font are page state
 * shared by all of them, so black is set again after coloured parts.
 */
#include "pdf/marketing/MarketingChart.h"

#include "pdf/PdfFonts.h"
#include "report/ReportMessages.h"
#include "report/WireNumbers.h"
#include "transobj7/AppDB.h"

#include <boost/locale/format.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The fold feeds the arguments from left to right, so the first fills {1} and the second {2},
// wherever a translation places them. boost::locale::format keeps references to its arguments
// rather than copies, so they must stay alive until str() has run; here they belong to the
// caller's expression.
template <typename... Args>
std::string Format(const std::string& pattern, const std::locale& locale, const Args&... args) {
    boost::locale::format format(pattern);
    (format % ... % args);
    return format.str(locale);
}

}  // namespace

// A font of 10 gives 20, a font of 14 gives 24. Both Height and the bars' Draw take the step from
// here, which keeps the frame as tall as the bars inside it.
float MarketingBarStep(unsigned fontSize) { return std::max(20.0f, static_cast<float>(fontSize) + 10.0f); }

// The list formatter is created once for the locale and reused for every list this category
// writes.
CMarketingCategory::CMarketingCategory(const std::locale& locale)
    : m_locale(locale), m_listFormatter(CreateListFormatter(locale)) {}

// An id outside 0 to 8 is stored but leaves both names as they were, which means empty on a new
// object. Applications and totals collected earlier are kept.
void CMarketingCategory::SetGroup(int id) {
    m_id = id;
    const std::locale& l = m_locale;
    switch (id) {
    case 0:
        m_longName = TranslateReportMessage("Uncategorized", l);
        m_shortName = "Uncategorized";
        break;
    case 1:
        m_longName = TranslateReportMessage("Excessive Bandwidth Consumption", l);
        m_shortName = TranslateReportMessage("Bandwidth", l);
        break;
    case 2:
        m_longName = TranslateReportMessage("Productivity", l);
        m_shortName = TranslateReportMessage("Productivity", l);
        break;
    case 3:
        m_longName = TranslateReportMessage(
            "Uncontrolled File Transfer, Data Loss, Legal Aspects and Compliance Issues", l);
        m_shortName = TranslateReportMessage("File Transfer", l);
        break;
    case 4:
        m_longName = TranslateReportMessage("User Activity Obfuscation", l);
        m_shortName = TranslateReportMessage("Obfuscation", l);
        break;
    case 5:
        m_longName = TranslateReportMessage("Browser Based Applications", l);
        m_shortName = TranslateReportMessage("Browser Based", l);
        break;
    case 6:
        m_longName = TranslateReportMessage("Client Applications", l);
        m_shortName = TranslateReportMessage("Client Application", l);
        break;
    case 7:
        m_longName = TranslateReportMessage("Peer-to-Peer", l);
        m_shortName = TranslateReportMessage("Peer-to-Peer", l);
        break;
    case 8:
        m_longName = TranslateReportMessage("Standard Network Protocols", l);
        m_shortName = TranslateReportMessage("Standard Network Protocols", l);
        break;
    default:
        break;
    }
}

// The name is listed even when its counters are zero or negative; only positive counters enter the
// totals. A name added twice is listed and counted twice. Names keep the order of the calls, and
// that order decides which ones appear as examples.
void CMarketingCategory::AddApplication(int category, int64_t traffic, int64_t sessions, const std::string& name) {
    m_applications[category].push_back(name);
    if (traffic > 0) m_traffic = SaturatingAdd(m_traffic, traffic);
    if (sessions > 0) m_sessions = SaturatingAdd(m_sessions, sessions);
}

// The sentence is joined from an opening, a list and an ending. Groups 1 to 4 have all three; for
// other ids the opening and ending are empty and the bare list is returned. The customer's name
// appears only in the endings of groups 1 and 3. The English openings end with a blank because the
// list is appended directly.
std::string CMarketingCategory::GetRiskText(const std::string& customer) const {
    const std::locale& l = m_locale;
    std::string text;
    switch (m_id) {
    case 1:
        text = TranslateReportMessage("E_MARKETING_CAT_BANDWIDTH Begin", "Media Streaming applications ", l);
        break;
    case 2:
        text = TranslateReportMessage("E_MARKETING_CAT_PRODUCTIVITY Begin",
                                      "A variety of applications that pose a risk to employee productivity loss have "
                                      "been found on the network, including ",
                                      l);
        break;
    case 3:
        text = TranslateReportMessage("E_MARKETING_CAT_FILETRANSFER Begin", "Several applications related to ", l);
        break;
    case 4:
        text = TranslateReportMessage("E_MARKETING_CAT_OBFUSCATION Begin", "Non business related ", l);
        break;
    default:
        break;
    }
    if (m_id == 1) {
        for (const auto& [category, names] : m_applications) {
            // At most three names are quoted, and min() keeps the range inside a shorter list. The
            // count below is that of all names, so five applications read "(5) such as" followed
            // by the first three.
            const std::vector<std::string> first(names.begin(), names.begin() + std::min<size_t>(3, names.size()));
            const std::string list = FormatList(m_listFormatter, first, std::string());
            const long long count = static_cast<long long>(names.size());
            text += Format(TranslateReportMessage("E_MARKETING_CAT_BANDWIDTH Entry", "({1}) such as {2}", l), l,
                           count, list);
        }
    } else {
        // Other groups name the categories instead of the applications, each with its number of
        // applications, such as "Name (4)". The map is sorted, so they come in ascending category
        // number.
        std::vector<std::string> entries;
        for (const auto& [category, names] : m_applications) {
            const std::string name = MarketingCategoryName(category, l);
            const long long count = static_cast<long long>(names.size());
            entries.push_back(
                Format(TranslateReportMessage("NOT E_MARKETING_CAT_BANDWIDTH Entry", "{1} ({2})", l), l, name, count));
        }
        // Exactly two entries have a pattern of their own, "A (4) as well as B (2)"; one entry, or
        // three and more, go through the locale's list formatter.
        if (entries.size() == 2) {
            text += Format(TranslateReportMessage("NOT E_MARKETING_CAT_BANDWIDTH format list 2 elements",
                                                  "{1} as well as {2}", l),
                           l, entries[0], entries[1]);
        } else {
            text += FormatList(m_listFormatter, entries, std::string());
        }
    }
    switch (m_id) {
    case 1:
        text += Format(TranslateReportMessage("E_MARKETING_CAT_BANDWIDTH End",
                                              " were found during the analysis. These applications may harm employee "
                                              "productivity and will consume corporate bandwidth, thus slowing down "
                                              "business critical traffic of {1}.",
                                              l),
                       l, customer);
        break;
    case 2:
        text += TranslateReportMessage("E_MARKETING_CAT_PRODUCTIVITY End", ".", l);
        break;
    case 3:
        text += Format(TranslateReportMessage(
                           "E_MARKETING_CAT_FILETRANSFER End",
                           " are in use on the network which expose {1} to data loss, legal and copyright "
                           "infringement issues as well as compliance risks. Some of the identified applications are "
                           "well known to deliver malware to the network, thus representing a significant threat "
                           "vector to the business continuity.",
                           l),
                       l, customer);
        break;
    case 4:
        text += TranslateReportMessage("E_MARKETING_CAT_OBFUSCATION End",
                                       " applications have been identified in the network. These applications are "
                                       "used to conceal user activity and to evade corporate web usage policies thus "
                                       "elevating business continuity and security risks.",
                                       l);
        break;
    default:
        break;
    }
    return text;
}

// Takes the first three names in ascending category number. With A and B in category 2 and C and D
// in category 5 the result lists A, B and C.
std::string CMarketingCategory::GetExampleApplications() const {
    std::vector<std::string> names;
    for (const auto& [category, list] : m_applications) {
        for (const std::string& name : list) {
            // This leaves only the inner loop. The outer one goes on, but each later category
            // stops here at its first name, so the limit of three holds.
            if (names.size() == 3) break;
            names.push_back(name);
        }
    }
    return FormatList(m_listFormatter, names, std::string());
}

void CMarketingChartCaption::Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area) const {
    HPDF_Font font = GetPdfFont(doc, m_fontName.c_str());
    const float size = static_cast<float>(m_headingFontSize);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_SetRGBFill(page, 38 / 255.0f, 111 / 255.0f, 183 / 255.0f);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    MarketingDrawLine(page, font, size, area->x, area->y,
                      MarketingFitLine(page, font, size, m_text, area->width, m_locale));
    // Back to black, or text drawn after the caption would take its blue.
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    // Height() adds the same two values for the caption, so a change here has to be made there
    // too.
    const float move = static_cast<float>(m_titleFontSize + m_titleGap);
    area->y -= move;
    area->height -= move;
}

// Both numbers become float before the division, since an integer division would give 0 for every
// share below one. A value of 30 in a total of 40 gives 0.75; a negative value gives 0 and a value
// above the total gives 1.
float CMarketingChartBar::Ratio() const {
    if (m_total <= 0) return 0.0f;
    const float ratio = static_cast<float>(m_value) / static_cast<float>(m_total);
    if (!(ratio > 0.0f)) return 0.0f;
    return std::min(ratio, 1.0f);
}

std::string CMarketingChartBar::PercentText() const {
    // The same text the sentences give the same share.
    return MarketingPercentNumber(MarketingSharePercent(m_value, m_total), m_locale) + "%";
}

// The factor is just below 3 so that a full share still lands on index 2 and not on 3. A ratio of
// 0.33 gives 0.98 and so index 0, 0.5 gives 1.49 and index 1, 0.67 gives 2.003 and index 2.
int CMarketingChartBar::ColourIndex() const {
    const int index = static_cast<int>(Ratio() * 2.99f);
    return (index > 2 || index < 0) ? 2 : index;
}

// Draws the label at the left, the bar after the label column and the percentage flush with the
// right edge, then moves the area down one step. m_labelWidth must be set beforehand: the chart
// does so for its bars, and it is 0 by default.
void CMarketingChartBar::Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area) const {
    HPDF_Font font = GetPdfFont(doc, m_fontName.c_str());
    const float size = static_cast<float>(m_fontSize);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    const float ratio = Ratio();
    const float step = MarketingBarStep(m_fontSize);
    MarketingDrawLine(page, font, size, area->x, area->y,
                      MarketingFitLine(page, font, size, m_text, static_cast<float>(m_labelWidth), m_locale));
    const float left = area->x + static_cast<float>(m_labelWidth);
    // A full bar ends before the widest percentage, drawn at the right edge;
    // all bars keep one scale.
    const std::string percent = PercentText();
    const float percentWidth = TextWidthUtf8(page, percent);
    // With an area 400 wide, a label column of 120 and 40 for the widest percentage, 400 - 120 -
    // 40 - 6 leaves 234 points, and a share of one half is drawn 117 wide.
    const float room = area->x + area->width - left - TextWidthUtf8(page, "100.0 %") - 6;
    // In a narrow area the room can be negative; it then counts as 0 and no bar is drawn, while
    // label and percentage still are.
    const float width = std::max(0.0f, room) * ratio;
    if (width > 0.0f) {
        static const float kColours[3][3] = {{57, 84, 129}, {96, 162, 215}, {94, 195, 224}};
        const float* colour = kColours[ColourIndex()];
        HPDF_Page_SetRGBFill(page, colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f);
        HPDF_Page_SetRGBStroke(page, 227 / 255.0f, 227 / 255.0f, 227 / 255.0f);
        // PDF coordinates grow upwards and the rectangle starts at its lower left corner, hence
        // the subtraction from y. Six points of each step stay free between bars: a step of 20
        // gives a bar 14 high.
        HPDF_Page_Rectangle(page, left, area->y - (step - 6), width, step - 6);
        HPDF_Page_FillStroke(page);
    }
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    MarketingDrawLine(page, font, size, area->x + area->width - percentWidth, area->y, percent);
    area->y -= step;
    area->height -= step;
}

// A title size of 14, a gap of 6 and five bars at font size 10 give 14 + 4 + 6 + 5 * 20 = 124.
// Without a caption the chart's own layout values are used, so the title's space is still counted.
float CMarketingBarChart::Height() const {
    const CMarketingLayout& caption =
        m_pCaption != nullptr ? static_cast<const CMarketingLayout&>(*m_pCaption) : static_cast<const CMarketingLayout&>(*this);
    return static_cast<float>(caption.m_titleFontSize + 4 + caption.m_titleGap) +
           MarketingBarStep(m_fontSize) * static_cast<float>(m_bars.size());
}

// The frame is filled first because later drawing covers earlier drawing; caption and bars then go
// on top. The page is not checked for enough room, so a caller can compare Height() with the space
// left.
void CMarketingBarChart::Draw(HPDF_Doc doc, HPDF_Page page, RenderArea* area) {
    HPDF_Font font = GetPdfFont(doc, m_fontName.c_str());
    HPDF_Page_SetFontAndSize(page, font, static_cast<float>(m_fontSize));
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    const float height = Height();
    uint32_t labelWidth = 0;
    for (const auto& bar : m_bars) {
        labelWidth = std::max(labelWidth, static_cast<uint32_t>(TextWidthUtf8(page, bar->m_text)));
    }
    // Long labels at large sizes leave the bars and percentages half the width.
    labelWidth = std::min(labelWidth, static_cast<uint32_t>(std::max(0.0f, area->width / 2 - 35)));
    HPDF_Page_SetLineWidth(page, 0.5f);
    HPDF_Page_SetRGBFill(page, 246 / 255.0f, 247 / 255.0f, 251 / 255.0f);
    HPDF_Page_SetRGBStroke(page, 209 / 255.0f, 226 / 255.0f, 240 / 255.0f);
    // The frame reaches 7 points beyond the area on the left and 14 on the right (21 - 7), and its
    // top edge lies m_lineGap above y.
    HPDF_Page_Rectangle(page, area->x - 7, area->y - height + static_cast<float>(m_lineGap), area->width + 21,
                        height);
    HPDF_Page_FillStroke(page);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    if (m_pCaption != nullptr) m_pCaption->Draw(doc, page, area);
    area->x += 15;
    area->width -= 15;
    for (auto& bar : m_bars) {
        // All bars get the widest label's width plus 20 points, so they start at one x. In an area
        // 500 wide the cap is 250 - 35 = 215; with these 20 and the indent of 15 the bars start at
        // 250.
        bar->m_labelWidth = labelWidth + 20;
        bar->Draw(doc, page, area);
    }
    // The indent is undone so that the caller gets its x and width back; only y and height stay
    // changed, with 20 points more below the chart.
    area->x -= 15;
    area->width += 15;
    area->y -= 20;
    area->height -= 20;
}
