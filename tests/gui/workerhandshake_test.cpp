// The worker hand-shake: the window thread's slices stepping the bar, the
// result read between done and release, a worker that overruns the finish
// wait (run under ThreadSanitizer too), and Cancel.

#include "fakes/FakePorts.h"
#include "gui/logic/WorkerHandshake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace guitest;
using namespace std::chrono_literals;

TEST(AutoResetEventTest, ASetLetsExactlyOneWaitThrough) {
    struct Case {
        const char* name;
        int sets;
        std::vector<bool> waits;
    };
    const Case cases[] = {
        {"not set", 0, {false}},
        {"set before the wait", 1, {true, false}},
        {"set twice counts once", 2, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::AutoResetEvent event;
        for (int i = 0; i < c.sets; ++i) event.Set();
        for (const bool expected : c.waits) EXPECT_EQ(event.WaitFor(0ms), expected);
    }
    // A set from another thread ends a wait under way.
    gui::AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.Set();
    });
    EXPECT_TRUE(event.WaitFor(10s));
    setter.join();
}

// Counts its pumps and runs the test's hook in each, as a click handled
// during a slice would run.
class FakePump final : public gui::IWaitPump {
public:
    void Pump() override {
        ++pumps;
        if (hook) hook();
    }
    void HoldWindow() override {
        held = true;
        ++holds;
    }
    void ReleaseWindow() override { held = false; }
    int pumps = 0;
    int holds = 0;
    bool held = false;
    std::function<void()> hook;
};

// A worker whose every step the test shapes. It writes `result` in Run;
// `ended` is set when its thread has let it go.
class FakeWorker final : public gui::CWorkerThread {
public:
    explicit FakeWorker(std::shared_ptr<std::atomic<bool>> ended) : m_ended(std::move(ended)) {}
    ~FakeWorker() override { m_ended->store(true); }

    void Run() override {
        // Until the test lets it end, or Cancel asks it to stop.
        while (!proceed.load() && !stopRequested.load()) std::this_thread::sleep_for(1ms);
        result = stopRequested.load() ? "stopped" : "answer";
    }
    void Release() override {
        std::this_thread::sleep_for(releaseDelay);
        released = true;
    }
    void RequestStop() override { stopRequested.store(true); }

    std::atomic<bool> proceed{false};
    std::atomic<bool> stopRequested{false};
    std::chrono::milliseconds releaseDelay{0};
    std::string result;     // written by Run, read between done and release
    bool released = false;  // the worker thread's own

private:
    std::shared_ptr<std::atomic<bool>> m_ended;
};

bool EndsWithin(const std::atomic<bool>& ended, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Page {
    FakeButton button;
    FakeButton cancel;
    FakeProgress progress;
    FakePump pump;
    gui::CWorkerWaitControls controls{button, progress, &cancel, pump, {"Testing Connection...", "Test &Connection"}};
    std::vector<bool> arranged;  // the arrange calls, busy or not
    Page() {
        controls.SetArrange([this](bool busy) { arranged.push_back(busy); });
        progress.SetRange(0, 100);
        progress.SetStep(5);
        button.SetText("Test &Connection");
        button.Show(true);
        progress.Show(false);
        cancel.Show(false);
    }
};

TEST(WorkerHandshakeTest, RunsStepTheBarAndReadTheResultBetweenDoneAndRelease) {
    struct Case {
        const char* name;
        int startPos;
        int slicesBeforeAnswer;  // the worker answers once the window has waited this many slices
        bool cancelAtLastSlice;
        gui::EHandshakeEnd end;
        std::string readResult;  // what the window read; empty: nothing
        int endPos;
    };
    const Case cases[] = {
        {"answer at once", 40, 0, false, gui::EHandshakeEnd::Done, "answer", 40},
        {"three slices step the bar by 5 each", 40, 3, false, gui::EHandshakeEnd::Done, "answer", 55},
        {"a step past the end starts again", 95, 2, false, gui::EHandshakeEnd::Done, "answer", 0},
        {"cancel: the wait goes on until the worker stops", 10, 2, true, gui::EHandshakeEnd::Cancelled, "", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.progress.SetPos(c.startPos);
        // Slices long enough that an answer let through in one arrives before
        // the next ends, also on a busy machine.
        gui::CWorkerHandshake handshake(page.controls, {100ms, 2000ms});
        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto worker = std::make_shared<FakeWorker>(ended);
        std::vector<std::string> seen;  // the controls' state at each pump of a slice
        int slices = 0;
        page.pump.hook = [&] {
            if (!handshake.IsRunning()) return;  // the pump of BeginWait
            seen.push_back(page.button.GetText() + (page.button.IsEnabled() ? " enabled" : " disabled") +
                           (page.button.IsVisible() ? " shown" : " hidden") +
                           (page.cancel.IsVisible() ? ", cancel" : "") + (page.progress.IsVisible() ? ", bar" : "") +
                           (page.pump.held ? ", window held" : ""));
            if (++slices < c.slicesBeforeAnswer) return;
            if (c.cancelAtLastSlice) {
                handshake.Cancel();
            } else {
                worker->proceed.store(true);
            }
        };
        if (c.slicesBeforeAnswer == 0) worker->proceed.store(true);
        std::string read;
        const gui::EHandshakeEnd end = handshake.Run(worker, [&] { read = worker->result; });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(read, c.readResult);
        EXPECT_EQ(page.progress.GetPos(), c.endPos);
        EXPECT_EQ(worker->stopRequested.load(), c.cancelAtLastSlice);
        // A worker that answers at once may still take a slice or two on a
        // busy machine; the bar moves once per slice.
        if (c.slicesBeforeAnswer > 0) {
            EXPECT_EQ(handshake.SlicesElapsed(), c.slicesBeforeAnswer);
        }
        // The busy text stays in sight beside the bar, the rest of the window is held.
        for (const std::string& state : seen) {
            EXPECT_EQ(state, "Testing Connection... disabled shown, cancel, bar, window held");
        }
        EXPECT_EQ(page.pump.holds, 1);
        EXPECT_FALSE(page.pump.held) << "the window is let go on every ending";
        EXPECT_EQ(page.arranged, (std::vector<bool>{true, false}));
        EXPECT_TRUE(handshake.FinishedInTime());
        EXPECT_FALSE(handshake.IsRunning());
        EXPECT_EQ(page.button.GetText(), "Test &Connection");
        EXPECT_TRUE(page.button.IsEnabled());
        EXPECT_TRUE(page.button.IsVisible());
        EXPECT_FALSE(page.progress.IsVisible());
        EXPECT_FALSE(page.cancel.IsVisible());
        if (c.cancelAtLastSlice) {
            EXPECT_FALSE(page.cancel.IsEnabled());
        }
        worker.reset();
        EXPECT_TRUE(EndsWithin(*ended, 10s));
    }
}

TEST(WorkerHandshakeTest, WorkerOverrunningTheFinishWaitEndsOnItsOwnAfterTheWindowWentOn) {
    // The window waits 50 ms for the finish event; the worker takes 300 ms
    // after its release and then sets an event the window let go of long
    // ago. Under ThreadSanitizer this is the case that must stay quiet.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            Page page;
            gui::CWorkerHandshake handshake(page.controls, {10ms, 50ms});
            auto worker = std::make_shared<FakeWorker>(ended);
            worker->proceed.store(true);
            worker->releaseDelay = 300ms;
            std::string read;
            EXPECT_EQ(handshake.Run(worker, [&] { read = worker->result; }), gui::EHandshakeEnd::Done);
            EXPECT_EQ(read, "answer");
            EXPECT_FALSE(handshake.FinishedInTime());
            EXPECT_FALSE(ended->load());
            EXPECT_TRUE(page.button.IsEnabled());
        }  // the page, the handshake and the window's share of the worker go
        EXPECT_TRUE(EndsWithin(*ended, 10s));
    }
}

TEST(WorkerHandshakeTest, AThrowDuringTheWaitLetsTheWindowGoAndReachesTheCaller) {
    enum Where { Arrange, Slice, Result };
    struct Case {
        const char* name;
        Where where;
    };
    const Case cases[] = {
        {"placing the busy row throws", Arrange},
        {"a slice's pump throws", Slice},
        {"reading the result throws", Result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            Page page;
            gui::CWorkerHandshake handshake(page.controls, {10ms, 2000ms});
            auto worker = std::make_shared<FakeWorker>(ended);
            worker->proceed.store(c.where != Slice);
            page.controls.SetArrange([&](bool busy) {
                page.arranged.push_back(busy);
                if (busy && c.where == Arrange) throw std::runtime_error("no room");
            });
            page.pump.hook = [&] {
                if (!handshake.IsRunning() || c.where != Slice) return;
                worker->proceed.store(true);
                throw std::runtime_error("handler failed");
            };
            EXPECT_THROW(handshake.Run(worker,
                                       [&] {
                                           if (c.where == Result) throw std::runtime_error("no result");
                                       }),
                         std::runtime_error);
            EXPECT_FALSE(handshake.IsRunning());
            EXPECT_FALSE(page.pump.held);
            EXPECT_EQ(page.arranged, (std::vector<bool>{true, false}));
            EXPECT_EQ(page.button.GetText(), "Test &Connection");
            EXPECT_TRUE(page.button.IsEnabled());
            EXPECT_FALSE(page.progress.IsVisible());
            EXPECT_FALSE(page.cancel.IsVisible());
        }
        EXPECT_TRUE(EndsWithin(*ended, 10s));
    }
}

TEST(WorkerHandshakeTest, CancelWithoutARunDoesNothing) {
    Page page;
    gui::CWorkerHandshake handshake(page.controls);
    handshake.Cancel();
    EXPECT_FALSE(handshake.IsRunning());
    EXPECT_EQ(page.button.GetText(), "Test &Connection");
}

}  // namespace

namespace {

TEST(WorkerHandshakeTest, TheBusyRowShowsTheBusyTextTheBarAndCancel) {
    using gui::WaitRowPlace;
    struct Case {
        const char* name;
        WaitRowPlace place;
        int busy, cancel, barHeight, spareLeft;
        gui::WaitRowPlaces expected;
    };
    const Case cases[] = {
        // Wide enough: the bar takes what the busy button and Cancel leave.
        {"wide place", {500, 600, 400, 34}, 170, 80, 16, 300,
         {{500, 600, 170, 34}, {676, 609, 138, 16}, {820, 600, 80, 34}, 0}},
        // Narrow: the row reaches left into the room beside it, just enough.
        {"narrow place borrows", {300, 10, 220, 30}, 170, 80, 16, 200,
         {{178, 10, 170, 30}, {354, 17, 80, 16}, {440, 10, 80, 30}, 122}},
        // No room to spare: the button gives way before the bar.
        {"no room to spare", {300, 10, 220, 30}, 170, 80, 16, 0,
         {{300, 10, 48, 30}, {354, 17, 80, 16}, {440, 10, 80, 30}, 0}},
        // A bar taller than the row keeps to the row.
        {"bar taller than the row", {0, 0, 400, 20}, 100, 80, 30, 0,
         {{0, 0, 100, 20}, {106, 0, 208, 20}, {320, 0, 80, 20}, 0}},
    };
    for (const Case& c : cases) {
        const gui::WaitRowPlaces row = gui::PlaceWaitRow(c.place, c.busy, c.cancel, c.barHeight, c.spareLeft);
        EXPECT_EQ(row, c.expected) << c.name;
        // Nothing covers anything else.
        EXPECT_LE(row.button.x + row.button.width, row.bar.x) << c.name;
        EXPECT_LE(row.bar.x + row.bar.width, row.cancel.x) << c.name;
    }
}

}  // namespace
