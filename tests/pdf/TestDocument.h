#pragma once

// A libharu document for tests: the program's error handler (errors throw),
// UTF-8 text, and freed when the test is done with it.

#include "pdf/PdfError.h"

#include <hpdf.h>

namespace pdftest {

class Document {
public:
    explicit Document(HPDF_UINT compression = HPDF_COMP_NONE) : m_document(HPDF_New(HandlePdfError, nullptr)) {
        HPDF_UseUTFEncodings(m_document);
        HPDF_GetEncoder(m_document, "UTF-8");
        HPDF_SetCompressionMode(m_document, compression);
    }
    ~Document() { HPDF_Free(m_document); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    operator HPDF_Doc() const { return m_document; }

private:
    HPDF_Doc m_document;
};

}  // namespace pdftest
