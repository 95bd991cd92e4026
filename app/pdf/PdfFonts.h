#pragma once

// The font registry: the TrueType faces a layout may name, the fonts folder
// that holds their files, and the HPDF_Font of a face for a document.
//
// A table face is loaded into a document (and embedded) the first time that
// document asks for it; whether a document already holds the face is asked
// of the document itself, so a freed document's handle, which the next
// HPDF_New may hand out again, is never taken for a document holding the
// face. Names that are not in the table go to libharu as they are (the
// base-14 names such as "Helvetica" come back with the "CP1252" encoding).
// GetPdfFont never fails: a face that cannot be had falls back to
// "Helvetica"; every libharu error met on the way is reset.
//
// The fonts folder is $TABULON_FONTS_DIR, else "<program folder>/fonts/";
// it is found once and then only read. Face files are links to the system's
// TrueType fonts under the names the table uses; a face whose file is absent
// is not offered.
//
// Thread-safety: GetPdfFont runs on the thread building a document while
// another thread may call GetAvailableFonts; the font lock guards every
// entry's loading state and is released before a fallback font is fetched.

#include <hpdf.h>

#include <locale>
#include <string>
#include <utility>
#include <vector>

struct PdfFontEntry {
    std::string faceName;  // shown to the user and stored in the layout
    std::string fileName;  // in the fonts folder
    int ttcIndex;          // face index in a TrueType collection; -1 for a plain file
    bool hasJapanese;      // the face draws Japanese text
    std::string standIn;   // the table face drawn when this face's file is absent; empty: none
    std::string fontPath;        // fonts folder + file name; empty until first loaded
    std::string loadedFontName;  // the name libharu gave the loaded face
    bool failed = false;         // the face loaded but could not be used; never cleared
};

// The fonts folder, ending in '/'; empty when there is none.
const std::string& GetFontsFolder();

// The face names of the table whose file exists, in table order.
std::vector<std::string> GetAvailableFonts();

// The face names of the whole table, in table order.
std::vector<std::string> GetFontTableFaces();

// Whether a font, image or icon file is there to load; a missing one is
// skipped without asking libharu (which would raise an error).
bool PdfInputFileExists(const std::string& path);

// The font for `faceName` (UTF-8) in `document`; see the class comment.
HPDF_Font GetPdfFont(HPDF_Doc document, const char* faceName);

// True when `faceName` is a table face that draws Japanese text.
bool FaceHasJapanese(const std::string& faceName);

// The number of leading bytes of `text` that fit into `width` points with the
// page's current font and size, cut back to a line-break opportunity when
// one lies before the cut. Never splits a UTF-8 character. The text is
// measured as it will be drawn (transcoded for a one-byte code page, with
// fallback faces for the characters the font lacks, see below).
int FitTextToWidth(HPDF_Page page, const char* text, float width, const std::locale& locale);

// HPDF_Page_TextRect for a UTF-8 text in the page's current font (transcoded
// for a one-byte code page). Where libharu draws nothing because the first
// word is wider than the box (any unspaced Japanese text), the text is broken
// at line-break opportunities and the lines that fit are drawn where libharu
// would put them; so is a text that needs a fallback face (below), each line
// aligned left, right or centred (justified lines are set left); every other
// text gives exactly the plain call. Returns
// libharu's status (HPDF_PAGE_INSUFFICIENT_SPACE when text was left over).
// Must be called inside a text object.
HPDF_STATUS TextRectUtf8(HPDF_Page page, float left, float top, float right, float bottom, const std::string& text,
                         HPDF_TextAlignment align, const std::locale& locale);
HPDF_STATUS TextRectUtf8(HPDF_Page page, float left, float top, float right, float bottom, const char* text,
                         HPDF_TextAlignment align, const std::locale& locale);

// Text drawing with fallback faces: characters the page's current font
// lacks are drawn run by run in a fallback face of the fonts folder
// (Japanese in IPA P Gothic, or IPA Gothic beside a monospaced face; Korean
// in Nanum Gothic; other scripts in Liberation Sans or DejaVu Sans); spaces
// it lacks become plain spaces; what no face has (emoji, everything beyond
// the BMP) becomes U+FFFD and is noted for the document's log line. The
// characters drawn with a Unicode font go into its ToUnicode map. Fonts not
// made by GetPdfFont draw in their own face only.
float TextWidthUtf8(HPDF_Page page, const std::string& text);
// At the current text position; must be called inside a text object.
void ShowTextUtf8(HPDF_Page page, const std::string& text);
// At (x, y); must be called inside a text object.
void TextOutUtf8(HPDF_Page page, float x, float y, const std::string& text);

// Whether `text` is plain ASCII that `font` draws as it stands: one run of
// the font, the same bytes in the font's encoding. Such a text needs no
// splitting or transcoding before it is measured or drawn.
bool IsPlainTextForFont(HPDF_Font font, const char* text, size_t length);
// The width of such a text with the page's current font `font`; the text is
// noted as drawn with the font, as encoding it would note it.
float PlainTextWidth(HPDF_Page page, HPDF_Font font, const char* text, size_t length);
// The length of the longest leading part of such a text whose width plus
// `extra` is less than `width` (0 when none is).
size_t FitPlainPrefix(HPDF_Page page, HPDF_Font font, const std::string& text, float extra, float width);

// The runs a text is drawn in with `font` as the primary font: each font
// with the characters it draws (after the substitutions above), in order.
std::vector<std::pair<HPDF_Font, std::string>> SplitIntoFontRuns(HPDF_Font font, const std::string& text);

// The characters no shipped face could draw in the document, in code point order.
std::vector<char32_t> GetUndrawableCharacters(HPDF_Doc document);
// Logs them in one line; nothing when there are none.
void LogUndrawableCharacters(HPDF_Doc document);

// `text` (UTF-8) as `font` takes it: unchanged for a font with the "UTF-8"
// encoder (but spaces the face lacks become plain spaces, and the characters
// are noted for the font's ToUnicode map), else transcoded to CP1252 with
// '?' for characters it lacks. One font only: no fallback faces.
std::string EncodeTextForFont(HPDF_Font font, const std::string& text);
// The same, and for every byte offset i of `text` that ends a character the
// length of the encoded prefix in `encodedAt[i]` (encodedAt has one entry
// per byte and one for the end): the encoded text of every prefix without
// encoding it again.
std::string EncodeTextForFont(HPDF_Font font, const std::string& text, std::vector<size_t>& encodedAt);
