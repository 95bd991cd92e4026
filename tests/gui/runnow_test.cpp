// Run Now's worker without a display: the report job of a report run to its
// deliveries, the result taken from the dispatchers, the box it gives, and a
// cancelled run.

#include "core/ApplianceConfigItem.h"
#include "fakes/FakePorts.h"
#include "core/CustomizationConfigItem.h"
#include "core/DeliveryConfigItem.h"
#include "core/DocumentConfigItem.h"
#include "core/ReportConfigItem.h"
#include "gui/logic/TestReportWorker.h"
#include "collectors/ErrorSubReport.h"
#include "report/DataCollector.h"
#include "report/ErrorReportDataItem.h"
#include "report/KVFReportDataItem.h"
#include "report/ReportCollection.h"
#include "report/ReportData.h"
#include "report/SortedReportDataCollection.h"
#include "report/TestFiles.h"

#include <gtest/gtest.h>
#include <hpdf.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace gui;
using testfiles::TempFolder;
using testfiles::WriteFile;
using guitest::FakeMessageBoxes;

// A collector that files what AddCollectData makes and talks to no appliance.
class QuietCollector : public CDataCollector {
public:
    void MergeCollectData(CReportCollection* collection, bool) override { AddCollectData(collection); }
    void CollectMarketingReportData(CReportCollection*) override {}
    CStatus SendCommand(const std::string&) override { return CStatus(0); }
    CStatus ReadResponse(std::string&, bool) override { return CStatus(0); }
    void Log(const CBasicString&) override {}
    void SetTopDataFilter(TopDataMap*) override {}
    CStatus AddDataToCollection(bool, CReportConfigItem*, const std::string&,
                                std::shared_ptr<CSortedReportDataCollection>&, CReportCollection*) override {
        return CStatus(0);
    }
};

// A collector that gives one small report, and can run a step in the middle.
class OneReportCollector final : public QuietCollector {
public:
    explicit OneReportCollector(std::function<void()> during) : m_during(std::move(during)) {}
    void AddCollectData(CReportCollection* collection) override {
        if (m_during) m_during();
        auto report = std::make_shared<CSortedReportDataCollection>();
        report->SetFirstText("Top Applications");
        auto rows = std::make_shared<CReportData>(2);
        rows->SetKind(10);
        auto row = std::make_shared<CKVFReportDataItem>();
        row->SetText("web|10|20");
        rows->AddItem(row);
        report->Add(rows);
        collection->Reports().push_back(report);
    }

private:
    std::function<void()> m_during;
};

// A collector whose appliance refused the login: the report holds only its
// error page, as the real collectors file it.
class RefusedLoginCollector final : public QuietCollector {
public:
    void AddCollectData(CReportCollection* collection) override {
        auto report = std::make_shared<CSortedReportDataCollection>();
        report->Add(MakeErrorSubReport(IntStringPair(kErrorSourceAppliance, m_pApplianceConfig->GetDescription().CStr()),
                                       std::make_shared<CErrorReportDataItem>(
                                           kErrorConnectionFailed, CStatus(5, "login failed"), "")));
        collection->Reports().push_back(report);
    }
};

// One report on one appliance with the given deliveries: a folder that can
// be written (0), one that cannot (1, its parent is a file), or a delivery of
// no known type (no dispatcher).
struct RunNowFixture {
    enum class EDelivery { Good, Broken, Unknown };

    TempFolder work;
    CCustomizationConfigItem layout;
    CApplianceConfigItem appliance;
    CReportConfigItem item;
    std::vector<std::unique_ptr<CDeliveryConfigItem>> deliveries;
    CDocumentConfigItem document;
    std::function<void()> duringCollection;
    int pdfs = 0;
    // A collector that hangs on its appliance until the job aborts it.
    bool hangUntilAborted = false;
    // Appliances by Description whose login is refused.
    std::vector<std::string> refused;
    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;

    explicit RunNowFixture(const std::vector<EDelivery>& kinds) {
        appliance.SetConnection(1);
        appliance.SetType(1);
        document.SetCustomization(&layout);
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(&appliance);
        node->AddReport(&item);
        document.AddSourceNode(std::move(node));
        WriteFile(work / "file", "a file, not a folder");
        std::filesystem::create_directories(work / "out");
        for (EDelivery kind : kinds) {
            auto delivery = std::make_unique<CDeliveryConfigItem>();
            delivery->SetType(kind == EDelivery::Unknown ? 7 : kDeliveryTypeFolder);
            delivery->SetDirectory((kind == EDelivery::Broken ? work / "file/out" : work / "out").c_str());
            delivery->SetFilename("RunNow");
            document.AddDelivery(delivery.get());
            deliveries.push_back(std::move(delivery));
        }
    }
    ~RunNowFixture() {
        for (auto& delivery : deliveries) document.RemoveDelivery(delivery.get());
    }
    CTestReportWorkerThread::JobFactory Jobs() {
        return [this](CDocumentConfigItem* doc) {
            ReportJobSeams seams;
            seams.createCollector = [this](CApplianceConfigItem& source) -> std::unique_ptr<CDataCollector> {
                if (std::find(refused.begin(), refused.end(), source.GetDescription().CStr()) != refused.end()) {
                    return std::make_unique<RefusedLoginCollector>();
                }
                if (!hangUntilAborted) return std::make_unique<OneReportCollector>(duringCollection);
                return std::make_unique<OneReportCollector>([this] {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [this] { return aborted; });
                });
            };
            seams.abortCollector = [this](CDataCollector&) {
                std::lock_guard lock(mutex);
                aborted = true;
                changed.notify_all();
            };
            seams.createPdfDocument = [this](CReportCollection*, const char*) -> HPDF_Doc {
                ++pdfs;
                HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
                HPDF_AddPage(pdf);
                return pdf;
            };
            return std::make_unique<CPDFReportWorker>(doc, std::move(seams));
        };
    }
    size_t Written() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(work / "out")) count += entry.is_regular_file();
        return count;
    }
};

TEST(RunNow, ResultOfTheDeliveriesAndItsBox) {
    using E = RunNowFixture::EDelivery;
    const MsgBox failed{"At least one delivery task has FAILED!", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error};
    const MsgBox succeeded{"All delivery tasks have finished successfully.", "Veltrane Tabulon", EMsgButtons::Ok,
                           EMsgIcon::Information};
    struct Case {
        const char* name;
        std::vector<E> deliveries;
        int result;
        std::optional<MsgBox> box;
        size_t written;
    };
    const Case cases[] = {
        {"0 then 1", {E::Good, E::Broken}, 1, failed, 1},
        {"1 then 0", {E::Broken, E::Good}, 1, failed, 1},
        {"0 then 0", {E::Good, E::Good}, 0, succeeded, 2},
        {"no dispatcher", {E::Unknown}, -1, std::nullopt, 0},
        {"no delivery", {}, -1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunNowFixture f(c.deliveries);
        CTestReportWorkerThread worker(&f.document, f.Jobs());
        EXPECT_EQ(worker.Result(), -1);
        worker.Run();
        EXPECT_EQ(worker.Result(), c.result);
        EXPECT_EQ(RunNowResultBox(worker.Result()), c.box);
        worker.Release();
        // Two runs in the same second share a name: the later one replaces it.
        EXPECT_LE(f.Written(), c.written);
        EXPECT_GE(f.Written(), std::min<size_t>(c.written, 1));
    }
    // The statuses themselves: the first failing one, else the last.
    EXPECT_EQ(DeliveryResult({0, 3, 1}), 3);
    EXPECT_EQ(DeliveryResult({0, -1}), -1);
    EXPECT_EQ(DeliveryResult({}), -1);
}

// Cancel before the run, or while its collector works: nothing is built or
// delivered, the result stays -1 (no box).
TEST(RunNow, CancelledRunDeliversNothing) {
    using E = RunNowFixture::EDelivery;
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "while collecting" : "before the run");
        RunNowFixture f({E::Good});
        CTestReportWorkerThread worker(&f.document, f.Jobs());
        if (during) {
            f.duringCollection = [&worker] { worker.RequestStop(); };
        } else {
            worker.RequestStop();
        }
        worker.Run();
        worker.Release();
        EXPECT_EQ(worker.Result(), -1);
        EXPECT_EQ(f.pdfs, 0);
        EXPECT_EQ(f.Written(), 0u);
    }
}

// A worker without a report runs nothing.
TEST(RunNow, NoReportRunsNothing) {
    bool asked = false;
    CTestReportWorkerThread worker(nullptr, [&asked](CDocumentConfigItem*) {
        asked = true;
        return nullptr;
    });
    worker.Run();
    worker.Release();
    EXPECT_FALSE(asked);
    EXPECT_EQ(worker.Result(), -1);
}

// What the window shows, recorded; it may press Cancel after some slices.
class RecordingWaitView final : public IWorkerWaitView {
public:
    CWorkerHandshake* handshake = nullptr;
    int cancelAfterSlices = -1;
    std::vector<std::string> calls;
    int slices = 0;

    void BeginWait() override { calls.push_back("begin"); }
    void OnSliceElapsed() override {
        if (++slices == cancelAfterSlices) handshake->Cancel();
    }
    void EndWait() override { calls.push_back("end"); }
    void OnCancelled() override { calls.push_back("cancelled"); }
};

// Run Now through the hand-shake: the box after a run, none after Cancel
// (which leaves no PDF behind), and the window's steps in order.
TEST(RunNow, HandshakeThenTheResultBox) {
    using E = RunNowFixture::EDelivery;
    struct Case {
        const char* name;
        std::vector<E> deliveries;
        bool cancel;
        std::vector<std::string> boxes;
        std::vector<std::string> calls;
        size_t written;
    };
    const std::vector<std::string> plain = {"begin", "end"};
    const Case cases[] = {
        {"delivered", {E::Good}, false, {"All delivery tasks have finished successfully."}, plain, 1},
        {"a delivery failed", {E::Good, E::Broken}, false, {"At least one delivery task has FAILED!"}, plain, 1},
        {"no dispatcher", {E::Unknown}, false, {}, plain, 0},
        {"cancelled while the appliance hangs", {E::Good}, true, {}, {"begin", "cancelled", "end"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunNowFixture f(c.deliveries);
        f.hangUntilAborted = c.cancel;
        RecordingWaitView view;
        CWorkerHandshake handshake(view, HandshakeTimings{std::chrono::milliseconds(20), std::chrono::milliseconds(2000)});
        view.handshake = &handshake;
        view.cancelAfterSlices = c.cancel ? 3 : -1;
        FakeMessageBoxes boxes;
        for (size_t i = 0; i < c.boxes.size(); ++i) boxes.Answer(EMsgAnswer::Ok);
        RunNow(handshake, boxes, f.document, f.Jobs());
        std::vector<std::string> shown;
        for (const MsgBox& box : boxes.Shown()) shown.push_back(box.text);
        EXPECT_EQ(shown, c.boxes);
        EXPECT_EQ(view.calls, c.calls);
        EXPECT_TRUE(handshake.FinishedInTime());
        EXPECT_EQ(f.Written(), c.written);
        if (c.cancel) { EXPECT_EQ(f.pdfs, 0); }
    }
}

// A delivered report whose appliances could not be queried is no plain
// success: the box keeps the success text and names each appliance with its
// reason below it, with the warning icon.
TEST(RunNow, DeliveredReportNamesTheAppliancesThatCouldNotBeQueried) {
    using E = RunNowFixture::EDelivery;
    const std::string succeeded = "All delivery tasks have finished successfully.";
    struct Case {
        const char* name;
        std::vector<std::string> refused;
        std::vector<E> deliveries;
        std::string text;
        EMsgIcon icon;
    };
    const Case cases[] = {
        {"every source answered", {}, {E::Good}, succeeded, EMsgIcon::Information},
        {"one of two refused the login",
         {"fw-east"},
         {E::Good},
         succeeded + "\n\nThe report was delivered, but these appliances could not be queried:\n"
                     "fw-east: CONNECTION FAILED: login failed",
         EMsgIcon::Warning},
        {"both refused",
         {"fw-east", "fw-west"},
         {E::Good},
         succeeded + "\n\nThe report was delivered, but these appliances could not be queried:\n"
                     "fw-east: CONNECTION FAILED: login failed\nfw-west: CONNECTION FAILED: login failed",
         EMsgIcon::Warning},
        // A failed delivery keeps its own box.
        {"a delivery failed too", {"fw-east"}, {E::Broken}, "At least one delivery task has FAILED!", EMsgIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunNowFixture f(c.deliveries);
        f.appliance.SetDescription("fw-east");
        CApplianceConfigItem west;
        west.SetConnection(1);
        west.SetType(1);
        west.SetDescription("fw-west");
        auto node = std::make_unique<CDocumentSourceNode>();
        node->SetAppliance(&west);
        node->AddReport(&f.item);
        f.document.AddSourceNode(std::move(node));
        f.refused = c.refused;
        RecordingWaitView view;
        CWorkerHandshake handshake(view, HandshakeTimings{std::chrono::milliseconds(20), std::chrono::milliseconds(2000)});
        FakeMessageBoxes boxes;
        boxes.Answer(EMsgAnswer::Ok);
        RunNow(handshake, boxes, f.document, f.Jobs());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, c.text);
        EXPECT_EQ(boxes.Shown()[0].icon, c.icon);
        f.document.RemoveSourceNode(f.document.GetSourceNodes()->back().get());
    }
}

}  // namespace
