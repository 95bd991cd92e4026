#pragma once

// CreatePdfDocument: the one entry point of the PDF report: creates the
// libharu document of a report collection with its document information
// (author, creation date with the UTC offset), full compression and the
// outline page mode, then draws the collection's pages. The caller owns the
// returned document and frees it with HPDF_Free.
//
// Failures: no document is returned (null) when libharu cannot create one or
// when any libharu error is left after the places that recover from theirs
// (the creation date, fonts, images); the partly built document is freed
// and the error logged. Runs on the calling thread and keeps no state.
//
// Seams: the clock, and the drawing of the pages (DrawReportPages unless a
// test puts its own in).

#include <hpdf.h>

#include <ctime>
#include <functional>

class CCustomizationConfigItem;
class CReportCollection;

struct PdfDocumentSeams {
    // Seconds since the epoch; time() when unset.
    std::function<std::time_t()> clock;
    // Draws every page of a collection that has reports; DrawReportPages when unset.
    std::function<void(HPDF_Doc document, const CReportCollection& collection)> drawPages;
};

HPDF_Doc CreatePdfDocument(const CReportCollection& collection, const char* author,
                           const PdfDocumentSeams& seams = {});

// The creation date of a document made at `now`: the local time with its real
// UTC offset (hours and minutes; no zone written for UTC).
HPDF_Date MakePdfCreationDate(std::time_t now);
// Sets the creation date; false (the error reset) when libharu refuses it.
bool SetPdfCreationDate(HPDF_Doc document, const HPDF_Date& date);

// The layout's page size and font size as the pages take them: an unknown
// page size gives A4; a font size outside 6 to 32 points the nearest of
// those, an unset one (0 or less) 10 points.
HPDF_PageSizes GetLayoutPageSize(const CCustomizationConfigItem& layout);
HPDF_REAL GetLayoutFontSize(const CCustomizationConfigItem& layout);
