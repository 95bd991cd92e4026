#pragma once

// The error model of the PDF library: every libharu error reaches
// HandlePdfError, which throws CPdfError (a std::exception) with its codes.
// Only the few places that can go on after an error catch it; they call
// HPDF_ResetError on the document first. CreatePdfDocument catches the rest
// while it draws; the deliveries catch what saving the document raises.

#include <hpdf.h>

#include <exception>

class CPdfError : public std::exception {
public:
    CPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo);

    HPDF_STATUS GetErrorNo() const { return m_errorNo; }
    HPDF_STATUS GetDetailNo() const { return m_detailNo; }
    // "PDF library error 0x1017, detail 2"
    const char* what() const noexcept override { return m_text; }

private:
    HPDF_STATUS m_errorNo;
    HPDF_STATUS m_detailNo;
    char m_text[64];
};

// The error handler given to HPDF_New: throws CPdfError and prints nothing;
// the site that catches it logs what failed. `userData` is not read.
[[noreturn]] void HandlePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData);

// Throws CPdfError with the document's pending error when a libharu call
// returned no result without calling the handler.
[[noreturn]] void ThrowPdfError(HPDF_Doc document);
