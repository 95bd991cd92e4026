// The appliance import's listing: 10 000 appliances in 200 ranges and 2000
// clusters. Parse and match (hash maps, so linear in the lines) is timed on
// its own, through the whole exchange with the central management service
// (fdsim on loopback, TLS login, plain listings), and apart from that the
// tree fill (sorting per level and inserting) into a tree port without a
// display. About 1 MB of listing should parse and match in a few ms.

#include "fdsim/FdSim.h"
#include "gui/logic/BoxImportLogic.h"
#include "gui/logic/MCImportClient.h"
#include "tlspeer/TestPki.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRanges = 200;
// Clusters are dealt out in turn, which puts 10 in each range and 5 appliances in each cluster.
constexpr int kClusters = 2000;
constexpr int kAppliances = 10000;

fdsim::Listing BigListing() {
    fdsim::Listing listing;
    for (int r = 1; r <= kRanges; ++r) listing.ranges.push_back(std::to_string(r) + "|Range " + std::to_string(r));
    // Clusters count from 0 but ranges from 1, hence the 1 + in the range number: cluster 199
    // falls in range 200 and cluster 200 in range 1 again.
    for (int c = 0; c < kClusters; ++c) {
        listing.clusters.push_back("cluster" + std::to_string(c) + "_" + std::to_string(1 + c % kRanges) + "|site " +
                                   std::to_string(c));
    }
    for (int a = 0; a < kAppliances; ++a) {
        const int c = a % kClusters;
        // The range number must come from the same formula as in the cluster lines, or the
        // appliance would name a cluster and range that don't go together. The address spells out
        // the index in base 256, so no two appliances share one.
        listing.status.push_back("fw" + std::to_string(a) + "_cluster" + std::to_string(c) + "_" +
                                 std::to_string(1 + c % kRanges) + " 10." + std::to_string(a / 65536 % 256) + "." +
                                 std::to_string(a / 256 % 256) + "." + std::to_string(a % 256) + "|up");
    }
    return listing;
}

// Built on the first call and then shared. The benchmarks make that call ahead of their loops, so
// the building is not timed.
const fdsim::Listing& Listing() {
    static const fdsim::Listing listing = BigListing();
    return listing;
}

// A tree that only keeps its items, so the fill's own work is measured.
class ListTree final : public gui::ICheckTreeView {
public:
    // An item's handle is its position plus one, which leaves 0 to mean no item. Handles are
    // indexes, so they survive the vector's growth but not DeleteAllItems.
    gui::TreeItem AppendItem(gui::TreeItem parent, const std::string& text, std::intptr_t data) override {
        m_items.push_back({parent, text, data});
        return m_items.size();
    }
    void DeleteAllItems() override { m_items.clear(); }
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    // The handle must come from AppendItem: 0 would wrap around and index far outside the vector.
    std::string GetItemText(gui::TreeItem item) const override { return m_items[item - 1].text; }
    std::intptr_t GetItemData(gui::TreeItem item) const override { return m_items[item - 1].data; }
    gui::TreeItem GetRootItem() const override { return m_items.empty() ? 0 : 1; }
    // The parent is stored but children and siblings are reported as none, so the tree can be
    // filled but not walked.
    gui::TreeItem GetChildItem(gui::TreeItem) const override { return 0; }
    gui::TreeItem GetNextSiblingItem(gui::TreeItem) const override { return 0; }
    void Expand(gui::TreeItem, bool) override {}
    bool IsExpanded(gui::TreeItem) const override { return true; }
    void SetCheck(gui::TreeItem, bool) override {}
    bool GetCheck(gui::TreeItem) const override { return false; }
    void BindCheckTreeEvents(gui::ICheckTreeEvents*) override {}
    void Show(bool) override {}
    bool IsVisible() const override { return true; }
    void Enable(bool) override {}
    bool IsEnabled() const override { return true; }
    void SetFocus() override {}
    void BindWindowEvents(gui::IWindowEvents*) override {}

private:
    struct Item {
        gui::TreeItem parent;
        std::string text;
        std::intptr_t data;
    };
    std::vector<Item> m_items;
};

// Counts one byte per line for the line end, so "1|Range 1" adds 10. Parsing and the whole
// exchange both use this total, which makes their byte rates comparable.
int64_t ListingBytes() {
    int64_t bytes = 0;
    for (const auto* lines : {&Listing().ranges, &Listing().clusters, &Listing().status}) {
        for (const std::string& line : *lines) bytes += static_cast<int64_t>(line.size()) + 1;
    }
    return bytes;
}

void BM_ParseAndMatch(benchmark::State& state) {
    const fdsim::Listing& listing = Listing();
    for (auto _ : state) {
        // Made anew in each iteration so that no entries pile up. The builder is given the list by
        // reference, so the list is declared first and outlives it.
        MCRangeList ranges;
        MCListingBuilder builder(ranges);
        // Parents go in before the lines that name them: ranges, then clusters, then appliances.
        for (const std::string& line : listing.ranges) builder.AddRangeLine(line);
        for (const std::string& line : listing.clusters) builder.AddClusterLine(line);
        for (const std::string& line : listing.status) builder.AddStatusLine(line);
        benchmark::DoNotOptimize(ranges.size());
    }
    state.SetBytesProcessed(state.iterations() * ListingBytes());
}
BENCHMARK(BM_ParseAndMatch)->Unit(benchmark::kMillisecond);

void BM_ExchangeThroughFdsim(benchmark::State& state) {
    setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
    fdsim::Scenario scenario;
    scenario.listing = Listing();
    for (auto _ : state) {
        // Starting the service and waiting for it to finish are left out of the time, which covers
        // the login, the reading and the close.
        state.PauseTiming();
        fdsim::Service service(scenario);
        service.Start();
        state.ResumeTiming();
        MCImportClient client(("127.0.0.1:" + std::to_string(service.Port())).c_str(), "root", "fd-secret");
        // The ranges are asked for only after a successful login, and a failure of either ends the
        // benchmark with an error.
        if (!client.Login().IsOk() || !client.ReadRanges().IsOk()) {
            state.SkipWithError("the exchange failed");
            break;
        }
        client.Close();
        state.PauseTiming();
        if (!service.Finish()) state.SkipWithError(service.Failures().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * ListingBytes());
}
// Wall-clock time is used because the client spends part of the exchange waiting for the service,
// which its processor time would not show.
BENCHMARK(BM_ExchangeThroughFdsim)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parses once ahead of the loop, so the time holds the fill and none of the matching.
void BM_TreeFill(benchmark::State& state) {
    const fdsim::Listing& listing = Listing();
    MCRangeList ranges;
    MCListingBuilder builder(ranges);
    for (const std::string& line : listing.ranges) builder.AddRangeLine(line);
    for (const std::string& line : listing.clusters) builder.AddClusterLine(line);
    for (const std::string& line : listing.status) builder.AddStatusLine(line);
    for (auto _ : state) {
        // A new tree for each pass starts without storage, so growing the vector is part of each
        // measured fill.
        ListTree tree;
        gui::CBoxImportLogic::FillTree(tree, ranges);
        benchmark::DoNotOptimize(tree.GetCount());
    }
    // One pass stands for 200 + 2000 + 10000 = 12200 items.
    state.SetItemsProcessed(state.iterations() * (kRanges + kClusters + kAppliances));
}
BENCHMARK(BM_TreeFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
