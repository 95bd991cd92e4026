#pragma once

// What the report editor page's Schedule and Run Now do once the report
// passed its checks: Schedule opens "Schedule Task for Report Delivery";
// Run Now runs the report's job on a worker thread while the window waits,
// its row showing the busy button, the progress bar and a Cancel button and
// the rest of the window disabled, then shows the result over the main dialog.

#include "gui/logic/TestReportWorker.h"
#include "gui/logic/WorkerHandshake.h"
#include "gui/wx/ReportEditorPage.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxWaitPump.h"

#include <memory>

namespace gui {

class CReportRunners {
public:
    static constexpr int kCancelId = 1113;

    // Sets the page's two handlers; the page outlives nothing of this object.
    explicit CReportRunners(CReportEditorPage& page);
    ~CReportRunners();
    CReportRunners(const CReportRunners&) = delete;
    CReportRunners& operator=(const CReportRunners&) = delete;

    void Schedule(CDocumentConfigItem& report);
    void RunNow(CDocumentConfigItem& report);

    wxButton* GetCancelButton() const { return m_cancel->Widget(); }
    // Tests: runs during the waits of Run Now.
    guiwx::WxWaitPump& GetPump() { return *m_pump; }

private:
    void ArrangeBusy();

    CReportEditorPage& m_page;
    bool m_busy = false;
    std::unique_ptr<guiwx::WxButton> m_cancel;
    std::unique_ptr<guiwx::WxWaitPump> m_pump;
    std::unique_ptr<guiwx::WxMessageBoxes> m_boxes;
    std::unique_ptr<CWorkerWaitControls> m_view;
    std::unique_ptr<CWorkerHandshake> m_handshake;
};

}  // namespace gui
