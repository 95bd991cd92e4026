#pragma once

// A document with one A4 page for drawing sections into, saved to a
// temporary folder and read back with poppler's tools.

#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/ValueText.h"
#include "pdf/renderers/ReportRenderer.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportData.h"

#include "../report/TestFiles.h"
#include "PdfInspect.h"

#include <png++/png.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace rendertest {

class SectionDocument {
public:
    explicit SectionDocument(const char* face = "Helvetica", int fontSize = 12, const char* language = "en")
        : m_document(HPDF_New(HandlePdfError, nullptr)), m_fontSize(fontSize), m_language(language) {
        HPDF_UseUTFEncodings(m_document);
        HPDF_SetCompressionMode(m_document, HPDF_COMP_ALL);
        m_font = GetPdfFont(m_document, face);
        page = HPDF_AddPage(m_document);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        HPDF_Page_SetFontAndSize(page, m_font, static_cast<float>(fontSize));
    }
    ~SectionDocument() { HPDF_Free(m_document); }
    SectionDocument(const SectionDocument&) = delete;
    SectionDocument& operator=(const SectionDocument&) = delete;

    // Configures a renderer as the report document does and gives it the
    // free area of the first page.
    void SetUp(CReportRenderer& renderer) {
        renderer.SetUp(m_font, m_fontSize, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT, GetLocaleForLanguage(m_language));
        area = renderer.FreshPageArea(page);
    }
    bool Draw(CReportRenderer& renderer, CReportData& report, int drawTitle = 1, bool consolidate = true) {
        return renderer.Render(m_document, &page, report, &area, drawTitle, consolidate);
    }
    // Saves the document; the path of the file. With TABULON_KEEP_PDFS set
    // to a folder, a copy goes there too, for looking at by hand.
    std::string Save(const std::string& name) {
        const std::string path = m_folder / name;
        pdfinspect::Save(m_document, path);
        if (const char* keep = std::getenv("TABULON_KEEP_PDFS")) {
            std::error_code ignored;
            std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        return path;
    }
    int PageCount() const { return CountPages(HPDF_Doc_GetCurrentPages(m_document)); }
    HPDF_Doc Document() const { return m_document; }
    const testfiles::TempFolder& Folder() const { return m_folder; }

    HPDF_Page page = nullptr;
    RenderArea area;

private:
    testfiles::TempFolder m_folder;
    HPDF_Doc m_document;
    HPDF_Font m_font = nullptr;
    int m_fontSize;
    std::string m_language;
};

inline std::shared_ptr<CKVFReportDataItem> StatisticsRow(const char* text) {
    auto row = std::make_shared<CKVFReportDataItem>();
    row->SetText(text);
    return row;
}

// The texts of the statistics rows of a sub-report, in order.
inline std::vector<std::string> RowTexts(const CReportData& report) {
    std::vector<std::string> texts;
    for (const auto& row : report.Items()) {
        const auto* statistics = dynamic_cast<const CKVFReportDataItem*>(row.get());
        texts.push_back(statistics != nullptr ? statistics->GetText().CStr() : "<other row>");
    }
    return texts;
}

using pdfinspect::PageCount;
using pdfinspect::PageText;

// Renders a page at 72 dpi (one pixel per point, top-left origin).
inline png::image<png::rgb_pixel> RenderPage(const std::string& pdf, int page, const std::string& pngBase) {
    pdfinspect::Run("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " " + pdfinspect::Quote(pdf) + " " + pdfinspect::Quote(pngBase));
    return png::image<png::rgb_pixel>(pngBase + ".png");
}

}  // namespace rendertest
