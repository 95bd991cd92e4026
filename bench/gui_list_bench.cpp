// Refreshing a pane's list of 1000 items in the real list control, the way
// the Templates tab rewrites its lists in place: rows overwritten from the
// top, missing rows appended, surplus rows deleted. A refresh should stay
// linear (well under 10 ms for 1000 rows); the sizes show when it is not.
// It needs a display: run it under Xvfb (xvfb-run bench/bench_gui_list);
// without one it says so and measures nothing.

#include "gui/wx/TabulonDialogApp.h"
#include "gui/wx/WxItemPanes.h"

#include <benchmark/benchmark.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string description;
    int useCount;
};

std::vector<Item> Items(int count, const std::string& prefix) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) items.push_back({prefix + " appliance " + std::to_string(i), i % 7});
    return items;
}

// The in-place refresh over the list port.
void Refresh(gui::IListView& list, const std::vector<Item>& items) {
    const int rows = list.GetItemCount();
    int i = 0;
    for (const Item& item : items) {
        if (i < rows) list.SetItemText(i, 0, item.description);
        else list.InsertItem(i, item.description, 0);
        list.SetItemText(i, 1, std::to_string(item.useCount));
        list.SetItemData(i, reinterpret_cast<std::intptr_t>(&item));
        ++i;
    }
    for (int row = i; row < rows; ++row) list.DeleteItem(i);
}

// One pane, shown in a frame, for the whole run.
struct Pane {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(300, 600));
    guiwx::WxListPane pane{frame, wxID_ANY, "."};
    Pane() { frame->Show(); }
};

Pane& ThePane() {
    static Pane* pane = new Pane;
    return *pane;
}

// Rewrites `n` rows that are already there with new texts.
void BM_RefreshInPlace(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    gui::IListView& list = ThePane().pane.List();
    const std::vector<Item> a = Items(n, "Tokyo"), b = Items(n, "Osaka");
    Refresh(list, a);
    bool flip = false;
    for (auto _ : state) {
        Refresh(list, flip ? a : b);
        flip = !flip;
    }
    list.DeleteAllItems();
    state.SetComplexityN(n);
}
BENCHMARK(BM_RefreshInPlace)->RangeMultiplier(2)->Range(250, 2000)->Complexity()->Unit(benchmark::kMillisecond);

// Refreshes `n` rows that show the same items already: the common case of
// switching back to the tab.
void BM_RefreshUnchanged(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    gui::IListView& list = ThePane().pane.List();
    const std::vector<Item> items = Items(n, "Kyoto");
    Refresh(list, items);
    for (auto _ : state) Refresh(list, items);
    list.DeleteAllItems();
    state.SetComplexityN(n);
}
BENCHMARK(BM_RefreshUnchanged)->RangeMultiplier(2)->Range(250, 2000)->Complexity()->Unit(benchmark::kMillisecond);

// Fills an empty list, then empties it again by a refresh with no items (the
// deletes at one index that a quadratic list would show).
void BM_RefreshFillAndEmpty(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    gui::IListView& list = ThePane().pane.List();
    const std::vector<Item> items = Items(n, "Nagoya"), none;
    for (auto _ : state) {
        Refresh(list, items);
        Refresh(list, none);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_RefreshFillAndEmpty)->RangeMultiplier(2)->Range(250, 2000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gui::StartToolkit()) {
        std::printf("bench_gui_list: no display; run it under Xvfb (xvfb-run). Nothing measured.\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gui::StopToolkit();
    return 0;
}
