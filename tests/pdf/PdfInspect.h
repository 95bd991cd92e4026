#pragma once

// Reading saved PDF files back with poppler's and qpdf's tools, so tests
// judge the file a reader sees rather than libharu's calls.

#include <hpdf.h>

#include <array>
#include <cstdio>
#include <string>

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

inline bool Save(HPDF_Doc document, const std::string& path) {
    return HPDF_SaveToFile(document, path.c_str()) == HPDF_OK;
}

}  // namespace pdfinspect
