// The reports at every font size and on every paper the layout page offers:
// drawn from the fixtures, every word a reader sees lies on the page, clear
// of the other words, of the header rule and of the top of the footer band,
// and no number is cut with "...".

#include "PdfInspect.h"
#include "RendererFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Paper {
    const char* name;
    int code;  // libharu's page size
};
constexpr Paper kPapers[] = {{"A5", 4}, {"A4", 3}, {"Letter", 0}, {"A3", 2}};
constexpr int kFontSizes[] = {6, 10, 14, 18, 20, 24, 32};
constexpr const char* kFixtures[] = {"std_en", "std_ja", "marketing_en", "marketing_ja"};
// The header rule lies this far below the top edge, the band's top edge this
// far above the bottom edge.
constexpr double kHeaderRule = 46;
constexpr double kBandTop = 46;

struct PlacedWord {
    pdfinspect::Word word;
    int page = 0;
    double pageWidth = 0, pageHeight = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixture with the layout's font size and paper replaced.
std::string WithLayout(const std::string& json, int fontSize, int paper) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    auto& layout = document["layout"];
    layout["fontSize"].SetInt(fontSize);
    layout["pageSize"].SetInt(paper);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return buffer.GetString();
}

std::string Unescape(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::char_traits<char>::length(entity), character);
        }
    }
    return text;
}

// Every word of every page (`pdftotext -bbox`, top-left origin, points).
std::vector<PlacedWord> AllWords(const std::string& pdf) {
    const std::string xml = pdfinspect::Run("pdftotext -bbox -enc UTF-8 " + pdfinspect::Quote(pdf) + " -").output;
    static const std::regex page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    static const std::regex word(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    std::vector<PlacedWord> words;
    int number = 0;
    double width = 0, height = 0;
    size_t at = 0;
    while (true) {
        std::smatch found;
        const size_t next = xml.find("<page ", at);
        if (next == std::string::npos) break;
        const size_t end = xml.find("</page>", next);
        const std::string block = xml.substr(next, end == std::string::npos ? std::string::npos : end - next);
        if (std::regex_search(block, found, page)) {
            ++number;
            width = std::stod(found[1]);
            height = std::stod(found[2]);
        }
        for (auto it = std::sregex_iterator(block.begin(), block.end(), word); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            words.push_back({{Unescape(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])},
                             number,
                             width,
                             height});
        }
        if (end == std::string::npos) break;
        at = end;
    }
    return words;
}

std::string Where(const PlacedWord& w) {
    std::ostringstream out;
    out << "page " << w.page << " \"" << w.word.text << "\" at (" << static_cast<int>(w.word.xMin) << ", "
        << static_cast<int>(w.word.yMin) << ")-(" << static_cast<int>(w.word.xMax) << ", "
        << static_cast<int>(w.word.yMax) << ")";
    return out.str();
}

// Whether a box crosses a horizontal line by more than a hair on both sides.
bool Crosses(double top, double bottom, double line) { return top < line - 1.5 && bottom > line + 1.5; }

std::vector<std::string> Faults(const std::vector<PlacedWord>& words) {
    static const std::regex cutNumber(R"([\d.,:%]*\d[\d.,:%]*\.\.\.)");
    std::vector<std::string> faults;
    for (size_t i = 0; i < words.size(); ++i) {
        const PlacedWord& a = words[i];
        const pdfinspect::Word& w = a.word;
        if (w.xMin < -0.5 || w.yMin < -0.5 || w.xMax > a.pageWidth + 0.5 || w.yMax > a.pageHeight + 0.5) {
            faults.push_back("off the page: " + Where(a));
        }
        if (std::regex_match(w.text, cutNumber)) faults.push_back("a cut number: " + Where(a));
        if (Crosses(w.yMin, w.yMax, kHeaderRule)) faults.push_back("on the header rule: " + Where(a));
        if (Crosses(w.yMin, w.yMax, a.pageHeight - kBandTop)) faults.push_back("on the band's edge: " + Where(a));
        for (size_t j = i + 1; j < words.size() && words[j].page == a.page; ++j) {
            const pdfinspect::Word& v = words[j].word;
            const double across = std::min(w.xMax, v.xMax) - std::max(w.xMin, v.xMin);
            const double down = std::min(w.yMax, v.yMax) - std::max(w.yMin, v.yMin);
            // Lines set close may touch; a word over another covers more.
            const double lower = std::min(w.yMax - w.yMin, v.yMax - v.yMin);
            if (across > 0.5 && down > 0.15 * lower) faults.push_back("over " + Where(words[j]) + ": " + Where(a));
        }
    }
    return faults;
}

TEST(PageFit, EveryFontSizeOnEveryPaper) {
    testfiles::TempFolder folder;
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    struct Job {
        std::string name;
        std::string pdf;
    };
    std::vector<Job> jobs;
    for (const char* fixture : kFixtures) {
        const std::string json = ReadFile(std::string(PDF_FIXTURES_DIR) + "/" + fixture + ".json");
        ASSERT_FALSE(json.empty()) << fixture;
        for (const int size : kFontSizes) {
            for (const Paper& paper : kPapers) {
                const std::string name = std::string(fixture) + " " + std::to_string(size) + " pt " + paper.name;
                const std::string base =
                    folder / (std::string(fixture) + "_" + std::to_string(size) + "_" + paper.name);
                std::ofstream(base + ".json", std::ios::binary) << WithLayout(json, size, paper.code);
                jobs.push_back({name, base + ".pdf"});
            }
        }
    }
    // Drawn and read two at a time (the test holds two of CTest's slots):
    // each job is a program of its own.
    std::vector<std::string> results(jobs.size());
    const size_t workers = 2;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const std::string json = jobs[i].pdf.substr(0, jobs[i].pdf.size() - 4) + ".json";
            const pdfinspect::ToolResult run = pdfinspect::Run(pdfinspect::Quote(tool) + " " +
                                                               pdfinspect::Quote(json) + " " +
                                                               pdfinspect::Quote(jobs[i].pdf) + " 2>&1");
            if (run.status != 0) {
                results[i] = "render_fixture failed: " + run.output;
                continue;
            }
            const std::vector<std::string> faults = Faults(AllWords(jobs[i].pdf));
            std::ostringstream out;
            for (size_t f = 0; f < faults.size() && f < 5; ++f) out << "\n    " << faults[f];
            if (faults.size() > 5) out << "\n    ... " << faults.size() - 5 << " more";
            results[i] = out.str();
        }
    };
    std::vector<std::future<void>> running;
    for (size_t i = 0; i < workers; ++i) running.push_back(std::async(std::launch::async, work));
    for (auto& r : running) r.get();
    for (size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(results[i].empty()) << jobs[i].name << results[i];
}

// A filled bar of a chart or a table cell: the rectangle painted in one of
// the three bar colours, in PDF points (origin bottom left).
struct Bar {
    int page = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

std::vector<Bar> Bars(const std::string& pdf) {
    const std::string content = pdfinspect::Uncompressed(pdf).output;
    static const std::regex colour(R"(^([\d.]+) ([\d.]+) ([\d.]+) rg$)");
    static const std::regex rectangle(R"(^([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+) re$)");
    const char* barColours[] = {"0.22353 0.32941 0.50588", "0.37647 0.63529 0.84314", "0.36863 0.76471 0.87843"};
    std::vector<Bar> bars;
    std::istringstream lines(content);
    std::string line;
    int page = 0;
    bool barColour = false;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (line.rfind("%% Contents for page ", 0) == 0) {
            page = std::stoi(line.substr(21));
            barColour = false;
        } else if (std::regex_match(line, m, colour)) {
            const std::string rgb = m[1].str() + " " + m[2].str() + " " + m[3].str();
            barColour = std::find(std::begin(barColours), std::end(barColours), rgb) != std::end(barColours);
        } else if (barColour && std::regex_match(line, m, rectangle)) {
            bars.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
        }
    }
    return bars;
}

// The application-risk charts at the sizes where they reached into the band
// or ran under their own percentage: every bar lies above the band, and a
// chart's bar ends before the percentage written at its right.
TEST(PageFit, ChartBarsStayAboveTheBandAndClearOfTheirPercentages) {
    testfiles::TempFolder folder;
    const std::string tool = std::string(TABULON_PROGRAM_DIR) + "/render_fixture";
    const std::string json = ReadFile(std::string(PDF_FIXTURES_DIR) + "/marketing_en.json");
    const std::regex percentage(R"(\d+(\.\d+)?%)");
    for (const auto& [size, paper] : std::vector<std::pair<int, Paper>>{{10, kPapers[0]}, {14, kPapers[1]},
                                                                       {18, kPapers[1]}}) {
        SCOPED_TRACE(std::to_string(size) + " pt " + paper.name);
        const std::string base = folder / ("bars_" + std::to_string(size));
        std::ofstream(base + ".json", std::ios::binary) << WithLayout(json, size, paper.code);
        const pdfinspect::ToolResult run = pdfinspect::Run(pdfinspect::Quote(tool) + " " +
                                                           pdfinspect::Quote(base + ".json") + " " +
                                                           pdfinspect::Quote(base + ".pdf") + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<Bar> bars = Bars(base + ".pdf");
        const std::vector<PlacedWord> words = AllWords(base + ".pdf");
        ASSERT_FALSE(bars.empty());
        int beside = 0;
        for (const Bar& bar : bars) {
            EXPECT_GE(bar.y, kBandTop - 0.5) << "page " << bar.page;
            for (const PlacedWord& word : words) {
                if (word.page != bar.page || !std::regex_match(word.word.text, percentage)) continue;
                // The percentage on the bar's line, to its right.
                const double top = word.pageHeight - (bar.y + bar.height);
                const double bottom = word.pageHeight - bar.y;
                if (word.word.yMax < top || word.word.yMin > bottom || word.word.xMax < bar.x) continue;
                ++beside;
                EXPECT_LE(bar.x + bar.width, word.word.xMin) << "page " << bar.page << " " << word.word.text;
            }
        }
        EXPECT_GT(beside, 0);
    }
}

}  // namespace
