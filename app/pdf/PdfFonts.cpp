#include "pdf/PdfFonts.h"

#include "core/ProgramFolders.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"

#include <hpdf_doc.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr const char* kFallbackFace = "Helvetica";
constexpr const char* kUnicodeEncoding = "UTF-8";
constexpr const char* kLatinEncoding = "CP1252";

std::array<PdfFontEntry, 7>& FontTable() {
    static std::array<PdfFontEntry, 7> table{{
        {"Arial Unicode", "arialuni.ttf", -1, true, {}, {}, false},
        {"Arial Regular", "arial.ttf", -1, false, {}, {}, false},
        {"Times New Roman", "times.ttf", -1, false, {}, {}, false},
        {"Calibri", "calibri.ttf", -1, false, {}, {}, false},
        {"Meiryo Regular", "meiryo.ttc", 0, true, {}, {}, false},
        {"MS Gothic Regular", "msgothic.ttc", 0, true, {}, {}, false},
        {"Segoe Print", "segoepr.ttf", -1, false, {}, {}, false},
    }};
    return table;
}

std::mutex& FontLock() {
    static std::mutex lock;
    return lock;
}

PdfFontEntry* FindFontEntry(const char* faceName) {
    for (PdfFontEntry& entry : FontTable()) {
        if (entry.faceName == faceName) return &entry;
    }
    return nullptr;
}

std::string FindFontsFolder() {
    std::string folder;
    if (const char* configured = std::getenv("TABULON_FONTS_DIR"); configured != nullptr && *configured != '\0') {
        folder = configured;
    } else {
        CBasicString program = GetProgramFolder();
        if (program.IsEmpty()) program = ReadExecutableFolder();
        if (program.IsEmpty()) return {};
        folder = std::string(program.CStr()) + "/fonts";
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return {};
    if (folder.back() != '/') folder += '/';
    return folder;
}

// Loads the entry's file into the document; returns the loaded font name.
const char* LoadFace(HPDF_Doc document, const PdfFontEntry& entry) {
    const char* name = entry.ttcIndex != -1
                           ? HPDF_LoadTTFontFromFile2(document, entry.fontPath.c_str(), entry.ttcIndex, HPDF_TRUE)
                           : HPDF_LoadTTFontFromFile(document, entry.fontPath.c_str(), HPDF_TRUE);
    if (name == nullptr) ThrowPdfError(document);
    return name;
}

HPDF_Font GetFontChecked(HPDF_Doc document, const char* name, const char* encoding) {
    HPDF_Font font = HPDF_GetFont(document, name, encoding);
    if (font == nullptr) ThrowPdfError(document);
    return font;
}

// The standard fonts every reader has; libharu gives them single-byte
// encodings only.
bool IsBase14Face(const char* faceName) {
    static const char* const kFaces[] = {"Courier",         "Courier-Bold",      "Courier-Oblique",
                                         "Courier-BoldOblique", "Helvetica",     "Helvetica-Bold",
                                         "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
                                         "Times-Bold",      "Times-Italic",      "Times-BoldItalic",
                                         "Symbol",          "ZapfDingbats"};
    for (const char* face : kFaces) {
        if (std::strcmp(face, faceName) == 0) return true;
    }
    return false;
}

// The face in "CP1252" where libharu knows it by that name, else Helvetica;
// a name it does not know is not asked for, so no error is raised for it.
HPDF_Font GetFallbackFont(HPDF_Doc document, const char* faceName) {
    if (IsBase14Face(faceName) || HPDF_Doc_FindFontDef(document, faceName) != nullptr) {
        try {
            return GetFontChecked(document, faceName, kLatinEncoding);
        } catch (const std::exception&) {
            HPDF_ResetError(document);
        }
    }
    return HPDF_GetFont(document, kFallbackFace, kLatinEncoding);
}

// One attempt at a table face; throws on a libharu error. Null when the face
// is marked failed.
HPDF_Font TryTableFace(HPDF_Doc document, PdfFontEntry& entry) {
    std::lock_guard<std::mutex> lock(FontLock());
    if (entry.failed) return nullptr;
    const bool held = !entry.loadedFontName.empty() &&
                      HPDF_Doc_FindFontDef(document, entry.loadedFontName.c_str()) != nullptr;
    if (!held) {
        entry.fontPath = GetFontsFolder() + entry.fileName;
        // An absent file is no libharu error to report: the face falls back
        // and is looked for again next time.
        if (!PdfInputFileExists(entry.fontPath)) return nullptr;
        entry.loadedFontName = LoadFace(document, entry);
    }
    return GetFontChecked(document, entry.loadedFontName.c_str(), kUnicodeEncoding);
}

// Snaps a byte count back to the start of a UTF-8 character.
int SnapToCharacter(const char* text, int count) {
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    return count;
}

bool UsesUnicodeEncoder(HPDF_Font font) {
    if (font == nullptr) return true;
    const char* encoding = HPDF_Font_GetEncodingName(font);
    return encoding != nullptr && std::strcmp(encoding, kUnicodeEncoding) == 0;
}

// The byte offset after the first `characters` characters of a UTF-8 text
// (a malformed sequence counts as one character, as the transcoding does).
int OffsetOfCharacters(const std::string& text, int characters) {
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    for (int i = 0; i < characters && offset < length; ++i) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        (void)c;
    }
    return offset;
}

int MeasurePrefix(HPDF_Page page, const std::string& prefix, float width) {
    return static_cast<int>(HPDF_Page_MeasureText(page, prefix.c_str(), width, HPDF_FALSE, nullptr));
}

// CP1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ToCp1252(UChar32 c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // ICU puts a narrow no-break space before "AM"/"PM"; other typographic
    // spaces become plain blanks rather than '?'.
    if (c == 0x202F) return static_cast<char>(0xA0);
    if (c >= 0x2000 && c <= 0x200A) return ' ';
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

const std::string& GetFontsFolder() {
    static const std::string folder = FindFontsFolder();
    return folder;
}

std::vector<std::string> GetAvailableFonts() {
    std::vector<std::string> faces;
    for (const PdfFontEntry& entry : FontTable()) {
        std::error_code error;
        if (std::filesystem::exists(GetFontsFolder() + entry.fileName, error)) faces.push_back(entry.faceName);
    }
    return faces;
}

std::vector<std::string> GetFontTableFaces() {
    std::vector<std::string> faces;
    for (const PdfFontEntry& entry : FontTable()) faces.push_back(entry.faceName);
    return faces;
}

bool FaceHasJapanese(const std::string& faceName) {
    const PdfFontEntry* entry = FindFontEntry(faceName.c_str());
    return entry != nullptr && entry->hasJapanese;
}

bool PdfInputFileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

HPDF_Font GetPdfFont(HPDF_Doc document, const char* faceName) {
    PdfFontEntry* entry = FindFontEntry(faceName);
    if (entry == nullptr) {
        // Ask for the encoding the face can take, so that no libharu error is
        // raised (and reported) on the way: a face loaded from a TrueType
        // file takes "UTF-8", a standard font only "CP1252", and a name that
        // is neither falls back to Helvetica.
        const HPDF_FontDef loaded = HPDF_Doc_FindFontDef(document, faceName);
        if (loaded != nullptr && loaded->type != HPDF_FONTDEF_TYPE_TYPE1) {
            try {
                return GetFontChecked(document, faceName, kUnicodeEncoding);
            } catch (const std::exception&) {
                HPDF_ResetError(document);
            }
        }
        return GetFallbackFont(document, faceName);
    }
    for (int attempt = 0; attempt < 2;) {
        try {
            if (HPDF_Font font = TryTableFace(document, *entry)) return font;
            ++attempt;  // marked failed
        } catch (const std::exception&) {
            HPDF_ResetError(document);
            if (attempt == 0) {
                try {
                    std::lock_guard<std::mutex> lock(FontLock());
                    // Loading again with the face index: a collection read as a
                    // plain TrueType file never loads.
                    if (!entry->fontPath.empty()) LoadFace(document, *entry);
                } catch (const std::exception&) {
                    HPDF_ResetError(document);
                    break;
                }
                attempt = 1;
            } else {
                std::lock_guard<std::mutex> lock(FontLock());
                entry->failed = true;
                attempt = 2;
            }
        }
    }
    return GetFallbackFont(document, faceName);
}

int FitTextToWidth(HPDF_Page page, const char* text, float width, const std::locale& locale) {
    const std::string whole(text);
    if (whole.empty()) return 0;
    // A font with a one-byte code page measures the transcoded text; its byte
    // count is then a count of characters of the UTF-8 text.
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const bool unicode = UsesUnicodeEncoder(font);
    const std::string measured = unicode ? whole : EncodeTextForFont(font, whole);
    int fitting = MeasurePrefix(page, measured, width);
    if (fitting == 0) {
        // A prefix can measure where the whole text does not.
        int low = 1;
        int high = static_cast<int>(measured.size());
        int longest = 0;
        int last = 0;
        while (low <= high) {
            const int probe = low + (high - low) / 2;
            last = MeasurePrefix(page, measured.substr(0, probe), width);
            if (last > 0) {
                longest = probe;
                low = probe + 1;
            } else {
                high = probe - 1;
            }
        }
        if (last == 0 && longest > 0) last = MeasurePrefix(page, measured.substr(0, longest), width);
        fitting = last;
    }
    fitting = unicode ? SnapToCharacter(text, fitting) : OffsetOfCharacters(whole, fitting);
    const int boundary = FindWordBoundary(whole, fitting, locale);
    return boundary != 0 && boundary != -1 ? boundary : fitting;
}

HPDF_STATUS TextRectUtf8(HPDF_Page page, float left, float top, float right, float bottom, const std::string& text,
                         HPDF_TextAlignment align, const std::locale& locale) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    HPDF_UINT drawn = 0;
    const HPDF_STATUS status =
        HPDF_Page_TextRect(page, left, top, right, bottom, EncodeTextForFont(font, text).c_str(), align, &drawn);
    if (status != HPDF_PAGE_INSUFFICIENT_SPACE || drawn != 0 || font == nullptr) return status;

    // libharu breaks lines only at blanks: a first word wider than the box
    // (any run of Japanese text) draws nothing. Break at the line-break
    // opportunities instead and draw the lines that fit, where libharu would
    // have put them.
    const float size = HPDF_Page_GetCurrentFontSize(page);
    const HPDF_Box box = HPDF_Font_GetBBox(font);
    const float leading = HPDF_Page_GetTextLeading(page);  // set by the call above
    const float lowest = bottom - box.bottom / 1000 * size;
    float baseline = top - box.top / 1000 * size;
    std::string rest = text;
    for (int line = 0; !rest.empty(); ++line) {
        if (line > 0 && baseline - leading < lowest) return HPDF_PAGE_INSUFFICIENT_SPACE;
        if (line > 0) baseline -= leading;
        int cut = FitTextToWidth(page, rest.c_str(), right - left, locale);
        if (cut <= 0) cut = std::max(1, OffsetOfCharacters(rest, 1));  // one character wider than the box
        const std::string part = rest.substr(0, static_cast<size_t>(cut));
        HPDF_Page_TextRect(page, left, top - static_cast<float>(line) * leading, right, bottom,
                           EncodeTextForFont(font, part).c_str(), align, nullptr);
        rest.erase(0, static_cast<size_t>(cut));
        const size_t next = rest.find_first_not_of(' ');
        rest.erase(0, next == std::string::npos ? rest.size() : next);
    }
    return HPDF_OK;
}

std::string EncodeTextForFont(HPDF_Font font, const std::string& text) {
    if (UsesUnicodeEncoder(font)) return text;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string result;
    result.reserve(text.size());
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) result += ToCp1252(unicode.char32At(i));
    return result;
}

std::string EncodeTextForFont(HPDF_Font font, const std::string& text, std::vector<size_t>& encodedAt) {
    encodedAt.assign(text.size() + 1, 0);
    if (UsesUnicodeEncoder(font)) {
        for (size_t i = 0; i <= text.size(); ++i) encodedAt[i] = i;
        return text;
    }
    // One CP1252 byte per character; a malformed sequence is one character
    // ('?'), as the whole-text transcoding counts it.
    std::string result;
    result.reserve(text.size());
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        result += ToCp1252(c < 0 ? 0xFFFD : c);
        encodedAt[static_cast<size_t>(offset)] = result.size();
    }
    return result;
}
