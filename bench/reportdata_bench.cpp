// The report data page with a real-size application-id copy (20 000
// applications, made as appdb_bench.cpp makes its file): building the page
// (loading the file, the option lists and the rows) and switching between
// items of different categories, in the logic and, under a display, in the
// real grid.

#include "gui/logic/ReportConfigPage.h"
#include "gui/wx/ReportConfigPage.h"
#include "gui/wx/TabulonDialogApp.h"

#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// With this count MakeLines gives 1000 top-level applications, 5000 children and 14 000
// grandchildren.
constexpr int kApplications = 20000;

std::string AppName(int id) { return "Application " + std::to_string(id); }

// Ids 1..count/20 top-level, the next count/4 their children, the rest
// grandchildren; the fourth field runs through 0 to 7.
std::vector<std::string> MakeLines(int count = kApplications) {
    // The fixed seed gives the same tree on every run, so timings of different runs compare.
    std::mt19937 random(14);
    // The count must be at least 20: below that topLevel is 0, and the modulo that picks a child's
    // parent would divide by zero.
    const int topLevel = count / 20;
    const int secondLevel = count / 4;
    std::vector<std::string> lines;
    lines.emplace_back("# generated application ids");
    for (int id = 1; id <= count; ++id) {
        // Top-level entries keep parent 0. For 20 000 lines, ids 1001 to 6000 get a parent from 1
        // to 1000, and ids from 6001 on get one from 1001 to 6000, so a parent's line comes before
        // those of its children.
        int parent = 0;
        if (id > topLevel + secondLevel) {
            parent = topLevel + 1 + static_cast<int>(random() % static_cast<unsigned>(secondLevel));
        } else if (id > topLevel) {
            parent = 1 + static_cast<int>(random() % static_cast<unsigned>(topLevel));
        }
        // Id 25 begins "25|0|1|1|3|4|Application 25|5|1|25||Description of application 25". The
        // doubled backslash writes a backslash and an n into the text, not a line break, so a
        // record stays on one line.
        lines.push_back(std::to_string(id) + "|" + std::to_string(parent) + "|1|" + std::to_string(id % 8) + "|3|4|" +
                        AppName(id) + "|" + std::to_string(id % 20) + "|" + std::to_string(id % 5 + 1) + "|" +
                        std::to_string(id % 8192) + "||Description of application " + std::to_string(id) +
                        "\\nwith a second line of text that is about as long as real ones are|0|0|text|0");
    }
    return lines;
}

// A program folder with AppDB/appid.csv, removed at the end.
class ProgramFolder {
public:
    ProgramFolder() {
        // mkdtemp replaces the X characters in this buffer, so it has to be a writable string and
        // not a literal.
        std::string pattern = (fs::temp_directory_path() / "reportdata-bench.XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        fs::create_directories(fs::path(m_path) / "AppDB");
        // Binary mode keeps the "\r\n" written below exactly as it is. The stream closes when the
        // constructor ends, so the file is complete before anyone can ask for Path.
        std::ofstream out(fs::path(m_path) / "AppDB" / "appid.csv", std::ios::binary);
        for (const std::string& line : MakeLines()) out << line << "\r\n";
    }
    ~ProgramFolder() { fs::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Made on first use, shared by the benchmarks and removed when the program exits. Callers get a
// reference because the destructor of a copy would delete the folder while others still use it.
const ProgramFolder& Folder() {
    static const ProgramFolder folder;
    return folder;
}

// Rows over views that only keep their text and visibility.
class PlainView final : public gui::IPropertyRowView {
public:
    std::string GetValueText() const override { return m_value; }
    void SetValueText(const std::string& text) override { m_value = text; }
    std::string GetLabel() const override { return m_label; }
    void SetLabel(const std::string& text) override { m_label = text; }
    void SetDescription(const std::string&) override {}
    void AddOption(const std::string& text) override { m_options.push_back(text); }
    std::vector<std::string> GetOptions() const override { return m_options; }
    void AllowEdit(bool) override {}
    void ShowRow(bool show) override { m_shown = show; }
    bool IsRowShown() const override { return m_shown; }
    // There is no window behind this view, so the rectangle is a default one.
    gui::ScreenRect GridScreenRect() const override { return {}; }

private:
    std::string m_value;
    std::string m_label;
    std::vector<std::string> m_options;
    bool m_shown = true;
};

// Plays both parts the page logic needs, the grid it shows and hides and the factory for its rows,
// without a toolkit. It owns all it makes; the pointers MakeRow returns are valid only while the
// grid lives.
struct PlainGrid final : gui::IReportGridView, gui::IReportRowFactory {
    void ShowGrid(bool) override {}
    void ShowGroup(gui::EGridGroup, bool) override {}
    // Adds a view, fills in its options, then constructs over it the row class that def.cls names,
    // so a row's constructor already finds the options in its view. A new ERowClass value needs a
    // case here: without one, a null row is stored and returned.
    gui::CPropertyRow* MakeRow(const gui::GridRowDef& def, const std::vector<std::string>& options,
                               gui::SetModifiedFn setModified) override {
        views.push_back(std::make_unique<PlainView>());
        PlainView& view = *views.back();
        for (const std::string& option : options) view.AddOption(option);
        std::unique_ptr<gui::CPropertyRow> row;
        using gui::ERowClass;
        switch (def.cls) {
        case ERowClass::Custom:
            row = std::make_unique<gui::CCustomPropertyGridProperty>(view, setModified, def.initial, def.description);
            row->SetData(def.rowId);
            break;
        case ERowClass::TopDataFilter:
            row = std::make_unique<gui::CTopDataFilterPropertyGridProperty>(view, setModified, def.initial);
            break;
        // The functor rows take a getter and a setter from the definition in place of an initial
        // value.
        case ERowClass::BoolFunctor:
            row = std::make_unique<gui::CPropertyGridBoolFunctorProperty>(view, def.description, setModified,
                                                                          def.getBool, def.setBool);
            break;
        case ERowClass::UintFunctor:
            row = std::make_unique<gui::CPropertyGridUintFunctorProperty>(view, def.description, setModified,
                                                                          def.getUint, def.setUint);
            break;
        case ERowClass::ADQuery:
            row = std::make_unique<gui::CMFCPropertyGridPropertyADQuery>(view, setModified, def.initial, nullptr);
            break;
        case ERowClass::TrafficType:
            row = std::make_unique<gui::CMFCPropertyGridPropertyTrafficType>(view, setModified, def.initial,
                                                                             def.description, nullptr);
            break;
        case ERowClass::NamePick: {
            auto pick = std::make_unique<gui::CMFCPropertyGridPropertyUrlCatFilter>(view, setModified, def.initial,
                                                                                    def.description, nullptr);
            // SetOptionNames is called through the concrete type, so this must happen before the
            // pointer moves into the base-class row.
            pick->SetOptionNames(options);
            row = std::move(pick);
            break;
        }
        }
        rows.push_back(std::move(row));
        return rows.back().get();
    }
    // Held by pointer so that a view's address stays the same when the vector grows; rows are
    // constructed with references to these views. Declared before rows, so the rows are destroyed
    // first.
    std::vector<std::unique_ptr<PlainView>> views;
    std::vector<std::unique_ptr<gui::CPropertyRow>> rows;
};

// Items of categories whose rows differ most: user activity, usage and
// risk, security, VPN, application.
std::vector<std::unique_ptr<CReportConfigItem>> MakeItems() {
    std::vector<std::unique_ptr<CReportConfigItem>> items;
    for (const int32_t category : {2, 6, 9, 8, 5}) {
        items.push_back(std::make_unique<CReportConfigItem>());
        items.back()->SetCategory(category);
        items.back()->SetFilterString("alice;bob");
    }
    return items;
}

void BM_BuildPageLogic(benchmark::State& state) {
    // Asking for the folder here generates the file before the loop, so an iteration measures
    // reading it and not writing it.
    const std::string folder = Folder().Path();
    for (auto _ : state) {
        // Declared before the page, so it is destroyed after the page that was given its rows.
        PlainGrid grid;
        gui::CReportConfigPageLogic page(grid, [] {});
        page.Init(folder, true);
        page.BuildRows(grid);
        benchmark::DoNotOptimize(page.Options(gui::EOptions::Applications).size());
    }
}
BENCHMARK(BM_BuildPageLogic)->Unit(benchmark::kMillisecond);

// The page is built once, outside the loop, so only LoadConfigItem is measured.
void BM_SwitchCategoriesLogic(benchmark::State& state) {
    PlainGrid grid;
    gui::CReportConfigPageLogic page(grid, [] {});
    page.Init(Folder().Path(), false);
    page.BuildRows(grid);
    const auto items = MakeItems();
    std::size_t next = 0;
    for (auto _ : state) {
        // The index runs 0 to 4 and starts again, giving categories 2, 6, 9, 8, 5, 2 and so on: no
        // call loads the category that is already there.
        page.LoadConfigItem(items[next++ % items.size()].get());
    }
}
BENCHMARK(BM_SwitchCategoriesLogic)->Unit(benchmark::kMicrosecond);

void BM_BuildRealPage(benchmark::State& state) {
    // Allocated with new and ended with Destroy, as wxWidgets requires for a top-level window; it
    // may delete the frame later, not at the call.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
    for (auto _ : state) {
        auto page = std::make_unique<gui::CReportConfigPage>(frame, Folder().Path(), true, [] {});
        // Removes the page's window from the frame in each iteration; otherwise the windows would
        // pile up as children of the frame and later iterations would run with more of them. This
        // is part of the measured time.
        page->Window()->Destroy();
    }
    frame->Destroy();
}

void BM_SwitchCategoriesRealPage(benchmark::State& state) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
    gui::CReportConfigPage page(frame, Folder().Path(), false, [] {});
    // The page is sized to the frame and both are shown before the loop, so switching works on a
    // visible grid with a real area. The loop runs no event loop of its own, so the time is that
    // of the LoadConfigItem calls.
    page.Window()->SetSize(frame->GetClientSize());
    frame->Show();
    page.Show(true);
    const auto items = MakeItems();
    std::size_t next = 0;
    for (auto _ : state) {
        page.LoadConfigItem(items[next++ % items.size()].get());
    }
    frame->Destroy();
}

}  // namespace

// Written out in place of BENCHMARK_MAIN because the real-grid benchmarks can be registered only
// once the toolkit has started. They must be registered before RunSpecifiedBenchmarks; the logic
// benchmarks register themselves and run with or without a display.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool display = gui::StartToolkit();
    if (display) {
        benchmark::RegisterBenchmark("BM_BuildRealPage", BM_BuildRealPage)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SwitchCategoriesRealPage", BM_SwitchCategoriesRealPage)
            ->Unit(benchmark::kMillisecond);
    } else {
        std::printf("bench_reportdata: no display; only the logic is measured (run it under xvfb-run for the grid).\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stopped only if it was started, and after the last benchmark that uses its windows.
    if (display) gui::StopToolkit();
    return 0;
}
