#pragma once

// Colours given as 0-255 components, as the layouts name them, and the line
// width. A setting equal to the page's current one writes nothing: a table
// sets the same colours for every cell, and each operator libharu writes
// costs more than the drawing it prepares.
//
// While a CDeferredPdfState is open on a page, the settings are only noted,
// and the paints say what they use (PrepareFill before a fill or text,
// PrepareStroke before a stroke, both before a fill-and-stroke): a setting
// is written when something is painted with it, so one that a later setting
// replaces before any paint never reaches the page. Closing the state
// writes what is still noted, so the page is left as the plain settings
// would have left it.

#include "pdf/PdfOperators.h"

#include <hpdf.h>

#include <exception>

namespace pdfcolour {

struct Deferred {
    HPDF_Page page = nullptr;
    bool fill = false, stroke = false, width = false;
    HPDF_RGBColor fillColour{0, 0, 0};
    HPDF_RGBColor strokeColour{0, 0, 0};
    float lineWidth = 1.0f;
};

inline thread_local Deferred* t_deferred = nullptr;

inline Deferred* DeferredFor(HPDF_Page page) {
    Deferred* d = t_deferred;
    if (d == nullptr) return nullptr;
    // A new page starts from the default state: what was noted for the
    // previous page does not carry over.
    if (d->page != page) *d = Deferred{page};
    return d;
}

inline void WriteFill(HPDF_Page page, const HPDF_RGBColor& wanted) {
    if (HPDF_Page_GetFillingColorSpace(page) == HPDF_CS_DEVICE_RGB) {
        const HPDF_RGBColor current = HPDF_Page_GetRGBFill(page);
        if (current.r == wanted.r && current.g == wanted.g && current.b == wanted.b) return;
    }
    PdfSetRGBFill(page, wanted.r, wanted.g, wanted.b);
}

inline void WriteStroke(HPDF_Page page, const HPDF_RGBColor& wanted) {
    if (HPDF_Page_GetStrokingColorSpace(page) == HPDF_CS_DEVICE_RGB) {
        const HPDF_RGBColor current = HPDF_Page_GetRGBStroke(page);
        if (current.r == wanted.r && current.g == wanted.g && current.b == wanted.b) return;
    }
    PdfSetRGBStroke(page, wanted.r, wanted.g, wanted.b);
}

inline void WriteLineWidth(HPDF_Page page, float width) {
    if (HPDF_Page_GetLineWidth(page) != width) HPDF_Page_SetLineWidth(page, width);
}

}  // namespace pdfcolour

// Colours in 0-1 units.
inline void SetFillRgb(HPDF_Page page, float r, float g, float b) {
    if (pdfcolour::Deferred* d = pdfcolour::DeferredFor(page)) {
        d->fill = true;
        d->fillColour = {r, g, b};
        return;
    }
    pdfcolour::WriteFill(page, {r, g, b});
}

inline void SetStrokeRgb(HPDF_Page page, float r, float g, float b) {
    if (pdfcolour::Deferred* d = pdfcolour::DeferredFor(page)) {
        d->stroke = true;
        d->strokeColour = {r, g, b};
        return;
    }
    pdfcolour::WriteStroke(page, {r, g, b});
}

inline void SetFill255(HPDF_Page page, int r, int g, int b) {
    SetFillRgb(page, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f);
}

inline void SetStroke255(HPDF_Page page, int r, int g, int b) {
    SetStrokeRgb(page, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                 static_cast<float>(b) / 255.0f);
}

inline void SetLineWidthIfChanged(HPDF_Page page, float width) {
    if (pdfcolour::Deferred* d = pdfcolour::DeferredFor(page)) {
        d->width = true;
        d->lineWidth = width;
        return;
    }
    pdfcolour::WriteLineWidth(page, width);
}

// Before a fill or text is painted: the noted fill colour.
inline void PrepareFill(HPDF_Page page) {
    if (pdfcolour::Deferred* d = pdfcolour::DeferredFor(page); d != nullptr && d->fill) {
        pdfcolour::WriteFill(page, d->fillColour);
        d->fill = false;
    }
}

// Before a stroke is painted: the noted stroke colour and line width.
inline void PrepareStroke(HPDF_Page page) {
    pdfcolour::Deferred* d = pdfcolour::DeferredFor(page);
    if (d == nullptr) return;
    if (d->width) {
        pdfcolour::WriteLineWidth(page, d->lineWidth);
        d->width = false;
    }
    if (d->stroke) {
        pdfcolour::WriteStroke(page, d->strokeColour);
        d->stroke = false;
    }
}

inline void PrepareFillStroke(HPDF_Page page) {
    PrepareFill(page);
    PrepareStroke(page);
}

// Defers the settings on the current thread until it is closed; one at a
// time. Closing writes what is still noted for the last page used.
class CDeferredPdfState {
public:
    CDeferredPdfState() : m_outer(pdfcolour::t_deferred), m_unwinding(std::uncaught_exceptions()) {
        pdfcolour::t_deferred = &m_state;
    }
    // Left by a libharu error (which throws), the document is given up: no
    // more is written to it.
    ~CDeferredPdfState() {
        pdfcolour::t_deferred = m_outer;
        if (m_state.page == nullptr || std::uncaught_exceptions() > m_unwinding) return;
        if (m_state.width) pdfcolour::WriteLineWidth(m_state.page, m_state.lineWidth);
        if (m_state.fill) pdfcolour::WriteFill(m_state.page, m_state.fillColour);
        if (m_state.stroke) pdfcolour::WriteStroke(m_state.page, m_state.strokeColour);
    }
    CDeferredPdfState(const CDeferredPdfState&) = delete;
    CDeferredPdfState& operator=(const CDeferredPdfState&) = delete;

private:
    pdfcolour::Deferred m_state;
    pdfcolour::Deferred* m_outer;
    int m_unwinding;
};
