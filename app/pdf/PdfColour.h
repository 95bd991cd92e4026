#pragma once

// Colours given as 0-255 components, as the layouts name them.

#include <hpdf.h>

inline void SetFill255(HPDF_Page page, int r, int g, int b) {
    HPDF_Page_SetRGBFill(page, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                         static_cast<float>(b) / 255.0f);
}

inline void SetStroke255(HPDF_Page page, int r, int g, int b) {
    HPDF_Page_SetRGBStroke(page, static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                           static_cast<float>(b) / 255.0f);
}
