#include "pdf/PdfError.h"

#include <cstdio>

CPdfError::CPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo) : m_errorNo(errorNo), m_detailNo(detailNo) {
    std::snprintf(m_text, sizeof m_text, "PDF library error 0x%04X, detail %d", static_cast<unsigned>(errorNo),
                  static_cast<int>(detailNo));
}

void HandlePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void*) {
    // Nothing is printed here: standard output belongs to whoever runs us, and
    // only the site that catches the error knows what failed (a file name, an
    // image); it logs the codes with that.
    throw CPdfError(errorNo, detailNo);
}

void ThrowPdfError(HPDF_Doc document) {
    const HPDF_STATUS errorNo = document != nullptr ? HPDF_GetError(document) : HPDF_INVALID_DOCUMENT;
    const HPDF_STATUS detailNo = document != nullptr ? HPDF_GetErrorDetail(document) : 0;
    throw CPdfError(errorNo, detailNo);
}
