// The name-picking dialog's search over 5000 names (the size of an
// application list from appid.csv), ten keystrokes typed and each refilling
// the list: once over a list that only keeps its rows (the logic's own cost:
// the case-blind prefix test and the checks of the selected names), once in
// the real check list inside Freeze/Thaw. The real list needs a display: run
// it under Xvfb (xvfb-run bench/bench_namepick); without one only the logic
// is measured.

#include "gui/logic/NamePickDialog.h"
#include "gui/wx/TabulonDialogApp.h"
#include "gui/wx/WxReportRowDialogs.h"

#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// 5000 names in a few families, as application names come: Latin names of
// mixed case, and Japanese ones.
std::vector<std::string> Names() {
    const char* const stems[] = {"Apple", "apache", "Amazon", "Badoo", "Facebook", "gmail", "LINE", "Skype",
                                 "YouTube", "ニコニコ動画", "楽天", "日本郵便"};
    std::vector<std::string> names;
    for (int i = 0; names.size() < 5000; ++i) {
        names.push_back(std::string(stems[i % std::size(stems)]) + " " + std::to_string(i));
    }
    return names;
}

// What the administrator types: "ap" narrows to a few hundred names, then
// back to all and into the Japanese names.
const std::vector<std::string> kKeystrokes = {"a", "ap", "apa", "ap", "a", "", "日", "日本", "日", ""};

class RowsOnlyList final : public gui::ICheckList {
public:
    void Show(bool) override {}
    bool IsVisible() const override { return true; }
    void Enable(bool) override {}
    bool IsEnabled() const override { return true; }
    void SetFocus() override {}
    void BindWindowEvents(gui::IWindowEvents*) override {}
    void SetRedraw(bool) override {}
    void DeleteAllItems() override { m_rows.clear(); }
    int AppendItem(const std::string& text) override {
        m_rows.push_back({text, false});
        return static_cast<int>(m_rows.size()) - 1;
    }
    int GetItemCount() const override { return static_cast<int>(m_rows.size()); }
    std::string GetItemText(int row) const override { return m_rows[static_cast<std::size_t>(row)].first; }
    void SetCheck(int row, bool checked) override {
        m_rows[static_cast<std::size_t>(row)].second = checked;
        if (m_events != nullptr) m_events->OnCheckChanged(row, checked);
    }
    bool GetCheck(int row) const override { return m_rows[static_cast<std::size_t>(row)].second; }
    void BindCheckListEvents(gui::ICheckListEvents* events) override { m_events = events; }

private:
    gui::ICheckListEvents* m_events = nullptr;
    std::vector<std::pair<std::string, bool>> m_rows;
};

class SearchText final : public gui::ITextEdit {
public:
    void Show(bool) override {}
    bool IsVisible() const override { return true; }
    void Enable(bool) override {}
    bool IsEnabled() const override { return true; }
    void SetFocus() override {}
    void BindWindowEvents(gui::IWindowEvents*) override {}
    void SetText(const std::string& text) override {
        m_text = text;
        if (m_events != nullptr) m_events->OnTextUpdate();
    }
    std::string GetText() const override { return m_text; }
    void LimitToField(gui::EField) override {}
    void SetReadOnly(bool) override {}
    void BindTextEvents(gui::ITextEditEvents* events) override { m_events = events; }

private:
    gui::ITextEditEvents* m_events = nullptr;
    std::string m_text;
};

// An item with a few names selected, so that every refill checks rows.
CReportConfigItem& Item() {
    static CReportConfigItem item = [] {
        CReportConfigItem made;
        made.SetFilterString("apache 1;Apple 0;日本郵便 11");
        return made;
    }();
    return item;
}

void TypeKeystrokes(benchmark::State& state, gui::ICheckList& list) {
    SearchText search;
    gui::CNamePickDialogLogic dialog(list, search, &Item(), Names());
    dialog.OnInitDialog();
    for (auto _ : state) {
        for (const std::string& typed : kKeystrokes) search.SetText(typed);
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    state.counters["keystrokes"] = benchmark::Counter(static_cast<double>(kKeystrokes.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NameFilterLogic(benchmark::State& state) {
    RowsOnlyList list;
    TypeKeystrokes(state, list);
}
BENCHMARK(BM_NameFilterLogic)->Unit(benchmark::kMicrosecond);

void BM_NameFilterRealList(benchmark::State& state) {
    static wxFrame* frame = [] {
        auto* made = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(480, 360));
        made->Show();
        return made;
    }();
    guiwx::WxCheckList list(frame, wxID_ANY);
    list.Widget()->SetSize(frame->GetClientSize());
    TypeKeystrokes(state, list);
    list.Widget()->Destroy();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool display = gui::StartToolkit();
    if (display) {
        benchmark::RegisterBenchmark("BM_NameFilterRealList", BM_NameFilterRealList)->Unit(benchmark::kMillisecond);
    } else {
        std::printf("bench_namepick: no display; only the logic is measured (run it under xvfb-run for the list).\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (display) gui::StopToolkit();
    return 0;
}
