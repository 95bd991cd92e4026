/*
 * Holds the settings the section renderers share and the steps they have in common: formatting a
 * time range and starting a new page. SetUp must run before AddPage, because m_font is null until
 * then.
 */
#include "pdf/renderers/ReportRenderer.h"

#include "pdf/I18nHelpers.h"
#include "report/ReportMessages.h"

#include <boost/locale/format.hpp>

CReportRenderer::CReportRenderer() : m_locale(std::locale::classic()) {}

CReportRenderer::~CReportRenderer() = default;

void CReportRenderer::SetUp(HPDF_Font font, int32_t fontSize, int32_t pageSize, int32_t pageDirection,
                            const std::locale& locale) {
    m_font = font;
    m_fontSize = fontSize;
    m_pageSize = pageSize;
    m_pageDirection = pageDirection;
    m_locale = locale;
}

std::string CReportRenderer::FormatTimeRange(const std::tm& start, const std::tm& end) const {
    // tm_year counts from 1900, so 0 is what a zeroed std::tm holds.
    if (start.tm_year == 0 || end.tm_year == 0) return {};
    const CTimeLocale& timeLocale = GetTimeLocaleForLanguage(m_locale);
    // The format keeps references to its arguments.
    const std::string from = FormatDateTime(start, timeLocale);
    const std::string to = FormatDateTime(end, timeLocale);
    // The placeholders are numbered, so a translation may put the end before the start.
    boost::locale::format text(TranslateReportMessage("timerange from - to", "{1} - {2}", m_locale));
    text % from % to;
    return text.str(m_locale);
}

RenderArea CReportRenderer::FreshPageArea(HPDF_Page page) const {
    RenderArea area;
    area.x = m_marginLeft;
    // On a page 842 points high with the default margins, y is 842 - 46 - 20 = 776 and the height
    // is 776 - 46 - 20 = 710.
    area.y = HPDF_Page_GetHeight(page) - m_marginTop - 20;
    area.width = HPDF_Page_GetWidth(page) - m_marginLeft - m_marginRight;
    area.height = area.y - m_marginBottom - 20;
    return area;
}

HPDF_Page CReportRenderer::AddPage(HPDF_Doc document, HPDF_Page* page, RenderArea* area) const {
    HPDF_Page added = HPDF_AddPage(document);
    // The size must be set before FreshPageArea reads the page's width and height.
    HPDF_Page_SetSize(added, static_cast<HPDF_PageSizes>(m_pageSize), static_cast<HPDF_PageDirection>(m_pageDirection));
    HPDF_Page_SetFontAndSize(added, m_font, static_cast<HPDF_REAL>(m_fontSize));
    *page = added;
    *area = FreshPageArea(added);
    return added;
}
