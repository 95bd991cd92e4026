// Drawing big tables into a PDF, measured against a lower bound in the same
// iteration: bare libharu drawing the same cells, rules and fills. In the
// set-up our document is made once and read back: every graphics operator
// of its pages outside text objects (fill and stroke colours, line widths,
// rectangles, lines, fills, strokes, saved states, image matrices and image
// draws) is replayed in the timed bare drawing through the libharu call that
// writes it (HPDF_Page_SetRGBFill, HPDF_Page_Rectangle, HPDF_Page_FillStroke,
// HPDF_Page_Concat, HPDF_Page_ExecuteXObject ...), followed by the visible
// words at their places (HPDF_Page_TextOut in one text object per page, no
// measuring, no text colours). Each image of ours is a PNG file of the same
// size and kind in the bare document, loaded once. Both are saved with the
// same compression. Each iteration makes a whole document of ours with
// CreatePdfDocument (cover, contents, header and footer included) and saves
// it to memory.
//
// Documents: a URL table of 10 000 rows whose 150-400-byte addresses are all
// shortened to their column (in the base-14 Helvetica, and again in the
// embedded TrueType face "Arial Regular" that real layouts use, which the
// bare drawing then embeds the same way), and an application table of 5 000 applications
// whose icons come from 200 favicon files (each application a child of one
// of 200 parents that have an icon). Reported: ms of each, their ratio
// (ours / bare), the bytes of each file, the pages, the graphics operators
// the bare drawing replays, the image objects of the file per distinct
// favicon (1.0 when each file is embedded once) and the process's peak
// resident size. The goal, printed in the label: ours within twice the bare
// drawing's time.
//
// Run from anywhere: the program folder of the build tree is made the
// current directory, as the program does; the favicons go into a
// throw-away icon cache. TABULON_BENCH_KEEP=<folder> keeps both documents
// of each scenario there, to look at.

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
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

std::string UrlFixture(const char* face = "Helvetica") {
    std::ostringstream json;
    json << R"({"layout": {"title": "URL benchmark", "font": ")" << face << R"(", "fontSize": 10, "pageSize": 3,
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

// ---- the lower bound: the same drawing, bare ------------------------------

// One graphics operator of our pages, outside text objects, as the libharu
// call that writes it.
enum class Op : uint8_t {
    FillRgb, StrokeRgb, FillGray, StrokeGray, LineWidth, Rectangle, MoveTo, LineTo, ClosePath,
    Fill, Stroke, FillStroke, EndPath, Save, Restore, Concat, Image
};
struct Operator {
    Op op;
    uint32_t image;  // index into Scenario::imageFiles for Op::Image
    float v[6];
};
struct Word {
    float x, y, size;
    std::string text;  // in the font's encoding
};
struct Page {
    float width, height;
    std::vector<Operator> graphics;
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
            pages.push_back({Attribute(tag, "width"), Attribute(tag, "height"), {}, {}});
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

// The text of an object of the qdf form, from "N 0 obj" up to its stream or
// its end.
std::string ObjectHead(const std::string& qdf, long number) {
    const std::string open = "\n" + std::to_string(number) + " 0 obj\n";
    const size_t at = qdf.find(open);
    if (at == std::string::npos) return {};
    const size_t end = std::min(qdf.find("\nstream\n", at), qdf.find("\nendobj", at));
    return qdf.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

long IntAfter(const std::string& text, const char* key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

// Width, height and whether it carries a soft mask: what decides how
// libharu loads and writes an image.
struct ImageShape {
    long width = 0, height = 0;
    bool alpha = false;
    bool operator<(const ImageShape& o) const {
        return std::tie(width, height, alpha) < std::tie(o.width, o.height, o.alpha);
    }
};

// The PNG files at hand by their shape: the header says it without decoding.
std::map<ImageShape, std::vector<std::string>> PngFilesByShape(const std::vector<std::string>& folders) {
    std::map<ImageShape, std::vector<std::string>> files;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || it->path().extension() != ".png") continue;
            unsigned char header[26] = {};
            FILE* file = std::fopen(it->path().c_str(), "rb");
            if (file == nullptr) continue;
            const size_t got = std::fread(header, 1, sizeof header, file);
            std::fclose(file);
            if (got < sizeof header) continue;
            auto be32 = [&](int at) {
                return static_cast<long>(header[at]) << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
            };
            files[{be32(16), be32(20), (header[25] & 4) != 0}].push_back(it->path().string());
        }
    }
    for (auto& [shape, paths] : files) std::sort(paths.begin(), paths.end());
    return files;
}

// The graphics operators of every page outside its text objects (colours,
// line widths, rectangles, lines, paints, saved states, matrices, images),
// read from the uncompressed file. Each image object of ours becomes a PNG
// file of the same shape, one file per object (the bench's favicons and the
// program folder's files). Operators of other kinds are counted in `skipped`.
void ReadGraphics(const std::string& pdf, std::vector<Page>& pages, std::vector<std::string>& imageFiles,
                  std::map<std::string, int>& skipped, const std::vector<std::string>& imageFolders) {
    const std::string qdf = RunTool("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
    auto byShape = PngFilesByShape(imageFolders);
    std::map<ImageShape, size_t> used;
    std::map<long, uint32_t> imageOfObject;
    size_t page = 0;
    for (size_t at = 0; (at = qdf.find("\n%% Page ", at)) != std::string::npos && page < pages.size(); ++page) {
        ++at;
        const size_t pageEnd = qdf.find("\nendobj", at);
        // The page's image names and their objects.
        std::map<std::string, uint32_t> images;
        const size_t xobjects = qdf.find("/XObject <<", at);
        if (xobjects < pageEnd) {
            const size_t close = qdf.find(">>", xobjects);
            std::istringstream entries(qdf.substr(xobjects + 11, close - xobjects - 11));
            std::string name;
            long object = 0;
            std::string generation, reference;
            while (entries >> name >> object >> generation >> reference) {
                auto known = imageOfObject.find(object);
                if (known == imageOfObject.end()) {
                    const std::string head = ObjectHead(qdf, object);
                    const ImageShape shape{IntAfter(head, "/Width "), IntAfter(head, "/Height "),
                                           head.find("/SMask") != std::string::npos};
                    const std::vector<std::string>& files = byShape[shape];
                    if (files.empty()) {
                        std::fprintf(stderr, "bench: no PNG file of %ldx%ld for an image\n", shape.width, shape.height);
                        std::exit(1);
                    }
                    const size_t next = used[shape]++;
                    if (next == files.size()) std::fprintf(stderr, "bench: fewer %ldx%ld files than images\n",
                                                           shape.width, shape.height);
                    imageFiles.push_back(files[next % files.size()]);
                    known = imageOfObject.emplace(object, static_cast<uint32_t>(imageFiles.size() - 1)).first;
                }
                images[name.substr(1)] = known->second;
            }
        }
        const size_t contents = qdf.find("%% Contents for page " + std::to_string(page + 1) + "\n");
        if (contents == std::string::npos) break;
        const size_t begin = qdf.find("stream\n", contents) + 7;
        const size_t end = qdf.find("endstream", begin);

        const char* s = qdf.data();
        std::vector<float> numbers;
        std::string name;
        bool inText = false;
        std::vector<Operator>& out = pages[page].graphics;
        for (size_t i = begin; i < end;) {
            const char c = s[i];
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                ++i;
            } else if (c == '(') {
                for (int depth = 0; i < end; ++i) {
                    if (s[i] == '\\') {
                        ++i;
                    } else if (s[i] == '(') {
                        ++depth;
                    } else if (s[i] == ')' && --depth == 0) {
                        ++i;
                        break;
                    }
                }
            } else if (c == '<') {
                i = qdf.find('>', i) + 1;
            } else if (c == '[') {
                i = qdf.find(']', i) + 1;
            } else if (c == '/') {
                size_t j = i + 1;
                while (j < end && std::strchr(" \n\r\t/[]()<>", s[j]) == nullptr) ++j;
                name.assign(s + i + 1, j - i - 1);
                i = j;
            } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
                char* after = nullptr;
                numbers.push_back(std::strtof(s + i, &after));
                i = static_cast<size_t>(after - s);
            } else {
                size_t j = i;
                while (j < end && std::strchr(" \n\r\t/[]()<>", s[j]) == nullptr) ++j;
                const std::string word(s + i, j - i);
                i = j;
                if (word == "BT") inText = true;
                if (!inText) {
                    static const std::map<std::string, std::pair<Op, size_t>> kOperators = {
                        {"rg", {Op::FillRgb, 3}}, {"RG", {Op::StrokeRgb, 3}}, {"g", {Op::FillGray, 1}},
                        {"G", {Op::StrokeGray, 1}}, {"w", {Op::LineWidth, 1}}, {"re", {Op::Rectangle, 4}},
                        {"m", {Op::MoveTo, 2}}, {"l", {Op::LineTo, 2}}, {"h", {Op::ClosePath, 0}},
                        {"f", {Op::Fill, 0}}, {"S", {Op::Stroke, 0}}, {"B", {Op::FillStroke, 0}},
                        {"n", {Op::EndPath, 0}}, {"q", {Op::Save, 0}}, {"Q", {Op::Restore, 0}},
                        {"cm", {Op::Concat, 6}}, {"Do", {Op::Image, 0}}};
                    const auto known = kOperators.find(word);
                    if (known != kOperators.end() && numbers.size() == known->second.second &&
                        (known->second.first != Op::Image || images.count(name) != 0)) {
                        Operator op{known->second.first, 0, {}};
                        std::copy(numbers.begin(), numbers.end(), op.v);
                        if (op.op == Op::Image) op.image = images[name];
                        out.push_back(op);
                    } else if (word != "Tf") {  // the font is the words' business
                        ++skipped[word];
                    }
                }
                if (word == "ET") inText = false;
                numbers.clear();
            }
        }
    }
}

void Replay(HPDF_Page page, const std::vector<Operator>& graphics, const std::vector<HPDF_Image>& images) {
    for (const Operator& o : graphics) {
        const float* v = o.v;
        switch (o.op) {
        case Op::FillRgb: HPDF_Page_SetRGBFill(page, v[0], v[1], v[2]); break;
        case Op::StrokeRgb: HPDF_Page_SetRGBStroke(page, v[0], v[1], v[2]); break;
        case Op::FillGray: HPDF_Page_SetGrayFill(page, v[0]); break;
        case Op::StrokeGray: HPDF_Page_SetGrayStroke(page, v[0]); break;
        case Op::LineWidth: HPDF_Page_SetLineWidth(page, v[0]); break;
        case Op::Rectangle: HPDF_Page_Rectangle(page, v[0], v[1], v[2], v[3]); break;
        case Op::MoveTo: HPDF_Page_MoveTo(page, v[0], v[1]); break;
        case Op::LineTo: HPDF_Page_LineTo(page, v[0], v[1]); break;
        case Op::ClosePath: HPDF_Page_ClosePath(page); break;
        case Op::Fill: HPDF_Page_Fill(page); break;
        case Op::Stroke: HPDF_Page_Stroke(page); break;
        case Op::FillStroke: HPDF_Page_FillStroke(page); break;
        case Op::EndPath: HPDF_Page_EndPath(page); break;
        case Op::Save: HPDF_Page_GSave(page); break;
        case Op::Restore: HPDF_Page_GRestore(page); break;
        case Op::Concat: HPDF_Page_Concat(page, v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case Op::Image:
            if (images[o.image] != nullptr) HPDF_Page_ExecuteXObject(page, images[o.image]);
            break;
        }
    }
}

// `face`: empty for the base-14 Helvetica, else the layout face the program
// embeds, loaded the program's way.
size_t DrawBare(const std::vector<Page>& pages, const std::vector<std::string>& imageFiles, const std::string& face,
                const char* keepAs = nullptr) {
    HPDF_Doc document = HPDF_New(nullptr, nullptr);
    HPDF_SetCompressionMode(document, HPDF_COMP_ALL);
    // An embedded face is asked for in "UTF-8", as the program's documents do.
    if (!face.empty()) HPDF_UseUTFEncodings(document);
    HPDF_Font font = face.empty() ? HPDF_GetFont(document, "Helvetica", "CP1252") : GetPdfFont(document, face.c_str());
    // Each file loaded once, on first use.
    std::vector<HPDF_Image> images(imageFiles.size(), nullptr);
    for (const Page& page : pages) {
        for (const Operator& o : page.graphics) {
            if (o.op == Op::Image && images[o.image] == nullptr)
                images[o.image] = HPDF_LoadPngImageFromFile(document, imageFiles[o.image].c_str());
        }
    }
    for (const Page& page : pages) {
        HPDF_Page p = HPDF_AddPage(document);
        HPDF_Page_SetWidth(p, page.width);
        HPDF_Page_SetHeight(p, page.height);
        Replay(p, page.graphics, images);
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
    const size_t bytes = SaveToMemory(document).size();
    if (keepAs != nullptr) HPDF_SaveToFile(document, keepAs);
    HPDF_Free(document);
    return bytes;
}

// ---- set-up -----------------------------------------------------------------

struct Scenario {
    std::string json;
    std::vector<std::string> icons;       // favicon files the document may embed
    std::vector<Page> bare;               // what the document draws
    std::vector<std::string> imageFiles;  // what the bare drawing loads, one per image of ours
    double imagesPerIcon = 0;             // favicon image objects per distinct favicon file
    std::string face;                     // the embedded face, or empty for Helvetica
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

// TABULON_BENCH_KEEP names a folder that receives both documents of each
// scenario, to look at.
Scenario Prepare(const char* name, std::string json, std::vector<std::string> icons, std::string face = {}) {
    Scenario scenario{std::move(json), std::move(icons), {}, {}, 0, std::move(face)};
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
    std::map<std::string, int> skipped;
    ReadGraphics(pdf, scenario.bare, scenario.imageFiles, skipped, {GetIconCacheFolder(), "."});
    for (const auto& [op, count] : skipped) std::fprintf(stderr, "bench: %d '%s' not replayed\n", count, op.c_str());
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
    if (const char* keep = std::getenv("TABULON_BENCH_KEEP")) {
        const std::string base = std::string(keep) + "/" + name;
        std::filesystem::copy_file(pdf, base + ".pdf", std::filesystem::copy_options::overwrite_existing);
        DrawBare(scenario.bare, scenario.imageFiles, scenario.face, (base + "_bare.pdf").c_str());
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
        bareBytes = DrawBare(scenario.bare, scenario.imageFiles, scenario.face);
        bare += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours * 1e3 / n;
    state.counters["bare_ms"] = bare * 1e3 / n;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
    state.SetLabel(std::string("goal <= 2x the bare drawing: ") + (bare > 0 && ours <= 2 * bare ? "met" : "NOT met"));
    state.counters["bytes"] = static_cast<double>(ourBytes);
    state.counters["bare_bytes"] = static_cast<double>(bareBytes);
    state.counters["pages"] = static_cast<double>(scenario.bare.size());
    size_t graphics = 0;
    for (const Page& page : scenario.bare) graphics += page.graphics.size();
    state.counters["bare_ops"] = static_cast<double>(graphics);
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
    // The program's own faces; without them an embedded face falls back to Helvetica.
    setenv("TABULON_FONTS_DIR", TABULON_PROGRAM_DIR "/fonts", 0);
    const std::vector<std::string> icons = WriteFavicons();
    const Scenario urls = Prepare("urls", UrlFixture(), {});
    const Scenario urlsTrueType = Prepare("urls_truetype", UrlFixture("Arial Regular"), {}, "Arial Regular");
    const Scenario applications = Prepare("applications", ApplicationFixture(), icons);
    benchmark::RegisterBenchmark("UrlTable/10000", [&](benchmark::State& state) { DrawTable(state, urls); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("UrlTable/10000/TrueType", [&](benchmark::State& state) { DrawTable(state, urlsTrueType); })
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
