#include "pdf/PdfError.h"

#include <cstdio>

void HandlePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void*) {
    char line[260];
    std::snprintf(line, sizeof line, "ERROR: error_no=%04X, detail_no=%d\n", static_cast<unsigned>(errorNo),
                  static_cast<int>(detailNo));
    std::fputs(line, stdout);
    std::fflush(stdout);
    // Stands in for the debugger output of the original platform.
    std::fputs(line, stderr);
    throw CPdfError(errorNo, detailNo);
}

void ThrowPdfError(HPDF_Doc document) {
    const HPDF_STATUS errorNo = document != nullptr ? HPDF_GetError(document) : HPDF_INVALID_DOCUMENT;
    const HPDF_STATUS detailNo = document != nullptr ? HPDF_GetErrorDetail(document) : 0;
    throw CPdfError(errorNo, detailNo);
}
