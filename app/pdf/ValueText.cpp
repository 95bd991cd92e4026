#include "pdf/ValueText.h"

#include "pdf/PdfFonts.h"

#include <hpdf_doc.h>
#include <hpdf_objects.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = kKiB * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr double kTiB = kGiB * 1024.0;

struct ByteUnit {
    const char* name;
    float scale;
};

// The unit a byte count is shown in; scale 1 for plain bytes.
ByteUnit ChooseByteUnit(int64_t bytes) {
    const float value = static_cast<float>(bytes);
    if ((static_cast<uint64_t>(bytes) >> 40) != 0) return {"TB", static_cast<float>(kTiB)};
    if (value / static_cast<float>(kGiB) >= 1) return {"GB", static_cast<float>(kGiB)};
    if (value / static_cast<float>(kMiB) >= 1) return {"MB", static_cast<float>(kMiB)};
    if (value / static_cast<float>(kKiB) >= 1) return {"KB", static_cast<float>(kKiB)};
    return {"B", 1.0f};
}

constexpr const char* kEllipsis = "...";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves a byte count back to the start of the character it falls into.
size_t SnapBack(const std::string& text, size_t count) {
    while (count > 0 && count < text.size() && IsContinuationByte(text[count])) --count;
    return count;
}

// The text cut to `fitting` bytes, with "..." in place of its last three
// bytes when at least four fit.
std::string CutWithEllipsis(const std::string& text, size_t fitting) {
    if (fitting < 4) return text.substr(0, fitting);
    return text.substr(0, SnapBack(text, fitting - 3)) + "...";
}

}  // namespace

int CountPages(HPDF_Pages node) {
    if (node == nullptr) return 0;
    // A missing entry is no error for libharu; an entry of another class is.
    HPDF_Array kids = static_cast<HPDF_Array>(HPDF_Dict_GetItem(node, "Kids", HPDF_OCLASS_ARRAY));
    if (kids == nullptr) return 0;
    int pages = 0;
    for (HPDF_UINT i = 0; i < kids->list->count; ++i) {
        HPDF_Dict kid = static_cast<HPDF_Dict>(HPDF_Array_GetItem(kids, i, HPDF_OCLASS_DICT));
        if (kid == nullptr) continue;
        const HPDF_UINT32 subclass = kid->header.obj_class & 0x0F00;
        if (subclass == HPDF_OSUBCLASS_PAGES) {
            pages += CountPages(kid);
        } else if (subclass == HPDF_OSUBCLASS_PAGE) {
            ++pages;
        }
    }
    return pages;
}

int DocumentPageCount(HPDF_Doc document) {
    if (document == nullptr || document->page_list == nullptr) return 0;
    return static_cast<int>(document->page_list->count);
}

// The texts below are written with std::to_chars, which rounds exactly as
// printf does but neither consults a locale nor parses a format per cell.

void FormatByteSize(CBasicString& out, int64_t bytes) {
    const ByteUnit unit = ChooseByteUnit(bytes);
    char text[64];
    char* end = text;
    if (unit.scale == 1.0f) {
        end = std::to_chars(text, text + sizeof text, static_cast<long long>(bytes)).ptr;
        end = std::copy_n(" B", 2, end);
    } else {
        // "%4.1f": one decimal, right-aligned in four places.
        char number[48];
        const double value = static_cast<double>(static_cast<float>(bytes) / unit.scale);
        const char* last = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 1).ptr;
        const size_t length = static_cast<size_t>(last - number);
        for (size_t pad = length; pad < 4; ++pad) *end++ = ' ';
        end = std::copy_n(number, length, end);
        *end++ = ' ';
        end = std::copy_n(unit.name, std::strlen(unit.name), end);
    }
    out.Assign(text, 0, static_cast<int>(end - text));
}

void FormatByteSizeText(std::string& out, int64_t bytes) {
    const ByteUnit unit = ChooseByteUnit(bytes);
    char text[64];
    char* end = text;
    if (unit.scale == 1.0f) {
        end = std::to_chars(text, text + sizeof text, bytes).ptr;
    } else {
        // A stream's default notation at precision 4: "%.4g".
        const double value = static_cast<double>(static_cast<float>(bytes) / unit.scale);
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4).ptr;
    }
    out.assign(text, end);
    out += ' ';
    out += unit.name;
}

namespace {

// "%02llu": at least two digits.
char* TwoDigits(char* at, unsigned long long value) {
    if (value < 10) *at++ = '0';
    return std::to_chars(at, at + 24, value).ptr;
}

}  // namespace

void FormatDuration(CBasicString& out, uint64_t seconds) {
    const unsigned long long total = seconds;
    unsigned long long hours = total / 3600;
    char text[96];
    char* end = text;
    if (hours <= 72) {
        const unsigned long long minutes = (total - hours * 3600) / 60;
        const unsigned long long rest = total - hours * 3600 - minutes * 60;
        end = TwoDigits(end, hours);
        *end++ = ':';
        end = TwoDigits(end, minutes);
        *end++ = ':';
        end = TwoDigits(end, rest);
    } else {
        const unsigned long long days = total / 86400;
        const unsigned long long r = total - days * 86400;
        hours = r / 3600;
        const unsigned long long minutes = (r - hours * 3600) / 60;
        end = TwoDigits(end, days);
        end = std::copy_n("d ", 2, end);
        end = TwoDigits(end, hours);
        end = std::copy_n("h ", 2, end);
        end = TwoDigits(end, minutes);
        end = std::copy_n(" m", 2, end);
    }
    out.Assign(text, 0, static_cast<int>(end - text));
}

namespace {

// A plain text (IsPlainTextForFont) wider than `width`, cut as below.
void CutPlainText(std::string& text, HPDF_Page page, HPDF_Font font, float width) {
    const size_t withDots = FitPlainPrefix(page, font, text, HPDF_Page_TextWidth(page, kEllipsis), width);
    if (withDots > 0) {
        std::string part = text.substr(0, withDots);
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) {
            text = part + kEllipsis;
            return;
        }
    }
    text.resize(FitPlainPrefix(page, font, text, 0, width));
}

}  // namespace

void ShortenToWidth(std::string& text, HPDF_Page page, float width) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    // Plain text (most cells) is measured as it stands.
    if (IsPlainTextForFont(font, text.data(), text.size())) {
        if (PlainTextWidth(page, font, text.c_str(), text.size()) > width) CutPlainText(text, page, font, width);
        return;
    }
    const std::string whole = text;
    // Characters drawn in a fallback face are measured in that face.
    const auto runs = SplitIntoFontRuns(font, whole);
    const bool oneFont = runs.size() == 1 && runs.front().first == font;
    // In one font the text is encoded once; each prefix measured is a
    // leading part of that encoding, cut off by a NUL put in for the call.
    std::vector<size_t> encodedAt;
    std::string encoded = oneFont ? EncodeTextForFont(font, whole, encodedAt) : std::string();
    auto measure = [&](size_t length) {
        if (!oneFont) return TextWidthUtf8(page, whole.substr(0, length));
        const size_t end = encodedAt[length];
        if (end == encoded.size()) return HPDF_Page_TextWidth(page, encoded.c_str());
        const char kept = encoded[end];
        encoded[end] = '\0';
        const float measured = HPDF_Page_TextWidth(page, encoded.c_str());
        encoded[end] = kept;
        return measured;
    };
    if (measure(whole.size()) <= width) return;
    std::vector<size_t> lengths{0};  // prefix lengths that end between characters
    for (size_t i = 1; i <= whole.size(); ++i) {
        if (i == whole.size() || !IsContinuationByte(whole[i])) lengths.push_back(i);
    }
    // The number of characters of the longest leading part for which
    // fits(part) holds. Widths grow with the length, so a binary search over
    // the character boundaries finds it without measuring every prefix.
    auto longest = [&](auto fits) {
        size_t low = 0;
        size_t high = lengths.size() - 1;
        while (low < high) {
            const size_t middle = low + (high - low + 1) / 2;
            if (fits(lengths[middle])) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    };
    // Widths add up character by character, so the part and the dots are
    // measured apart.
    const float dots = HPDF_Page_TextWidth(page, kEllipsis);
    const size_t withDots = longest([&](size_t length) { return measure(length) + dots < width; });
    if (withDots > 0) {
        std::string part = whole.substr(0, lengths[withDots]);
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty()) {
            text = part + kEllipsis;
            return;
        }
    }
    // Too narrow for one character and the dots: as much as fits, without them.
    text = whole.substr(0, lengths[longest([&](size_t length) { return measure(length) < width; })]);
}

void ShortenToWidth(CBasicString& text, HPDF_Page page, float width) {
    HPDF_Font font = HPDF_Page_GetCurrentFont(page);
    const size_t length = static_cast<size_t>(text.Length());
    if (IsPlainTextForFont(font, text.CStr(), length)) {
        // Copied only when it is cut.
        if (PlainTextWidth(page, font, text.CStr(), length) <= width) return;
        std::string cut(text.CStr(), length);
        CutPlainText(cut, page, font, width);
        text = cut.c_str();
        return;
    }
    std::string shortened(text.CStr(), length);
    ShortenToWidth(shortened, page, width);
    if (shortened != text.CStr()) text = shortened.c_str();
}

void ShortenTextToWidth(std::string& text, HPDF_Page page, float width, const std::locale& locale) {
    if (TextWidthUtf8(page, text) <= width) return;
    const int fitting = FitTextToWidth(page, text.c_str(), width, locale);
    text = CutWithEllipsis(text, static_cast<size_t>(fitting > 0 ? fitting : 0));
}

void MaskAddressTail(CBasicString& text) {
    const std::string head(text.CStr(), std::min<size_t>(static_cast<size_t>(text.Length()), 99));
    size_t cut = head.rfind('.');
    if (cut == std::string::npos) cut = head.rfind(':');
    if (cut == std::string::npos) return;
    text = (head.substr(0, cut + 1) + "x").c_str();
}
