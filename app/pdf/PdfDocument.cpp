#include "pdf/PdfDocument.h"

#include "core/CustomizationConfigItem.h"
#include "core/Logger.h"
#include "pdf/PdfError.h"
#include "pdf/PdfFonts.h"
#include "pdf/PdfImageCache.h"
#include "pdf/ReportDocument.h"
#include "report/ReportCollection.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr HPDF_PageSizes kDefaultPageSize = HPDF_PAGE_SIZE_A4;
constexpr HPDF_REAL kDefaultFontSize = 10;
// The sizes the layout window offers; the pages are laid out for them.
constexpr int kSmallestFontSize = 6;
constexpr int kLargestFontSize = 32;
// libharu limits the kids of one page-tree node (HPDF_LIMIT_MAX_ARRAY, 8 191
// in some builds): pages are filed under intermediate nodes of this many pages
// each, and the root takes as many of those. The contents and the cover are
// inserted into the first node, which leaves room for over 7 600 contents
// pages even with the smallest limit.
constexpr HPDF_UINT kPagesPerNode = 512;

bool IsValidPageSize(int size) { return size >= 0 && size < HPDF_PAGE_SIZE_EOF; }
bool IsValidFontSize(int size) { return size >= kSmallestFontSize && size <= kLargestFontSize; }

// An unset size (0 or less) is the default; others are brought into range.
HPDF_REAL UsableFontSize(int size) {
    if (size <= 0) return kDefaultFontSize;
    return static_cast<HPDF_REAL>(std::clamp(size, kSmallestFontSize, kLargestFontSize));
}

void WarnAboutLayout(const CCustomizationConfigItem& layout) {
    if (!IsValidPageSize(layout.GetPageSize())) {
        LOG("[WARNING] The layout's page size %d is unknown - using A4\n", static_cast<int>(layout.GetPageSize()));
    }
    if (!IsValidFontSize(layout.GetFontSize())) {
        LOG("[WARNING] The layout's font size %d is out of range - using %d points\n",
            static_cast<int>(layout.GetFontSize()), static_cast<int>(UsableFontSize(layout.GetFontSize())));
    }
    const std::string font = layout.GetFontName().CStr();
    if (layout.GetLanguage() == "ja" && !FaceHasJapanese(font)) {
        LOG("[WARNING] The layout's font \"%s\" has no Japanese characters - Japanese texts are drawn in a "
            "fallback font\n",
            font.c_str());
    }
}

void SetUpDocument(HPDF_Doc document, const char* author, std::time_t now) {
    HPDF_UseUTFEncodings(document);
    HPDF_SetInfoAttr(document, HPDF_INFO_AUTHOR, author);
    HPDF_GetEncoder(document, "UTF-8");
    SetPdfCreationDate(document, MakePdfCreationDate(now));
    HPDF_SetCompressionMode(document, HPDF_COMP_ALL);
    HPDF_SetPageMode(document, HPDF_PAGE_MODE_USE_OUTLINE);
    HPDF_SetPagesConfiguration(document, kPagesPerNode);
}

}  // namespace

HPDF_Date MakePdfCreationDate(std::time_t now) {
    struct tm local {};
    localtime_r(&now, &local);
    HPDF_Date date{};
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minutes = local.tm_min;
    date.seconds = local.tm_sec;
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    date.ind = offset > 0 ? '+' : offset < 0 ? '-' : ' ';
    date.off_hour = static_cast<HPDF_INT>(std::labs(offset) / 60);
    date.off_minutes = static_cast<HPDF_INT>(std::labs(offset) % 60);
    return date;
}

bool SetPdfCreationDate(HPDF_Doc document, const HPDF_Date& date) {
    try {
        if (HPDF_SetInfoDateAttr(document, HPDF_INFO_CREATION_DATE, date) == HPDF_OK) return true;
    } catch (const std::exception&) {
    }
    HPDF_ResetError(document);
    return false;
}

HPDF_PageSizes GetLayoutPageSize(const CCustomizationConfigItem& layout) {
    return IsValidPageSize(layout.GetPageSize()) ? static_cast<HPDF_PageSizes>(layout.GetPageSize())
                                                 : kDefaultPageSize;
}

HPDF_REAL GetLayoutFontSize(const CCustomizationConfigItem& layout) {
    return UsableFontSize(layout.GetFontSize());
}

HPDF_Doc CreatePdfDocument(const CReportCollection& collection, const char* author, const PdfDocumentSeams& seams) {
    HPDF_Doc document = HPDF_New(HandlePdfError, nullptr);
    if (document == nullptr) return nullptr;
    try {
        SetUpDocument(document, author, seams.clock ? seams.clock() : std::time(nullptr));
        if (collection.GetLayout() != nullptr) WarnAboutLayout(*collection.GetLayout());
        if (collection.Reports().empty()) return document;
        const CPdfImageCacheScope images(document);
        if (seams.drawPages) {
            seams.drawPages(document, collection);
        } else {
            DrawReportPages(document, collection);
        }
        // Without bookmarks the viewer would open on an empty bookmark pane.
        if (document->outlines == nullptr) HPDF_SetPageMode(document, HPDF_PAGE_MODE_USE_NONE);
        LogUndrawableCharacters(document);
        return document;
    } catch (const CPdfError& error) {
        LOG("[ERROR] The PDF document could not be made: error 0x%04X, detail %d\n",
            static_cast<unsigned>(error.GetErrorNo()), static_cast<int>(error.GetDetailNo()));
    } catch (const std::exception& error) {
        LOG("[ERROR] The PDF document could not be made: %s\n", error.what());
    }
    HPDF_Free(document);
    return nullptr;
}
