#pragma once

// Reading saved PDF files back with poppler's and qpdf's tools, so tests
// judge the file a reader sees rather than libharu's calls.

#include <hpdf.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pdfinspect {

struct ToolResult {
    int status = -1;  // exit status; -1 when the tool could not run
    std::string output;
};

// Runs a shell command line built from fixed tool names and test-made paths;
// standard error is dropped (poppler warns about libharu's ToUnicode maps).
inline ToolResult Run(const std::string& commandLine) {
    ToolResult result;
    FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

inline ToolResult Fonts(const std::string& pdf) { return Run("pdffonts " + Quote(pdf)); }
inline ToolResult Text(const std::string& pdf) { return Run("pdftotext -enc UTF-8 " + Quote(pdf) + " -"); }
inline ToolResult Info(const std::string& pdf) { return Run("pdfinfo -isodates " + Quote(pdf)); }
inline ToolResult Check(const std::string& pdf) { return Run("qpdf --check " + Quote(pdf)); }
// The file with its streams uncompressed, as text to search.
inline ToolResult Uncompressed(const std::string& pdf) {
    return Run("qpdf --qdf --object-streams=disable " + Quote(pdf) + " -");
}
// Renders page 1 at 72 dpi (1 pixel per point) to `pngBase`.png.
inline ToolResult RenderFirstPage(const std::string& pdf, const std::string& pngBase) {
    return Run("pdftoppm -r 72 -png -singlefile -f 1 -l 1 " + Quote(pdf) + " " + Quote(pngBase));
}

// The links of a file's pages (`pdfinfo -url`: page, type, address).
inline ToolResult Urls(const std::string& pdf) { return Run("pdfinfo -url " + Quote(pdf)); }
// The images drawn on a file's pages (`pdfimages -list`).
inline ToolResult Images(const std::string& pdf) { return Run("pdfimages -list " + Quote(pdf)); }

// The text of one page (pdftotext, poppler's reading order); `layout` keeps
// the words where they stand on the page (-layout).
inline std::string PageText(const std::string& pdf, int page, bool layout = false) {
    return Run(std::string("pdftotext ") + (layout ? "-layout " : "") + "-enc UTF-8 -f " + std::to_string(page) +
               " -l " + std::to_string(page) + " " + Quote(pdf) + " -")
        .output;
}

// The number of pages (pdfinfo); -1 when it cannot be read.
inline int PageCount(const std::string& pdf) {
    const std::string info = Info(pdf).output;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The pages of a whole file's pdftotext output, which ends each page with a
// form feed.
inline std::vector<std::string> SplitPages(const std::string& text) {
    std::vector<std::string> pages;
    size_t start = 0;
    size_t feed;
    while ((feed = text.find('\f', start)) != std::string::npos) {
        pages.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return pages;
}

// One row of `pdfimages -list`: an image ("image") or its alpha channel
// ("smask"), with the page it is drawn on and the object that holds it.
struct ListedImage {
    int page = 0;
    std::string type;
    std::string size;  // "<width>x<height>" in pixels
    std::string object;
};

inline std::vector<ListedImage> ImageList(const std::string& pdf) {
    std::vector<ListedImage> images;
    std::istringstream lines(Images(pdf).output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        // The two header lines have no page number.
        if (f.size() < 11 || f[0].find_first_not_of("0123456789") != std::string::npos) continue;
        images.push_back({std::stoi(f[0]), f[2], f[3] + "x" + f[4], f[10]});
    }
    return images;
}

// One word of `pdftotext -bbox`: top-left origin, in points.
struct Word {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

inline std::vector<Word> Words(const std::string& pdf, int page = 1) {
    const ToolResult result = Run("pdftotext -bbox -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                  std::to_string(page) + " " + Quote(pdf) + " -");
    std::vector<Word> words;
    size_t at = 0;
    while ((at = result.output.find("<word ", at)) != std::string::npos) {
        const size_t close = result.output.find('>', at);
        const size_t end = result.output.find("</word>", close);
        if (close == std::string::npos || end == std::string::npos) break;
        const std::string attributes = result.output.substr(at, close - at);
        auto number = [&](const char* name) {
            const size_t p = attributes.find(std::string(name) + "=\"");
            return p == std::string::npos ? 0.0 : std::stod(attributes.substr(p + std::strlen(name) + 2));
        };
        words.push_back({result.output.substr(close + 1, end - close - 1), number("xMin"), number("yMin"),
                         number("xMax"), number("yMax")});
        at = end;
    }
    return words;
}

// The first word that is exactly `text`; null when there is none.
inline const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
    for (const Word& word : words) {
        if (word.text == text) return &word;
    }
    return nullptr;
}

// The images drawn on a file's pages: (x, y, width, height) of each "cm ... Do".
inline std::vector<std::array<double, 4>> DrawnImages(const std::string& pdf) {
    const std::string content = Uncompressed(pdf).output;
    std::vector<std::array<double, 4>> images;
    const std::regex draw(R"(([-\d.]+) 0 0 ([-\d.]+) ([-\d.]+) ([-\d.]+) cm\s*/\w+ Do)");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), draw); it != std::sregex_iterator(); ++it) {
        images.push_back({std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return images;
}

inline bool Save(HPDF_Doc document, const std::string& path) {
    return HPDF_SaveToFile(document, path.c_str()) == HPDF_OK;
}

}  // namespace pdfinspect
