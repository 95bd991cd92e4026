// Drawing big tables into a PDF, measured against a lower bound in the same
// iteration: the same visible strings at the same positions on the same
// pages, written with bare libharu calls (HPDF_Page_TextOut, no measuring,
// no backgrounds, the distinct icons loaded once) and saved with the same
// compression. Each iteration makes a whole document with CreatePdfDocument
// (cover, contents, header and footer included) and saves it to memory.
//
// Documents: a URL table of 10 000 rows whose 150-400-byte addresses are all
// shortened to their column, and an application table of 5 000 applications
// whose icons come from 200 favicon files (each application a child of one
// of 200 parents that have an icon). Reported: ms of each, their ratio
// (ours / bare), the bytes of each file, the pages, the image objects of the
// file per distinct favicon (1.0 when each file is embedded once) and the
// process's peak resident size.
//
// Run from anywhere: the program folder of the build tree is made the
// current directory, as the program does; the favicons go into a
// throw-away icon cache.

#include "core/CustomizationConfigItem.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfFonts.h"
#include "report/CachedDataHelper.h"
#include "report/ReportCollection.h"

#include "FixtureLoader.h"

#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <png++/png.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUrlRows = 10000;
constexpr int kApplications = 5000;
constexpr int kIcons = 200;
constexpr int kIconSide = 20;  // favicons alone have this size in the file

std::string RunTool(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

// A deterministic address of 150 to 400 bytes.
std::string LongUrl(int i) {
    std::string url = "https://host" + std::to_string(i % 997) + ".example.com/path/" + std::to_string(i) + "?q=";
    const size_t length = 150 + static_cast<size_t>((i * 7919) % 251);
    while (url.size() < length) url += "segment" + std::to_string(url.size() % 89) + "&";
    url.resize(length);
    return url;
}

std::string UrlFixture() {
    std::ostringstream json;
    json << R"({"layout": {"title": "URL benchmark", "font": "Helvetica", "fontSize": 10, "pageSize": 3,
                "language": "en"},
               "reports": [{"time": "2026-12-14 10:30:00", "subReports": [{"type": 2, "kind": 11, "rows": [)";
    for (int i = 0; i < kUrlRows; ++i) {
        json << (i ? "," : "") << '"' << LongUrl(i) << '|' << (kUrlRows - i) * 1000 << '|' << (i % 50) + 1 << '"';
    }
    json << "]}]}]}";
    return json.str();
}

// Parents 1..200 own a favicon; applications 1001.. are their children.
std::string ApplicationFixture() {
    std::ostringstream json;
    json << R"({"layout": {"title": "Application benchmark", "font": "Helvetica", "fontSize": 10, "pageSize": 3,
                "language": "en"}, "appdb": [)";
    for (int p = 1; p <= kIcons; ++p) json << (p > 1 ? "," : "") << "\"" << p << "|0|0|0|0|0|Family " << p << "|14|2|0\"";
    for (int a = 0; a < kApplications; ++a) {
        json << ",\"" << 1001 + a << '|' << 1 + a % kIcons << "|0|0|0|0|Application " << a << '|' << a % 20 << '|'
             << a % 5 << "|0\"";
    }
    json << R"(], "reports": [{"time": "2026-12-14 10:30:00", "subReports": [{"type": 2, "kind": 5, "appdb": true,
               "iconsCached": 1, "rows": [)";
    for (int a = 0; a < kApplications; ++a) {
        json << (a ? "," : "") << '"' << 1001 + a << '|' << (kApplications - a) * 4096 << '|' << (a % 70) + 1 << '"';
    }
    json << "]}]}]}";
    return json.str();
}

std::unique_ptr<LoadedFixture> Load(const std::string& json) {
    auto fixture = std::make_unique<LoadedFixture>();
    std::string error;
    if (!LoadFixture(json, *fixture, error)) {
        std::fprintf(stderr, "bench fixture: %s\n", error.c_str());
        std::exit(1);
    }
    return fixture;
}

std::vector<unsigned char> SaveToMemory(HPDF_Doc document) {
    std::vector<unsigned char> bytes;
    if (HPDF_SaveToStream(document) != HPDF_OK) return bytes;
    bytes.resize(HPDF_GetStreamSize(document));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ReadFromStream(document, bytes.data(), &size);
    bytes.resize(size);
    return bytes;
}

// ---- the lower bound: what the file shows, drawn bare ----------------------

struct Word {
    float x, y, size;
    std::string text;  // in the font's encoding
};
struct Page {
    float width, height;
    std::vector<Word> words;
};

std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += std::strlen(plain)) {
            text.replace(at, std::strlen(entity), plain);
        }
    }
    return text;
}

float Attribute(const std::string& tag, const char* name) {
    const size_t at = tag.find(std::string(name) + "=\"");
    return at == std::string::npos ? 0.0f : std::strtof(tag.c_str() + at + std::strlen(name) + 2, nullptr);
}

// Every word of the saved file with its place, read back with pdftotext.
std::vector<Page> VisibleWords(const std::string& pdf, HPDF_Font font) {
    const std::string xml = RunTool("pdftotext -bbox -enc UTF-8 '" + pdf + "' - 2>/dev/null");
    std::vector<Page> pages;
    for (size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
        const size_t close = xml.find('>', at);
        const std::string tag = xml.substr(at, close - at);
        if (tag.rfind("<page ", 0) == 0) {
            pages.push_back({Attribute(tag, "width"), Attribute(tag, "height"), {}});
        } else if (tag.rfind("<word ", 0) == 0 && !pages.empty()) {
            const size_t end = xml.find("</word>", close);
            const float yMin = Attribute(tag, "yMin");
            const float yMax = Attribute(tag, "yMax");
            const float size = (yMax - yMin) * 0.85f;
            pages.back().words.push_back({Attribute(tag, "xMin"), pages.back().height - yMax + (yMax - yMin) * 0.2f,
                                          size, EncodeTextForFont(font, Unescape(xml.substr(close + 1, end - close - 1)))});
        }
    }
    return pages;
}

size_t DrawBare(const std::vector<Page>& pages, const std::vector<std::string>& icons) {
    HPDF_Doc document = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(document, HPDF_COMP_ALL);
    HPDF_Font font = HPDF_GetFont(document, "Helvetica", "CP1252");
    for (const Page& page : pages) {
        HPDF_Page p = HPDF_AddPage(document);
        HPDF_Page_SetWidth(p, page.width);
        HPDF_Page_SetHeight(p, page.height);
        HPDF_Page_BeginText(p);
        float size = 0;
        for (const Word& word : page.words) {
            if (word.size != size) {
                size = word.size;
                HPDF_Page_SetFontAndSize(p, font, size);
            }
            HPDF_Page_TextOut(p, word.x, word.y, word.text.c_str());
        }
        HPDF_Page_EndText(p);
    }
    // The distinct icons, each once.
    if (!icons.empty() && !pages.empty()) {
        HPDF_Page first = HPDF_GetPageByIndex(document, 0);
        float x = 0;
        for (const std::string& path : icons) {
            if (HPDF_Image image = HPDF_LoadPngImageFromFile(document, path.c_str())) {
                HPDF_Page_DrawImage(first, image, x, 0, 16, 16);
            }
            x += 1;
        }
    }
    const size_t bytes = SaveToMemory(document).size();
    HPDF_Free(document);
    return bytes;
}

// ---- set-up -----------------------------------------------------------------

struct Scenario {
    std::string json;
    std::vector<std::string> icons;  // favicon files the document may embed
    std::vector<Page> bare;          // what the document shows
    double imagesPerIcon = 0;        // favicon image objects per distinct favicon file
};

std::vector<std::string> WriteFavicons() {
    std::vector<std::string> paths;
    const std::string folder = GetIconCacheFolder();
    std::filesystem::create_directories(folder);
    for (int p = 1; p <= kIcons; ++p) {
        png::image<png::rgba_pixel> icon(kIconSide, kIconSide);
        for (png::uint_32 y = 0; y < kIconSide; ++y) {
            for (png::uint_32 x = 0; x < kIconSide; ++x) {
                icon[y][x] = png::rgba_pixel(static_cast<png::byte>(p), static_cast<png::byte>(255 - p),
                                             static_cast<png::byte>((x * 12 + y * 7) & 0xFF), 255);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", p);
        paths.push_back(folder + name);
        icon.write(paths.back());
    }
    return paths;
}

Scenario Prepare(std::string json, std::vector<std::string> icons) {
    Scenario scenario{std::move(json), std::move(icons), {}, 0};
    auto fixture = Load(scenario.json);
    HPDF_Doc document = CreatePdfDocument(fixture->collection, "bench");
    if (document == nullptr) {
        std::fprintf(stderr, "bench: the document could not be made\n");
        std::exit(1);
    }
    const std::string pdf = std::filesystem::temp_directory_path() / ("bench_pdf_" + std::to_string(getpid()) + ".pdf");
    HPDF_SaveToFile(document, pdf.c_str());
    HPDF_Free(document);
    HPDF_Doc scratch = HPDF_New(nullptr, nullptr);
    scenario.bare = VisibleWords(pdf, HPDF_GetFont(scratch, "Helvetica", "CP1252"));
    HPDF_Free(scratch);
    if (!scenario.icons.empty()) {
        // Image objects of the favicons' size, against the distinct files.
        std::set<std::string> objects;
        std::istringstream list(RunTool("pdfimages -list '" + pdf + "' 2>/dev/null"));
        for (std::string line; std::getline(list, line);) {
            std::istringstream fields(line);
            std::vector<std::string> f;
            for (std::string field; fields >> field;) f.push_back(field);
            if (f.size() > 10 && f[2] == "image" && f[3] == std::to_string(kIconSide) && f[4] == std::to_string(kIconSide))
                objects.insert(f[10]);
        }
        scenario.imagesPerIcon = static_cast<double>(objects.size()) / static_cast<double>(scenario.icons.size());
    }
    std::filesystem::remove(pdf);
    return scenario;
}

void DrawTable(benchmark::State& state, const Scenario& scenario) {
    double ours = 0;
    double bare = 0;
    size_t ourBytes = 0;
    size_t bareBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = Load(scenario.json);  // the drawing consolidates the rows in place
        state.ResumeTiming();
        Clock::time_point start = Clock::now();
        HPDF_Doc document = CreatePdfDocument(fixture->collection, "bench");
        ourBytes = document != nullptr ? SaveToMemory(document).size() : 0;
        if (document != nullptr) HPDF_Free(document);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        if (ourBytes == 0) state.SkipWithError("no document");

        start = Clock::now();
        bareBytes = DrawBare(scenario.bare, scenario.icons);
        bare += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours * 1e3 / n;
    state.counters["bare_ms"] = bare * 1e3 / n;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.counters["bytes"] = static_cast<double>(ourBytes);
    state.counters["bare_bytes"] = static_cast<double>(bareBytes);
    state.counters["pages"] = static_cast<double>(scenario.bare.size());
    if (!scenario.icons.empty()) state.counters["images_per_icon"] = scenario.imagesPerIcon;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (chdir(TABULON_PROGRAM_DIR) != 0) {
        std::perror(TABULON_PROGRAM_DIR);
        return 1;
    }
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / ("bench_pdf_cache_" + std::to_string(getpid()));
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::vector<std::string> icons = WriteFavicons();
    const Scenario urls = Prepare(UrlFixture(), {});
    const Scenario applications = Prepare(ApplicationFixture(), icons);
    benchmark::RegisterBenchmark("UrlTable/10000", [&](benchmark::State& state) { DrawTable(state, urls); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ApplicationTable/5000x200icons",
                                 [&](benchmark::State& state) { DrawTable(state, applications); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    return 0;
}
