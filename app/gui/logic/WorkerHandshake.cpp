/*
 * Runs one job on a detached thread while the window thread waits for it in short slices, so that
 * the window can repaint and take a Cancel between them. CWorkerHandshake::Run drives the wait and
 * tells an IWorkerWaitView what to show; CWorkerWaitControls is such a view, built on a button, a
 * bar and a pump. The two threads meet only through the shared events and the worker object.
 */
#include "gui/logic/WorkerHandshake.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace gui {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_condition.notify_one();
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate makes a Set that came before the wait count at once, and a wake-up without a
    // Set go back to waiting.
    if (!m_condition.wait_for(lock, timeout, [this] { return m_set; })) return false;
    m_set = false;
    return true;
}

void CWorkerThread::Start(std::shared_ptr<CWorkerThread> worker, std::shared_ptr<WorkerEvents> events) {
    std::thread([worker = std::move(worker), events = std::move(events)] {
        worker->Run();
        events->done.Set();
        while (!events->release.WaitFor(std::chrono::milliseconds(1000))) {
        }
        worker->Release();
        events->finish.Set();
    }).detach();
}

CWorkerHandshake::CWorkerHandshake(IWorkerWaitView& view, HandshakeTimings timings)
    : m_view(view), m_timings(timings) {}

EHandshakeEnd CWorkerHandshake::Run(std::shared_ptr<CWorkerThread> worker, const std::function<void()>& readResult) {
    m_cancelled = false;
    m_finishedInTime = false;
    m_slices = 0;
    // The wait's controls (and the window held for it) come back also when
    // setting them up, a slice or the reading of the result throws.
    struct WaitEnder {
        IWorkerWaitView& view;
        bool armed = true;
        // Runs EndWait only when an exception leaves Run; the normal path clears `armed` first, so
        // EndWait is not called twice.
        ~WaitEnder() {
            if (armed) view.EndWait();
        }
    } ender{m_view};
    m_view.BeginWait();
    auto events = std::make_shared<WorkerEvents>();
    // A second share is kept because `worker` is moved into the thread on the next line; Cancel
    // and IsRunning work on this one.
    m_pWorker = worker;
    CWorkerThread::Start(std::move(worker), events);
    // Whatever leaves this scope, the worker is let go.
    struct Releaser {
        CWorkerHandshake& self;
        WorkerEvents& events;
        ~Releaser() {
            self.m_pWorker.reset();
            events.release.Set();
        }
    };
    bool cancelled = false;
    {
        // Its destructor runs at the inner brace, so release is set before the finish wait below;
        // without that the worker would never get to finish.
        const Releaser releaser{*this, *events};
        while (!events->done.WaitFor(m_timings.slice)) {
            ++m_slices;
            m_view.OnSliceElapsed();
        }
        cancelled = m_cancelled;
        if (!cancelled && readResult) readResult();
    }
    m_finishedInTime = events->finish.WaitFor(m_timings.finishWait);
    ender.armed = false;
    m_view.EndWait();
    return cancelled ? EHandshakeEnd::Cancelled : EHandshakeEnd::Done;
}

void CWorkerHandshake::Cancel() {
    // A second click in the same run is ignored, so the worker gets one stop request.
    if (m_pWorker == nullptr || m_cancelled) return;
    m_cancelled = true;
    m_pWorker->RequestStop();
    m_view.OnCancelled();
}

CWorkerWaitControls::CWorkerWaitControls(IButton& button, IProgress& progress, IButton* cancel, IWaitPump& pump,
                                         WorkerWaitTexts texts)
    : m_button(button), m_progress(progress), m_pCancel(cancel), m_pump(pump), m_texts(std::move(texts)) {}

void CWorkerWaitControls::BeginWait() {
    m_pump.HoldWindow();
    m_button.SetText(m_texts.busy);
    m_button.Enable(false);
    if (m_arrange) m_arrange(true);
    m_progress.Show(true);
    if (m_pCancel != nullptr) {
        // Enabled anew for each run, since OnCancelled disabled it if the previous run was
        // cancelled.
        m_pCancel->Enable(true);
        m_pCancel->Show(true);
        m_pCancel->SetFocus();  // Space and Enter reach it, no other control
    }
    m_pump.Pump();  // the bar and the busy button are seen at once
}

void CWorkerWaitControls::OnSliceElapsed() {
    (void)m_progress.StepIt();
    m_pump.Pump();
}

void CWorkerWaitControls::OnCancelled() {
    if (m_pCancel != nullptr) m_pCancel->Enable(false);
}

void CWorkerWaitControls::EndWait() {
    m_button.SetText(m_texts.idle);
    m_button.Enable(true);
    if (m_pCancel != nullptr) m_pCancel->Show(false);
    m_progress.Show(false);
    if (m_arrange) m_arrange(false);
    m_pump.ReleaseWindow();
}

// For example, place x 100, width 200, busyWidth 120, cancelWidth 70 and spareLeft 50: needed is
// 282, 82 too many, so 50 are borrowed and the row runs from 50 to 300. Cancel starts at 230, the
// button is cut to 88 and the bar gets 80 from x 144.
WaitRowPlaces PlaceWaitRow(WaitRowPlace place, int busyWidth, int cancelWidth, int barHeight, int spareLeft) {
    WaitRowPlaces row;
    const int needed = busyWidth + kWaitRowGap + kWaitRowMinBar + kWaitRowGap + cancelWidth;
    // A negative spareLeft counts as 0, as std::clamp needs an upper bound not below the lower
    // one.
    row.borrowed = std::clamp(needed - place.width, 0, std::max(spareLeft, 0));
    const int left = place.x - row.borrowed;
    const int right = place.x + place.width;
    row.cancel = {right - cancelWidth, place.y, cancelWidth, place.height};
    const int roomForButton = row.cancel.x - kWaitRowGap - kWaitRowMinBar - kWaitRowGap - left;
    row.button = {left, place.y, std::max(std::min(busyWidth, roomForButton), 0), place.height};
    const int barX = row.button.x + row.button.width + kWaitRowGap;
    const int height = std::min(barHeight, place.height);
    row.bar = {barX, place.y + (place.height - height) / 2, std::max(row.cancel.x - kWaitRowGap - barX, 0), height};
    return row;
}

}  // namespace gui
