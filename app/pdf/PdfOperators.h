#pragma once

// Rectangles and colours written straight into a page's content stream, in
// the very bytes libharu's HPDF_Page_Rectangle, HPDF_Page_SetRGBFill and
// HPDF_Page_SetRGBStroke write, and with the same change to the page's
// state. libharu clears a 512-byte buffer for every operator, which costs
// more than the operator itself; a table writes several per cell. Whatever
// the fast path does not cover (a page in the wrong mode, a colour out of
// range, a failed write) goes to libharu, which reports it as before.

#include <hpdf.h>
#include <hpdf_pages.h>
#include <hpdf_utils.h>

#include <cstring>

extern "C" HPDF_STATUS HPDF_CheckError(HPDF_Error error);

namespace pdfops {

// Room for four numbers of libharu's real form and an operator.
constexpr size_t kOperatorRoom = 128;

inline HPDF_PageAttr PageAttr(HPDF_Page page) {
    if (page == nullptr || page->header.obj_class != (HPDF_OSUBCLASS_PAGE | HPDF_OCLASS_DICT)) return nullptr;
    return static_cast<HPDF_PageAttr>(page->attr);
}

// Appends `values` separated by blanks, then `op` (with its line end).
template <size_t N>
inline bool WriteOperator(HPDF_PageAttr attr, const HPDF_REAL (&values)[N], const char* op, size_t opLength) {
    char buffer[kOperatorRoom];
    char* end = buffer + sizeof buffer - 1;
    char* p = buffer;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) *p++ = ' ';
        p = HPDF_FToA(p, values[i], end);
    }
    std::memcpy(p, op, opLength);
    p += opLength;
    return HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(buffer),
                             static_cast<HPDF_UINT>(p - buffer)) == HPDF_OK;
}

inline bool InUnitRange(HPDF_REAL v) { return v >= 0 && v <= 1; }

}  // namespace pdfops

inline HPDF_STATUS PdfRectangle(HPDF_Page page, HPDF_REAL x, HPDF_REAL y, HPDF_REAL width, HPDF_REAL height) {
    HPDF_PageAttr attr = pdfops::PageAttr(page);
    if (attr == nullptr || (attr->gmode & (HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_PATH_OBJECT)) == 0)
        return HPDF_Page_Rectangle(page, x, y, width, height);
    const HPDF_REAL values[4] = {x, y, width, height};
    if (!pdfops::WriteOperator(attr, values, " re\012", 4)) return HPDF_CheckError(page->error);
    attr->cur_pos.x = x;
    attr->cur_pos.y = y;
    attr->str_pos = attr->cur_pos;
    attr->gmode = HPDF_GMODE_PATH_OBJECT;
    return HPDF_OK;
}

inline HPDF_STATUS PdfSetRGBFill(HPDF_Page page, HPDF_REAL r, HPDF_REAL g, HPDF_REAL b) {
    HPDF_PageAttr attr = pdfops::PageAttr(page);
    if (attr == nullptr || (attr->gmode & (HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_TEXT_OBJECT)) == 0 ||
        !pdfops::InUnitRange(r) || !pdfops::InUnitRange(g) || !pdfops::InUnitRange(b))
        return HPDF_Page_SetRGBFill(page, r, g, b);
    const HPDF_REAL values[3] = {r, g, b};
    if (!pdfops::WriteOperator(attr, values, " rg\012", 4)) return HPDF_CheckError(page->error);
    attr->gstate->rgb_fill = HPDF_RGBColor{r, g, b};
    attr->gstate->cs_fill = HPDF_CS_DEVICE_RGB;
    return HPDF_OK;
}

inline HPDF_STATUS PdfSetRGBStroke(HPDF_Page page, HPDF_REAL r, HPDF_REAL g, HPDF_REAL b) {
    HPDF_PageAttr attr = pdfops::PageAttr(page);
    if (attr == nullptr || (attr->gmode & (HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_TEXT_OBJECT)) == 0 ||
        !pdfops::InUnitRange(r) || !pdfops::InUnitRange(g) || !pdfops::InUnitRange(b))
        return HPDF_Page_SetRGBStroke(page, r, g, b);
    const HPDF_REAL values[3] = {r, g, b};
    if (!pdfops::WriteOperator(attr, values, " RG\012", 4)) return HPDF_CheckError(page->error);
    attr->gstate->rgb_stroke = HPDF_RGBColor{r, g, b};
    attr->gstate->cs_stroke = HPDF_CS_DEVICE_RGB;
    return HPDF_OK;
}
