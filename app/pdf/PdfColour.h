#pragma once

// Colours given as 0-255 components, as the layouts name them, and the line
// width. A setting equal to the page's current one writes nothing: a table
// sets the same colours for every cell, and each operator libharu writes
// costs more than the drawing it prepares.

#include <hpdf.h>

inline void SetFill255(HPDF_Page page, int r, int g, int b) {
    const HPDF_RGBColor wanted{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                               static_cast<float>(b) / 255.0f};
    if (HPDF_Page_GetFillingColorSpace(page) == HPDF_CS_DEVICE_RGB) {
        const HPDF_RGBColor current = HPDF_Page_GetRGBFill(page);
        if (current.r == wanted.r && current.g == wanted.g && current.b == wanted.b) return;
    }
    HPDF_Page_SetRGBFill(page, wanted.r, wanted.g, wanted.b);
}

inline void SetStroke255(HPDF_Page page, int r, int g, int b) {
    const HPDF_RGBColor wanted{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                               static_cast<float>(b) / 255.0f};
    if (HPDF_Page_GetStrokingColorSpace(page) == HPDF_CS_DEVICE_RGB) {
        const HPDF_RGBColor current = HPDF_Page_GetRGBStroke(page);
        if (current.r == wanted.r && current.g == wanted.g && current.b == wanted.b) return;
    }
    HPDF_Page_SetRGBStroke(page, wanted.r, wanted.g, wanted.b);
}

inline void SetLineWidthIfChanged(HPDF_Page page, float width) {
    if (HPDF_Page_GetLineWidth(page) != width) HPDF_Page_SetLineWidth(page, width);
}
