#pragma once

// The error model of the PDF library: every libharu error reaches
// HandlePdfError, which reports it and throws CPdfError (a std::exception).
// Only the few places that can go on after an error catch it; they call
// HPDF_ResetError on the document first. CreatePdfDocument catches the rest,
// so no libharu error leaves the PDF subsystem.

#include <hpdf.h>

#include <exception>

class CPdfError : public std::exception {
public:
    CPdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo) : m_errorNo(errorNo), m_detailNo(detailNo) {}

    HPDF_STATUS GetErrorNo() const { return m_errorNo; }
    HPDF_STATUS GetDetailNo() const { return m_detailNo; }
    const char* what() const noexcept override { return "PDF library error"; }

private:
    HPDF_STATUS m_errorNo;
    HPDF_STATUS m_detailNo;
};

// The error handler given to HPDF_New: writes
// "ERROR: error_no=%04X, detail_no=%d\n" to standard output and standard
// error, then throws CPdfError. `userData` is not read.
[[noreturn]] void HandlePdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData);

// Throws CPdfError with the document's pending error when a libharu call
// returned no result without calling the handler.
[[noreturn]] void ThrowPdfError(HPDF_Doc document);
