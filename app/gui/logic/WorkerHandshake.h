#pragma once

// The hand-shake between the window thread and one worker thread (Test
// Connection, Run Now). The worker runs on a detached thread; the window
// thread stays in CWorkerHandshake::Run until the worker has answered:
//
//   window                                  worker
//   BeginWait (bar, busy text, Cancel)
//   start the worker ---------------------> Run (the work; result fields)
//   wait for done in slices, <------------- set done
//     OnSliceElapsed after each time-out    wait for release in 1000 ms
//   read the result                           slices, without limit
//   set release --------------------------> Release (let go of the work)
//   wait for finish, at most 2000 ms <----- set finish
//   EndWait (button back, bar hidden)
//
// The events of a run are shared by the window and the worker, so a worker
// that finishes after the window stopped waiting sets an event that is
// still there. The worker object belongs to its thread as well; the window
// does not touch it after release.
//
// Cancel (from a click pumped during a slice) asks the worker to stop; the
// window keeps waiting until the worker has answered, and the result is not
// read.

#include "gui/logic/Ports.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace gui {

// An auto-reset event: Set lets one wait through (now or later), and the
// wait that takes it resets it. Thread-safe.
class AutoResetEvent {
public:
    void Set();
    // True when the event was set within `timeout` (0: only a look).
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_set = false;
};

// The three events of one run.
struct WorkerEvents {
    AutoResetEvent done;     // worker: the result is ready
    AutoResetEvent release;  // window: the result was read
    AutoResetEvent finish;   // worker: its last act
};

// One worker. Run and Release run on the worker's thread, RequestStop on
// the window thread while Run may be under way.
class CWorkerThread {
public:
    virtual ~CWorkerThread() = default;

    // The work; it writes the result fields, which the window reads after
    // done and before release.
    virtual void Run() = 0;
    // After release: lets go of what the work made.
    virtual void Release() {}
    // Asks Run to end soon; must not block.
    virtual void RequestStop() {}

    // Runs the worker's half of the hand-shake on a new detached thread,
    // which shares the worker and the events.
    static void Start(std::shared_ptr<CWorkerThread> worker, std::shared_ptr<WorkerEvents> events);
};

// What the window shows while it waits.
class IWorkerWaitView {
public:
    virtual ~IWorkerWaitView() = default;
    // Before the worker starts.
    virtual void BeginWait() = 0;
    // After every wait slice that ended without the done event: step the
    // bar, repaint, pass on a click of Cancel and no other input.
    virtual void OnSliceElapsed() = 0;
    // After the finish wait.
    virtual void EndWait() = 0;
    // Cancel was taken; the wait goes on until the worker answers.
    virtual void OnCancelled() {}
};

struct HandshakeTimings {
    std::chrono::milliseconds slice{500};
    std::chrono::milliseconds finishWait{2000};
};

enum class EHandshakeEnd {
    Done,       // the result was read
    Cancelled,  // Cancel was pressed; the worker has answered, no result
};

class CWorkerHandshake {
public:
    explicit CWorkerHandshake(IWorkerWaitView& view, HandshakeTimings timings = {});
    CWorkerHandshake(const CWorkerHandshake&) = delete;
    CWorkerHandshake& operator=(const CWorkerHandshake&) = delete;

    // One run with `worker` (window thread). `readResult` runs after done
    // and before release, unless the run was cancelled.
    EHandshakeEnd Run(std::shared_ptr<CWorkerThread> worker, const std::function<void()>& readResult);

    // Cancel's click: asks the running worker to stop. Nothing without a run.
    void Cancel();
    bool IsRunning() const { return m_pWorker != nullptr; }
    // Whether the last run's finish event came within the finish wait.
    bool FinishedInTime() const { return m_finishedInTime; }
    // The last run's wait slices that ended without the done event.
    int SlicesElapsed() const { return m_slices; }

private:
    IWorkerWaitView& m_view;
    HandshakeTimings m_timings;
    std::shared_ptr<CWorkerThread> m_pWorker;  // during a run
    bool m_cancelled = false;
    bool m_finishedInTime = false;
    int m_slices = 0;
};

// The hand-shake's controls on a page: the run button, disabled and with its
// busy text, its progress bar beside it and the Cancel button at the row's
// end. Input other than Cancel is kept away by the pump while the window
// thread waits, and the pump shows it: the rest of the window is disabled
// meanwhile.
class IWaitPump {
public:
    virtual ~IWaitPump() = default;
    // Repaints the window and delivers a click of the Cancel button; other
    // input is dropped.
    virtual void Pump() = 0;
    // Before the run: every control of the window that takes input, except
    // Cancel, is disabled. After it: exactly those that Hold disabled are
    // enabled again; a control that was disabled before stays so.
    virtual void HoldWindow() {}
    virtual void ReleaseWindow() {}
};

struct WorkerWaitTexts {
    std::string busy;  // the run button's text during a run
    std::string idle;  // and afterwards
};

class CWorkerWaitControls final : public IWorkerWaitView {
public:
    // `cancel` may be null (no Cancel button).
    CWorkerWaitControls(IButton& button, IProgress& progress, IButton* cancel, IWaitPump& pump, WorkerWaitTexts texts);

    // Places the controls for a run (true, after the busy text is set) and
    // back (false); none by default.
    void SetArrange(std::function<void(bool busy)> arrange) { m_arrange = std::move(arrange); }

    void BeginWait() override;
    void OnSliceElapsed() override;
    void EndWait() override;
    void OnCancelled() override;

private:
    IButton& m_button;
    IProgress& m_progress;
    IButton* m_pCancel;
    IWaitPump& m_pump;
    WorkerWaitTexts m_texts;
    std::function<void(bool busy)> m_arrange;
};

// A control's place in a row.
struct WaitRowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WaitRowPlace&) const = default;
};

struct WaitRowPlaces {
    WaitRowPlace button;  // the run button with its busy text
    WaitRowPlace bar;     // at its own height, centred on the row
    WaitRowPlace cancel;
    int borrowed = 0;     // pixels taken from the left of `place`
    bool operator==(const WaitRowPlaces&) const = default;
};

inline constexpr int kWaitRowGap = 6;
inline constexpr int kWaitRowMinBar = 80;

// The row of a run: in the run button's place `place`, the button as wide
// as its busy text (`busyWidth`), Cancel at its own width at the end, the
// bar between them, so that the busy text, the bar and Cancel are all seen.
// When the place is too narrow for a bar of kWaitRowMinBar pixels, the row
// reaches up to `spareLeft` pixels further left; when even that is not
// enough, the button gives way first, down to the bar's minimum.
WaitRowPlaces PlaceWaitRow(WaitRowPlace place, int busyWidth, int cancelWidth, int barHeight, int spareLeft);

}  // namespace gui
