// Appending pages of 256 groups to "Available Groups" in the users dialog's
// logic, against a directory of 20 000 groups served by a scripted client,
// with 0 or 2 000 groups already selected (each listed group is looked up in
// the selected set). A page costs its task, the sort and the rows; it should
// stay flat from the first page to the last.

#include "fakes/FakeADClient.h"
#include "fakes/FakePorts.h"
#include "gui/logic/ADGroupFilter.h"
#include "gui/logic/ADUsersDialogLogic.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace guitest;

constexpr int kGroups = 20000;

std::vector<ADEntry> Page(int first, int count) {
    std::vector<ADEntry> page;
    for (int i = first; i < first + count && i < kGroups; ++i) {
        ADEntry group;
        group.name = "Group " + std::to_string(i);
        group.distinguishedName = "cn=" + group.name + ",ou=Groups,dc=corp,dc=test";
        group.primaryGroupToken = 10000 + i;
        page.push_back(std::move(group));
    }
    return page;
}

void BM_AppendGroupPage(benchmark::State& state) {
    const int selectedCount = static_cast<int>(state.range(0));
    std::vector<FakeCheck*> radios;
    FakeCheck groupMode{radios}, customMode{radios};
    FakeComboBox server;
    FakeStatic label;
    FakeTextEdit filter;
    FakeButton testCustom, apply, clear, loadMore, add, remove;
    FakeListView users, available, selected;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeDirectory directory;
    FakeADClientFactory clients{directory};
    FakePoster poster;
    ConfigItemMap<CADServerConfigItem> servers;
    servers.emplace(0, std::make_unique<CADServerConfigItem>());
    for (int first = 0; first < kGroups; first += gui::kADPageSize) directory.pages.push_back(Page(first, gui::kADPageSize));
    const std::string stored =
        selectedCount == 0 ? std::string() : gui::BuildGroupFilter(Page(kGroups - selectedCount, selectedCount));

    std::unique_ptr<gui::CADUsersDialogLogic> logic;
    const auto open = [&] {
        logic.reset();
        logic = std::make_unique<gui::CADUsersDialogLogic>(
            gui::ADUsersDialogControls{&groupMode, &customMode, &server, &label, &filter, &testCustom, &apply, &clear,
                                       &loadMore, &users, &available, &selected, &add, &remove, &progress},
            boxes, clients, poster, stored, false, &servers);
        logic->OnInitDialog();
        server.Choose(0);
        poster.Next();
        logic->OnGroupQueryDone();
    };
    open();
    for (auto _ : state) {
        if (!loadMore.IsEnabled()) {
            state.PauseTiming();
            open();
            state.ResumeTiming();
        }
        logic->OnLoadMore();
        poster.Next();
        logic->OnGroupQueryDone();
    }
    state.counters["rows"] = available.GetItemCount();
}
BENCHMARK(BM_AppendGroupPage)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
