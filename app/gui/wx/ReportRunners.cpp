/*
 * Connects the editor page's Schedule and Run Now to the task dialog and the report worker, and
 * adds a Cancel button to the page. During a run the handshake drives the wait controls, whose
 * arrange callback sets m_busy and lays the page out again; the page's after-layout hook then
 * calls ArrangeBusy. The page holds callbacks into this object until the destructor clears them.
 */
#include "gui/wx/ReportRunners.h"

#include "gui/logic/Texts.h"
#include "gui/wx/DeliveryTaskDlg.h"
#include "pdf/I18nHelpers.h"

#include <wx/toplevel.h>

#include <algorithm>

namespace gui {

// Each part is built from the earlier ones: the pump needs the Cancel button, the view needs both,
// and the handshake needs the view.
CReportRunners::CReportRunners(CReportEditorPage& page) : m_page(page) {
    wxWindow* panel = page.Widget();
    m_cancel = std::make_unique<guiwx::WxButton>(panel, kCancelId, std::string(Text(ETextId::CancelButton)));
    m_cancel->Widget()->Hide();
    m_pump = std::make_unique<guiwx::WxWaitPump>(m_cancel->Widget());
    // The result boxes belong to the main dialog.
    m_boxes = std::make_unique<guiwx::WxMessageBoxes>(wxGetTopLevelParent(panel));
    m_view = std::make_unique<CWorkerWaitControls>(
        page.RunNowButton(), page.Progress(), m_cancel.get(), *m_pump,
        WorkerWaitTexts{std::string(Text(ETextId::RunNowBusy)), std::string(Text(ETextId::ButtonRunNow))});
    m_view->SetArrange([this](bool busy) {
        m_busy = busy;
        // Layout first restores the normal row, so leaving the busy state needs no undo step.
        m_page.Layout();
    });
    page.SetAfterLayout([this] {
        if (m_busy) ArrangeBusy();
    });
    m_handshake = std::make_unique<CWorkerHandshake>(*m_view);
    m_cancel->Widget()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_handshake->Cancel(); });
    page.GetLogic().SetScheduleHandler([this](CDocumentConfigItem& report) { Schedule(report); });
    page.GetLogic().SetRunNowHandler([this](CDocumentConfigItem& report) { RunNow(report); });
}

CReportRunners::~CReportRunners() {
    // The callbacks capture `this`, so they must be emptied while the page is still alive.
    m_page.SetAfterLayout(nullptr);
    m_page.GetLogic().SetScheduleHandler(nullptr);
    m_page.GetLogic().SetRunNowHandler(nullptr);
}

void CReportRunners::Schedule(CDocumentConfigItem& report) {
    ScheduleReportDelivery(wxGetTopLevelParent(m_page.Widget()), report.GetId().CStr());
}

void CReportRunners::RunNow(CDocumentConfigItem& report) {
    // The gui:: prefix is needed: inside the class, plain RunNow names the member and hides the
    // free function.
    gui::RunNow(*m_handshake, *m_boxes, report, CreatePDFReportWorker,
                [](const std::string& language) { return GetLocaleForLanguage(language); });
}

void CReportRunners::ArrangeBusy() {
    // From the places the page's layout just gave: Run Now's row holds the
    // busy button, the bar and Cancel; Schedule gives way where it is too narrow.
    wxButton* button = m_page.RunNowButton().Widget();
    wxButton* schedule = m_page.ScheduleButton().Widget();
    wxButton* cancel = m_cancel->Widget();
    wxWindow* bar = m_page.Progress().Widget();
    const wxRect place = button->GetRect();
    const wxRect scheduled = schedule->GetRect();
    // The button's label differs while busy, so the cached best size is dropped before its width
    // is measured.
    button->InvalidateBestSize();
    // At least half the row and at most all of it: in a row 24 high, a best height of 8 gives 12
    // and one of 30 gives 24.
    const int barHeight = std::min(place.height, std::max(bar->GetBestSize().y, place.height / 2));
    // The last argument is what Schedule can spare without going below its best width: 120 wide
    // with a best of 90 leaves 30.
    const WaitRowPlaces row =
        PlaceWaitRow({place.x, place.y, place.width, place.height}, button->GetBestSize().x,
                     cancel->GetBestSize().x, barHeight, std::max(scheduled.width - schedule->GetBestSize().x, 0));
    // Schedule keeps its left edge and loses the borrowed width on the right.
    schedule->SetSize(scheduled.x, scheduled.y, scheduled.width - row.borrowed, scheduled.height);
    button->SetSize(row.button.x, row.button.y, row.button.width, row.button.height);
    bar->SetSize(row.bar.x, row.bar.y, row.bar.width, row.bar.height);
    cancel->SetSize(row.cancel.x, row.cancel.y, row.cancel.width, row.cancel.height);
}

}  // namespace gui
