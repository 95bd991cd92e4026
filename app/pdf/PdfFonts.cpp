#include "pdf/PdfFonts.h"

#include "core/ProgramFolders.h"
#include "pdf/I18nHelpers.h"
#include "pdf/PdfError.h"

#include "core/Logger.h"

#include <hpdf_doc.h>
#include <hpdf_font.h>
#include <hpdf_fontdef.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace {

constexpr const char* kFallbackFace = "Helvetica";
constexpr const char* kUnicodeEncoding = "UTF-8";
constexpr const char* kLatinEncoding = "CP1252";

std::array<PdfFontEntry, 7>& FontTable() {
    static std::array<PdfFontEntry, 7> table{{
        {"Arial Unicode", "arialuni.ttf", -1, true, {}, {}, {}, false},
        {"Arial Regular", "arial.ttf", -1, false, {}, {}, {}, false},
        {"Times New Roman", "times.ttf", -1, false, {}, {}, {}, false},
        {"Calibri", "calibri.ttf", -1, false, {}, {}, {}, false},
        {"Meiryo Regular", "meiryo.ttc", 0, true, {}, {}, {}, false},
        {"MS Gothic Regular", "msgothic.ttc", 0, true, {}, {}, {}, false},
        // Not shipped: the nearest shipped face stands in.
        {"Segoe Print", "segoepr.ttf", -1, false, "Calibri", {}, {}, false},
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

// ---- Per-document text state: the ToUnicode maps of the document's
// Unicode fonts, its fallback faces and the characters no face could draw.

// The code points drawn with one Unicode font; written as the font's
// ToUnicode map when the document is saved (each save writes it anew).
struct ToUnicodeCodes {
    std::bitset<0x10000> codes;
};

struct AsciiWidths {
    std::array<HPDF_UINT, 128> width{};
    std::bitset<128> known;
};

struct DocumentTextState {
    HPDF_Doc document = nullptr;
    std::unordered_map<HPDF_Font, ToUnicodeCodes*> toUnicode;
    std::map<std::string, HPDF_Font> fallbackFonts;  // fonts-folder file -> font; null: not to be had
    std::set<char32_t> undrawable;
    std::set<std::string> standInsLogged;
    std::unordered_map<HPDF_Font, bool> drawsAscii;  // font -> it has every printable ASCII character
    std::unordered_map<HPDF_Font, AsciiWidths> asciiWidths;  // font -> glyph widths of ASCII measured so far
};

std::mutex& StatesLock() {
    static std::mutex lock;
    return lock;
}

// Documents by their memory manager, which every object of a document
// (pages, fonts) carries. An entry is removed when its document is freed.
std::unordered_map<HPDF_MMgr, DocumentTextState*>& States() {
    static std::unordered_map<HPDF_MMgr, DocumentTextState*> states;
    return states;
}

// Bumped whenever a document's state comes or goes, so that the last
// lookup of a thread (every table cell asks several times) stays valid only
// while nothing changed.
std::atomic<uint64_t> g_statesGeneration{0};

void FreeDocumentTextState(HPDF_Dict marker) {
    auto* state = static_cast<DocumentTextState*>(marker->attr);
    marker->attr = nullptr;
    if (state == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(StatesLock());
        auto found = States().find(marker->mmgr);
        if (found != States().end() && found->second == state) States().erase(found);
        g_statesGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    delete state;
}

DocumentTextState* FindDocumentTextState(HPDF_MMgr mmgr) {
    struct Last {
        uint64_t generation = ~uint64_t{0};
        HPDF_MMgr mmgr = nullptr;
        DocumentTextState* state = nullptr;
    };
    thread_local Last last;
    if (last.mmgr == mmgr && last.generation == g_statesGeneration.load(std::memory_order_acquire)) return last.state;
    std::lock_guard<std::mutex> lock(StatesLock());
    const auto found = States().find(mmgr);
    last = {g_statesGeneration.load(std::memory_order_relaxed), mmgr, found != States().end() ? found->second : nullptr};
    return last.state;
}

// The document's text state, made on first use. It lives in an (empty)
// object of the document, so it goes when the document is freed.
DocumentTextState& DocumentState(HPDF_Doc document) {
    if (DocumentTextState* state = FindDocumentTextState(document->mmgr)) return *state;
    HPDF_Dict marker = HPDF_Dict_New(document->mmgr);
    if (marker == nullptr) ThrowPdfError(document);
    if (HPDF_Xref_Add(document->xref, marker) != HPDF_OK) ThrowPdfError(document);
    auto* state = new DocumentTextState;
    state->document = document;
    marker->attr = state;
    marker->free_fn = FreeDocumentTextState;
    std::lock_guard<std::mutex> lock(StatesLock());
    States()[document->mmgr] = state;
    g_statesGeneration.fetch_add(1, std::memory_order_acq_rel);
    return *state;
}

void FreeToUnicode(HPDF_Dict stream) {
    delete static_cast<ToUnicodeCodes*>(stream->attr);
    stream->attr = nullptr;
}

// Writes the identity map over the code points drawn: the character codes
// of libharu's UTF-8 encoder are the UTF-16 code points. bfchar entries
// only (a 2-byte bfrange is misread by some extractors), at most 100 a block.
HPDF_STATUS WriteToUnicode(HPDF_Dict stream) {
    const auto* drawn = static_cast<const ToUnicodeCodes*>(stream->attr);
    HPDF_MemStream_FreeData(stream->stream);
    // Set here: the font, written before its map, sets the map's filter to its own.
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    std::string text =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<unsigned> codes;
    if (drawn != nullptr) {
        for (unsigned code = 1; code < 0x10000; ++code) {
            if (drawn->codes.test(code) && (code < 0xD800 || code > 0xDFFF)) codes.push_back(code);
        }
    }
    char entry[32];
    for (size_t first = 0; first < codes.size(); first += 100) {
        const size_t count = std::min<size_t>(100, codes.size() - first);
        text += std::to_string(count) + " beginbfchar\n";
        for (size_t i = first; i < first + count; ++i) {
            std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", codes[i], codes[i]);
            text += entry;
        }
        text += "endbfchar\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return HPDF_Stream_WriteStr(stream->stream, text.c_str());
}

bool UsesUnicodeEncoderName(HPDF_Font font) {
    const char* encoding = HPDF_Font_GetEncodingName(font);
    return encoding != nullptr && std::strcmp(encoding, kUnicodeEncoding) == 0;
}

// Gives a Unicode TrueType font a ToUnicode map of our own in place of
// libharu's (which holds a begincidrange, not allowed in a ToUnicode map).
void InstallToUnicode(HPDF_Doc document, HPDF_Font font) {
    if (font == nullptr || !UsesUnicodeEncoderName(font)) return;
    DocumentTextState& state = DocumentState(document);
    if (state.toUnicode.count(font) != 0) return;
    // libharu's own map stream is rewritten where the font refers to it (so
    // no unused copy stays in the file); otherwise a new stream takes its place.
    auto* fontAttr = static_cast<HPDF_FontAttr>(font->attr);
    HPDF_Dict stream = fontAttr != nullptr ? fontAttr->cmap_stream : nullptr;
    const bool reuse = stream != nullptr && stream->stream != nullptr && stream->attr == nullptr &&
                       stream->free_fn == nullptr && HPDF_Dict_GetItem(font, "ToUnicode", HPDF_OCLASS_DICT) == stream;
    if (!reuse) {
        stream = HPDF_DictStream_New(document->mmgr, document->xref);
        if (stream == nullptr) ThrowPdfError(document);
    }
    auto* codes = new ToUnicodeCodes;
    stream->attr = codes;
    stream->free_fn = FreeToUnicode;
    stream->before_write_fn = WriteToUnicode;
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    if (!reuse && HPDF_Dict_Add(font, "ToUnicode", stream) != HPDF_OK) ThrowPdfError(document);
    state.toUnicode[font] = codes;
}

// Notes the characters of a UTF-8 text drawn with a Unicode font.
void RecordDrawnCodes(HPDF_Font font, std::string_view utf8) {
    if (font == nullptr) return;
    DocumentTextState* state = FindDocumentTextState(font->mmgr);
    if (state == nullptr) return;
    const auto found = state->toUnicode.find(font);
    if (found == state->toUnicode.end()) return;
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(utf8.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(utf8.data(), offset, length, c);
        if (c > 0 && c < 0x10000) found->second->codes.set(static_cast<size_t>(c));
    }
}

// ---- Glyph coverage and fallback faces.

HPDF_FontDef TrueTypeDef(HPDF_Font font) {
    if (font == nullptr || font->attr == nullptr) return nullptr;
    const HPDF_FontDef def = static_cast<HPDF_FontAttr>(font->attr)->fontdef;
    return def != nullptr && def->type == HPDF_FONTDEF_TYPE_TRUETYPE ? def : nullptr;
}

// Whether the font draws `c` as itself: a Unicode TrueType font when its
// face has the glyph, a one-byte code page font when the code page has it.
bool FontHasCharacter(HPDF_Font font, UChar32 c) {
    if (c < 0x20) return true;  // control characters go through as they are
    if (!UsesUnicodeEncoderName(font)) return ToCp1252(c) != '?' || c == '?';
    if (c > 0xFFFF) return false;  // libharu's UTF-8 encoder writes the BMP only
    const HPDF_FontDef def = TrueTypeDef(font);
    return def == nullptr || HPDF_TTFontDef_GetGlyphid(def, static_cast<HPDF_UINT16>(c)) != 0;
}

bool IsSpaceCharacter(UChar32 c) { return c != ' ' && (u_charType(c) == U_SPACE_SEPARATOR); }

// Invisible characters (joiners, variation selectors, byte-order marks):
// left out where the face has no glyph for them.
bool IsInvisibleCharacter(UChar32 c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

bool IsHangul(UChar32 c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF);
}

bool IsEastAsian(UChar32 c) {
    return (c >= 0x2E80 && c < 0xA000) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

constexpr const char* kJapaneseProportional = "ipagp.ttf";
constexpr const char* kJapaneseMonospaced = "ipag.ttf";
constexpr const char* kHangul = "nanumgothic.ttf";
constexpr const char* kLatin = "arial.ttf";
constexpr const char* kReplacementFace = "dejavusans.ttf";  // also Arabic, Hebrew, symbols

bool IsMonospaced(HPDF_Font font) {
    const HPDF_TextWidth narrow = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>("i"), 1);
    const HPDF_TextWidth wide = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>("W"), 1);
    return narrow.width == wide.width;
}

// A fallback face of the fonts folder in the document; null when its file
// is missing or cannot be loaded (asked once per document).
HPDF_Font FallbackFont(DocumentTextState& state, const char* file) {
    const auto found = state.fallbackFonts.find(file);
    if (found != state.fallbackFonts.end()) return found->second;
    HPDF_Doc document = state.document;
    HPDF_Font font = nullptr;
    const std::string path = GetFontsFolder() + file;
    if (PdfInputFileExists(path)) {
        try {
            const char* name = HPDF_LoadTTFontFromFile(document, path.c_str(), HPDF_TRUE);
            if (name != nullptr) font = HPDF_GetFont(document, name, kUnicodeEncoding);
            if (font != nullptr) InstallToUnicode(document, font);
        } catch (const std::exception&) {
            HPDF_ResetError(document);
            font = nullptr;
        }
    }
    state.fallbackFonts[file] = font;
    return font;
}

// One piece of a text drawn in one font.
struct TextRun {
    HPDF_Font font = nullptr;
    std::string utf8;     // the characters drawn (after substitutions), UTF-8
    size_t sourceEnd = 0; // byte offset in the source text after the run
};

void AppendUtf8(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    if (!error) out.append(buffer, static_cast<size_t>(length));
}

// Splits a UTF-8 text into runs of the fonts that draw it: the primary font
// where it has the character; a space it lacks as a plain space; Japanese,
// Korean and other scripts it lacks in a fallback face; what no face has as
// U+FFFD (noted for the document's log line). Without a known document (a
// font not made by GetPdfFont) the whole text is one run of the primary.
std::vector<TextRun> SplitTextRuns(HPDF_Font primary, const std::string& text) {
    std::vector<TextRun> runs;
    DocumentTextState* state = primary != nullptr ? FindDocumentTextState(primary->mmgr) : nullptr;
    if (state == nullptr) {
        runs.push_back({primary, text, text.size()});
        return runs;
    }
    // Plain ASCII in a font that has all of it (most table cells) is one run
    // of the primary font as it stands; the walk below would find the same.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto [known, added] = state->drawsAscii.try_emplace(primary, true);
        if (added) {
            for (UChar32 c = 0x20; c < 0x7F && known->second; ++c) known->second = FontHasCharacter(primary, c);
        }
        if (known->second) {
            runs.push_back({primary, text, text.size()});
            return runs;
        }
    }
    int monospaced = -1;  // asked when first needed
    auto add = [&](HPDF_Font font, UChar32 c, size_t end) {
        if (runs.empty() || runs.back().font != font) runs.push_back({font, {}, end});
        if (c >= 0) AppendUtf8(runs.back().utf8, c);
        runs.back().sourceEnd = end;
    };
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) c = 0xFFFD;
        const size_t end = static_cast<size_t>(offset);
        if (FontHasCharacter(primary, c)) {
            add(primary, c, end);
            continue;
        }
        if (IsSpaceCharacter(c)) {
            add(primary, ' ', end);
            continue;
        }
        if (IsInvisibleCharacter(c)) {
            add(runs.empty() ? primary : runs.back().font, -1, end);
            continue;
        }
        std::vector<const char*> faces;
        if (c <= 0xFFFF) {
            if (monospaced < 0) monospaced = IsMonospaced(primary) ? 1 : 0;
            const char* japanese = monospaced == 1 ? kJapaneseMonospaced : kJapaneseProportional;
            if (IsHangul(c)) {
                faces = {kHangul, japanese, kReplacementFace};
            } else if (IsEastAsian(c)) {
                faces = {japanese, kHangul, kReplacementFace};
            } else {
                faces = {kLatin, kReplacementFace, japanese, kHangul};
            }
        }
        HPDF_Font chosen = nullptr;
        for (const char* face : faces) {
            HPDF_Font font = FallbackFont(*state, face);
            if (font != nullptr && font != primary && FontHasCharacter(font, c)) {
                chosen = font;
                break;
            }
        }
        if (chosen != nullptr) {
            add(chosen, c, end);
            continue;
        }
        // No shipped face has it (emoji, everything beyond the BMP).
        state->undrawable.insert(static_cast<char32_t>(c));
        if (FontHasCharacter(primary, 0xFFFD)) {
            add(primary, 0xFFFD, end);
        } else if (HPDF_Font font = FallbackFont(*state, kReplacementFace);
                   font != nullptr && FontHasCharacter(font, 0xFFFD)) {
            add(font, 0xFFFD, end);
        } else {
            add(primary, '?', end);
        }
    }
    if (runs.empty()) runs.push_back({primary, {}, 0});
    return runs;
}

float RunWidth(HPDF_Page page, HPDF_Font font, const std::string& encoded) {
    if (encoded.empty()) return 0;
    const HPDF_TextWidth tw =
        HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(encoded.data()), static_cast<HPDF_UINT>(encoded.size()));
    return static_cast<float>(tw.width) * HPDF_Page_GetCurrentFontSize(page) / 1000.0f +
           HPDF_Page_GetWordSpace(page) * static_cast<float>(tw.numspace) +
           HPDF_Page_GetCharSpace(page) * static_cast<float>(tw.numchars);
}

}  // namespace

bool IsPlainTextForFont(HPDF_Font font, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    DocumentTextState* state = font != nullptr ? FindDocumentTextState(font->mmgr) : nullptr;
    if (state == nullptr) return true;
    auto [known, added] = state->drawsAscii.try_emplace(font, true);
    if (added) {
        for (UChar32 c = 0x20; c < 0x7F && known->second; ++c) known->second = FontHasCharacter(font, c);
    }
    return known->second;
}

float PlainTextWidth(HPDF_Page page, HPDF_Font font, const char* text, size_t length) {
    RecordDrawnCodes(font, std::string_view(text, length));
    return HPDF_Page_TextWidth(page, text);
}

size_t FitPlainPrefix(HPDF_Page page, HPDF_Font font, const std::string& text, float extra, float width) {
    // Estimated from the glyph widths, then settled with libharu's own
    // measure of whole prefixes (widths grow with the length). A glyph is
    // measured alone only when the text has it: measuring marks a TrueType
    // glyph for embedding.
    AsciiWidths local;
    AsciiWidths* glyphs = &local;
    if (DocumentTextState* state = font != nullptr ? FindDocumentTextState(font->mmgr) : nullptr)
        glyphs = &state->asciiWidths[font];
    auto glyphWidth = [&](unsigned char c) -> HPDF_UINT {
        if (font == nullptr || c == 0) return 0;
        if (!glyphs->known[c]) {
            glyphs->width[c] = HPDF_Font_TextWidth(font, &c, 1).width;
            glyphs->known[c] = true;
        }
        return glyphs->width[c];
    };
    const float size = HPDF_Page_GetCurrentFontSize(page);
    const float charSpace = HPDF_Page_GetCharSpace(page);
    const float wordSpace = HPDF_Page_GetWordSpace(page);
    size_t n = 0;
    float estimate = 0;
    while (n < text.size()) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(text[n]) & 0x7F);
        const float next = estimate + static_cast<float>(glyphWidth(c)) * size / 1000 + charSpace +
                           (c == ' ' ? wordSpace : 0.0f);
        if (next + extra >= width) break;
        estimate = next;
        ++n;
    }
    std::string prefix = text;
    auto measure = [&](size_t length) {
        const char kept = prefix[length];
        prefix[length] = '\0';
        const float measured = HPDF_Page_TextWidth(page, prefix.c_str());
        prefix[length] = kept;
        return measured;
    };
    while (n < text.size() && measure(n + 1) + extra < width) ++n;
    while (n > 0 && !(measure(n) + extra < width)) --n;
    return n;
}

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

namespace {

HPDF_Font ResolvePdfFont(HPDF_Doc document, const char* faceName) {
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

}  // namespace

HPDF_Font GetPdfFont(HPDF_Doc document, const char* faceName) {
    try {
        DocumentState(document);  // the fonts drawn in this document find their fallbacks through it
    } catch (const std::exception&) {
        HPDF_ResetError(document);
    }
    const PdfFontEntry* entry = FindFontEntry(faceName);
    if (entry != nullptr && !entry->standIn.empty() && !PdfInputFileExists(GetFontsFolder() + entry->fileName)) {
        bool first = true;
        try {
            first = DocumentState(document).standInsLogged.insert(entry->faceName).second;
        } catch (const std::exception&) {
            HPDF_ResetError(document);
        }
        if (first) {
            LOG("[WARNING] The font \"%s\" is not installed - using \"%s\" in its place\n", entry->faceName.c_str(),
                entry->standIn.c_str());
        }
        faceName = entry->standIn.c_str();
    }
    HPDF_Font font = ResolvePdfFont(document, faceName);
    try {
        InstallToUnicode(document, font);
    } catch (const std::exception&) {
        HPDF_ResetError(document);
    }
    return font;
}

namespace {

// UTF-8 as a font takes it, without noting the characters as drawn.
std::string EncodeQuietly(HPDF_Font font, const std::string& utf8) {
    if (UsesUnicodeEncoder(font)) return utf8;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(utf8);
    std::string result;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) result += ToCp1252(unicode.char32At(i));
    return result;
}

// The run's characters as its font takes them.
std::string EncodeRun(const TextRun& run) { return EncodeQuietly(run.font, run.utf8); }

// Whether a text needs no font but the primary one: every run is drawn in
// it and nothing was substituted.
bool IsSingleRun(const std::vector<TextRun>& runs, HPDF_Font primary) {
    return runs.size() == 1 && runs.front().font == primary;
}

// Widths of a text drawn in several fonts: for every byte offset that ends a
// character of `text`, the width of the text up to it (-1 inside a character).
std::vector<float> PrefixWidths(HPDF_Page page, const std::vector<TextRun>& runs, const std::string& text) {
    std::vector<float> widths(text.size() + 1, -1.0f);
    widths[0] = 0;
    float total = 0;
    size_t runStart = 0;
    for (const TextRun& run : runs) {
        // The source's characters map one to one onto the run's, except the
        // invisible ones left out (they add no width).
        int32_t source = static_cast<int32_t>(runStart);
        const int32_t sourceEnd = static_cast<int32_t>(run.sourceEnd);
        int32_t drawn = 0;
        const int32_t drawnLength = static_cast<int32_t>(run.utf8.size());
        while (source < sourceEnd) {
            UChar32 c = 0;
            U8_NEXT(text.data(), source, sourceEnd, c);
            if (c < 0) c = 0xFFFD;
            if ((!IsInvisibleCharacter(c) || FontHasCharacter(run.font, c)) && drawn < drawnLength) {
                const int32_t from = drawn;
                UChar32 d = 0;
                U8_NEXT(run.utf8.data(), drawn, drawnLength, d);
                (void)d;
                total += RunWidth(page, run.font,
                                  EncodeQuietly(run.font, run.utf8.substr(static_cast<size_t>(from),
                                                                          static_cast<size_t>(drawn - from))));
            }
            widths[static_cast<size_t>(source)] = total;
        }
        runStart = run.sourceEnd;
    }
    return widths;
}

// The number of leading bytes of `text` whose width fits, for a text in
// several fonts; never inside a character.
int MeasureRuns(HPDF_Page page, const std::vector<TextRun>& runs, const std::string& text, float width) {
    const std::vector<float> widths = PrefixWidths(page, runs, text);
    int fitting = 0;
    for (size_t i = 1; i < widths.size(); ++i) {
        if (widths[i] < 0) continue;
        if (widths[i] > width) break;
        fitting = static_cast<int>(i);
    }
    return fitting;
}

void ShowRuns(HPDF_Page page, const std::vector<TextRun>& runs, HPDF_Font primary) {
    const float size = HPDF_Page_GetCurrentFontSize(page);
    HPDF_Font current = primary;
    for (const TextRun& run : runs) {
        if (run.utf8.empty()) continue;
        if (run.font != current) {
            HPDF_Page_SetFontAndSize(page, run.font, size);
            current = run.font;
        }
        HPDF_Page_ShowText(page, EncodeRun(run).c_str());
    }
    if (current != primary) HPDF_Page_SetFontAndSize(page, primary, size);
}

}  // namespace

int FitTextToWidth(HPDF_Page page, const char* text, float width, const std::locale& locale) {
    const std::string whole(text);
    if (whole.empty()) return 0;
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const std::vector<TextRun> runs = SplitTextRuns(font, whole);
    if (!IsSingleRun(runs, font)) {
        const int fitting = MeasureRuns(page, runs, whole, width);
        const int boundary = FindWordBoundary(whole, fitting, locale);
        return boundary != 0 && boundary != -1 ? boundary : fitting;
    }
    // A font with a one-byte code page measures the transcoded text; its byte
    // count is then a count of characters of the UTF-8 text.
    const bool unicode = UsesUnicodeEncoder(font);
    const std::string measured = EncodeTextForFont(font, whole);
    const bool sameBytes = unicode && measured.size() == whole.size();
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
    if (sameBytes) {
        fitting = SnapToCharacter(text, fitting);
    } else if (unicode) {
        // Spaces were replaced: count the characters of the measured prefix.
        const std::string prefix = measured.substr(0, static_cast<size_t>(SnapToCharacter(measured.c_str(), fitting)));
        const int characters = icu::UnicodeString::fromUTF8(prefix).countChar32();
        fitting = OffsetOfCharacters(whole, characters);
    } else {
        fitting = OffsetOfCharacters(whole, fitting);
    }
    const int boundary = FindWordBoundary(whole, fitting, locale);
    return boundary != 0 && boundary != -1 ? boundary : fitting;
}

float TextWidthUtf8(HPDF_Page page, const std::string& text) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const std::vector<TextRun> runs = SplitTextRuns(font, text);
    if (IsSingleRun(runs, font)) return HPDF_Page_TextWidth(page, EncodeRun(runs.front()).c_str());
    float width = 0;
    for (const TextRun& run : runs) width += RunWidth(page, run.font, EncodeRun(run));
    return width;
}

void ShowTextUtf8(HPDF_Page page, const std::string& text) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const std::vector<TextRun> runs = SplitTextRuns(font, text);
    for (const TextRun& run : runs) RecordDrawnCodes(run.font, run.utf8);
    ShowRuns(page, runs, font);
}

void TextOutUtf8(HPDF_Page page, float x, float y, const std::string& text) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const std::vector<TextRun> runs = SplitTextRuns(font, text);
    if (IsSingleRun(runs, font)) {
        RecordDrawnCodes(font, runs.front().utf8);
        HPDF_Page_TextOut(page, x, y, EncodeRun(runs.front()).c_str());
        return;
    }
    HPDF_Page_TextOut(page, x, y, "");
    for (const TextRun& run : runs) RecordDrawnCodes(run.font, run.utf8);
    ShowRuns(page, runs, font);
}

namespace {

// libharu breaks lines only at blanks: a first word wider than the box
// (any run of Japanese text) draws nothing, and it knows one font only.
// Break at the line-break opportunities instead and draw the lines that
// fit, where libharu would have put them. `single`: the text is drawn in the
// page's font alone.
HPDF_STATUS BreakTextIntoRect(HPDF_Page page, float left, float top, float right, float bottom,
                              const std::string& text, HPDF_TextAlignment align, const std::locale& locale,
                              bool single) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const float size = HPDF_Page_GetCurrentFontSize(page);
    if (HPDF_Page_GetTextLeading(page) == 0) HPDF_Page_SetTextLeading(page, size);
    const HPDF_Box box = HPDF_Font_GetBBox(font);
    const float leading = HPDF_Page_GetTextLeading(page);
    const float lowest = bottom - box.bottom / 1000 * size;
    float baseline = top - box.top / 1000 * size;
    std::string rest = text;
    for (int line = 0; !rest.empty(); ++line) {
        if (line > 0 && baseline - leading < lowest) return HPDF_PAGE_INSUFFICIENT_SPACE;
        if (line > 0) baseline -= leading;
        int cut = FitTextToWidth(page, rest.c_str(), right - left, locale);
        if (cut <= 0) cut = std::max(1, OffsetOfCharacters(rest, 1));  // one character wider than the box
        std::string part = rest.substr(0, static_cast<size_t>(cut));
        rest.erase(0, static_cast<size_t>(cut));
        const size_t next = rest.find_first_not_of(' ');
        rest.erase(0, next == std::string::npos ? rest.size() : next);
        if (single) {
            HPDF_Page_TextRect(page, left, top - static_cast<float>(line) * leading, right, bottom,
                               EncodeTextForFont(font, part).c_str(), align, nullptr);
            continue;
        }
        while (!part.empty() && part.back() == ' ') part.pop_back();
        const float width = TextWidthUtf8(page, part);
        float x = left;
        if (align == HPDF_TALIGN_RIGHT) x = right - width;
        if (align == HPDF_TALIGN_CENTER) x = left + (right - left - width) / 2;
        TextOutUtf8(page, x, baseline, part);
    }
    return HPDF_OK;
}

}  // namespace

HPDF_STATUS TextRectUtf8(HPDF_Page page, float left, float top, float right, float bottom, const char* text,
                         HPDF_TextAlignment align, const std::locale& locale) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const size_t length = std::strlen(text);
    if (!IsPlainTextForFont(font, text, length)) {
        return TextRectUtf8(page, left, top, right, bottom, std::string(text, length), align, locale);
    }
    // As the plain text's first step below, without copying it.
    HPDF_UINT drawn = 0;
    RecordDrawnCodes(font, std::string_view(text, length));
    const HPDF_STATUS status = HPDF_Page_TextRect(page, left, top, right, bottom, text, align, &drawn);
    if (status != HPDF_PAGE_INSUFFICIENT_SPACE || drawn != 0 || font == nullptr) return status;
    return BreakTextIntoRect(page, left, top, right, bottom, std::string(text, length), align, locale, true);
}

HPDF_STATUS TextRectUtf8(HPDF_Page page, float left, float top, float right, float bottom, const std::string& text,
                         HPDF_TextAlignment align, const std::locale& locale) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    // Plain text (most table cells) goes to libharu as it stands.
    const bool plain = IsPlainTextForFont(font, text.data(), text.size());
    std::vector<TextRun> runs;
    if (!plain) runs = SplitTextRuns(font, text);
    const bool single = plain || IsSingleRun(runs, font);
    if (single) {
        HPDF_UINT drawn = 0;
        HPDF_STATUS status;
        if (plain) {
            RecordDrawnCodes(font, text);
            status = HPDF_Page_TextRect(page, left, top, right, bottom, text.c_str(), align, &drawn);
        } else {
            RecordDrawnCodes(font, runs.front().utf8);
            status = HPDF_Page_TextRect(page, left, top, right, bottom, EncodeRun(runs.front()).c_str(), align, &drawn);
        }
        if (status != HPDF_PAGE_INSUFFICIENT_SPACE || drawn != 0 || font == nullptr) return status;
    }

    return BreakTextIntoRect(page, left, top, right, bottom, text, align, locale, single);
}

namespace {

// A Unicode font's text: spaces the face lacks become plain spaces; the
// characters are noted for the font's ToUnicode map. `encodedAt` as below.
std::string EncodeForUnicodeFont(HPDF_Font font, const std::string& text, std::vector<size_t>* encodedAt) {
    RecordDrawnCodes(font, text);
    bool plain = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) {
        if (encodedAt != nullptr) {
            encodedAt->assign(text.size() + 1, 0);
            for (size_t i = 0; i <= text.size(); ++i) (*encodedAt)[i] = i;
        }
        return text;
    }
    std::string result;
    result.reserve(text.size());
    if (encodedAt != nullptr) encodedAt->assign(text.size() + 1, 0);
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        if (c >= 0 && IsSpaceCharacter(c) && !FontHasCharacter(font, c)) {
            result += ' ';
        } else {
            result.append(text, static_cast<size_t>(start), static_cast<size_t>(offset - start));
        }
        if (encodedAt != nullptr) {
            for (int32_t i = start + 1; i < offset; ++i) (*encodedAt)[static_cast<size_t>(i)] = result.size();
            (*encodedAt)[static_cast<size_t>(offset)] = result.size();
        }
    }
    return result;
}

}  // namespace

std::string EncodeTextForFont(HPDF_Font font, const std::string& text) {
    if (UsesUnicodeEncoder(font)) return font == nullptr ? text : EncodeForUnicodeFont(font, text, nullptr);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::string result;
    result.reserve(text.size());
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) result += ToCp1252(unicode.char32At(i));
    return result;
}

std::string EncodeTextForFont(HPDF_Font font, const std::string& text, std::vector<size_t>& encodedAt) {
    encodedAt.assign(text.size() + 1, 0);
    if (UsesUnicodeEncoder(font)) {
        if (font != nullptr) return EncodeForUnicodeFont(font, text, &encodedAt);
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

std::vector<std::pair<HPDF_Font, std::string>> SplitIntoFontRuns(HPDF_Font font, const std::string& text) {
    std::vector<std::pair<HPDF_Font, std::string>> result;
    for (const TextRun& run : SplitTextRuns(font, text)) result.emplace_back(run.font, run.utf8);
    return result;
}

std::vector<char32_t> GetUndrawableCharacters(HPDF_Doc document) {
    if (document == nullptr) return {};
    const DocumentTextState* state = FindDocumentTextState(document->mmgr);
    if (state == nullptr) return {};
    return {state->undrawable.begin(), state->undrawable.end()};
}

void LogUndrawableCharacters(HPDF_Doc document) {
    const std::vector<char32_t> characters = GetUndrawableCharacters(document);
    if (characters.empty()) return;
    std::string list;
    constexpr size_t kListed = 16;
    for (size_t i = 0; i < characters.size() && i < kListed; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "%sU+%04X", i == 0 ? "" : " ", static_cast<unsigned>(characters[i]));
        list += code;
    }
    if (characters.size() > kListed) list += " and " + std::to_string(characters.size() - kListed) + " more";
    LOG("[WARNING] No installed font has these characters; they are drawn as U+FFFD: %s\n", list.c_str());
}
