#pragma once

// Rectangles, colours and image matrices written straight into a page's
// content stream, in the very bytes libharu's HPDF_Page_Rectangle,
// HPDF_Page_SetRGBFill, HPDF_Page_SetRGBStroke and HPDF_Page_Concat write,
// and with the same change to the page's state. libharu clears a 512-byte
// buffer for every operator, which costs more than the operator itself; a
// table writes several per cell. Whatever the fast path does not cover (a
// page in the wrong mode, a colour out of range, a failed write) goes to
// libharu, which reports it as before.

#include <hpdf.h>
#include <hpdf_pages.h>
#include <hpdf_utils.h>

#include <cstdint>
#include <cstring>

extern "C" HPDF_STATUS HPDF_CheckError(HPDF_Error error);

namespace pdfops {

// Room for up to six numbers of libharu's real form and an operator (an image matrix).
constexpr size_t kOperatorRoom = 128;

// A number as libharu writes it into a content stream (HPDF_FToA): held to
// +-32767, at most five decimals, no trailing zeros. Returns the end of what
// was written; nothing is terminated.
inline char* WriteReal(char* out, HPDF_REAL value) {
    if (value > HPDF_LIMIT_MAX_REAL) {
        value = HPDF_LIMIT_MAX_REAL;
    } else if (value < HPDF_LIMIT_MIN_REAL) {
        value = HPDF_LIMIT_MIN_REAL;
    }
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    // The same steps in the same precisions as libharu, for the same digits.
    int32_t whole = static_cast<int32_t>(value + 0.000005);
    int32_t fraction = static_cast<int32_t>(static_cast<HPDF_REAL>(value - static_cast<HPDF_REAL>(whole) + 0.000005) *
                                            static_cast<HPDF_REAL>(100000));
    char digits[HPDF_REAL_LEN + 1];
    char* t = digits + HPDF_REAL_LEN;
    for (int i = 0; i < 5; ++i) {
        *--t = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    *--t = '.';
    if (whole == 0) *--t = '0';
    while (whole > 0) {
        *--t = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    char* end = digits + HPDF_REAL_LEN;
    while (end[-1] == '0') --end;  // trailing zeros of the decimals
    if (end[-1] == '.') --end;
    while (t < end) *out++ = *t++;
    return out;
}

inline HPDF_PageAttr PageAttr(HPDF_Page page) {
    if (page == nullptr || page->header.obj_class != (HPDF_OSUBCLASS_PAGE | HPDF_OCLASS_DICT)) return nullptr;
    return static_cast<HPDF_PageAttr>(page->attr);
}

// Appends `values` separated by blanks, then `op` (with its line end).
template <size_t N>
inline bool WriteOperator(HPDF_PageAttr attr, const HPDF_REAL (&values)[N], const char* op, size_t opLength) {
    char buffer[kOperatorRoom];
    char* p = buffer;
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) *p++ = ' ';
        p = WriteReal(p, values[i]);
    }
    std::memcpy(p, op, opLength);
    p += opLength;
    return HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(buffer),
                             static_cast<HPDF_UINT>(p - buffer)) == HPDF_OK;
}

inline bool InUnitRange(HPDF_REAL v) { return v >= 0 && v <= 1; }
inline bool IsNumber(HPDF_REAL v) { return v == v; }

}  // namespace pdfops

inline HPDF_STATUS PdfRectangle(HPDF_Page page, HPDF_REAL x, HPDF_REAL y, HPDF_REAL width, HPDF_REAL height) {
    HPDF_PageAttr attr = pdfops::PageAttr(page);
    if (attr == nullptr || (attr->gmode & (HPDF_GMODE_PAGE_DESCRIPTION | HPDF_GMODE_PATH_OBJECT)) == 0 ||
        !pdfops::IsNumber(x) || !pdfops::IsNumber(y) || !pdfops::IsNumber(width) || !pdfops::IsNumber(height))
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

// An image drawn as HPDF_Page_DrawImage draws it: the state saved, the
// image's matrix, the image, the state restored. Only the matrix is written
// here; it belongs to the saved state, which the restore drops again.
inline HPDF_STATUS PdfDrawImage(HPDF_Page page, HPDF_Image image, HPDF_REAL x, HPDF_REAL y, HPDF_REAL width,
                                HPDF_REAL height) {
    HPDF_PageAttr attr = pdfops::PageAttr(page);
    if (attr == nullptr || attr->gmode != HPDF_GMODE_PAGE_DESCRIPTION || !pdfops::IsNumber(x) ||
        !pdfops::IsNumber(y) || !pdfops::IsNumber(width) || !pdfops::IsNumber(height))
        return HPDF_Page_DrawImage(page, image, x, y, width, height);
    HPDF_STATUS status = HPDF_Page_GSave(page);
    if (status != HPDF_OK) return status;
    const HPDF_REAL values[6] = {width, 0, 0, height, x, y};
    if (!pdfops::WriteOperator(attr, values, " cm\012", 4)) return HPDF_CheckError(page->error);
    const HPDF_TransMatrix m = attr->gstate->trans_matrix;
    attr->gstate->trans_matrix.a = m.a * width;
    attr->gstate->trans_matrix.b = m.b * height;
    attr->gstate->trans_matrix.c = m.c * width;
    attr->gstate->trans_matrix.d = m.d * height;
    attr->gstate->trans_matrix.x = m.x + x * m.a + y * m.c;
    attr->gstate->trans_matrix.y = m.y + x * m.b + y * m.d;
    status = HPDF_Page_ExecuteXObject(page, image);
    if (status != HPDF_OK) return status;
    return HPDF_Page_GRestore(page);
}
