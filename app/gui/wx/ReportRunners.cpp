#include "gui/wx/ReportRunners.h"

#include "gui/logic/Texts.h"
#include "gui/wx/DeliveryTaskDlg.h"

#include <wx/toplevel.h>

#include <algorithm>

namespace gui {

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
    m_handshake = std::make_unique<CWorkerHandshake>(*m_view);
    m_cancel->Widget()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_handshake->Cancel(); });
    page.GetLogic().SetScheduleHandler([this](CDocumentConfigItem& report) { Schedule(report); });
    page.GetLogic().SetRunNowHandler([this](CDocumentConfigItem& report) { RunNow(report); });
}

CReportRunners::~CReportRunners() {
    m_page.GetLogic().SetScheduleHandler(nullptr);
    m_page.GetLogic().SetRunNowHandler(nullptr);
}

void CReportRunners::Schedule(CDocumentConfigItem& report) {
    ScheduleReportDelivery(wxGetTopLevelParent(m_page.Widget()), report.GetId().CStr());
}

void CReportRunners::RunNow(CDocumentConfigItem& report) {
    // Meanwhile the bar stands in the button's place, Cancel at its end.
    wxWindow* bar = m_page.Progress().Widget();
    wxButton* cancel = m_cancel->Widget();
    const wxRect place = m_page.RunNowButton().Widget()->GetRect();
    const int gap = 6;
    const int cancelWidth = cancel->GetBestSize().x;
    const int barHeight = std::min(place.height, std::max(bar->GetBestSize().y, place.height / 2));
    bar->SetSize(place.x, place.y + (place.height - barHeight) / 2, std::max(0, place.width - cancelWidth - gap),
                 barHeight);
    cancel->SetSize(place.GetRight() + 1 - cancelWidth, place.y, cancelWidth, place.height);
    gui::RunNow(*m_handshake, *m_boxes, report);
    m_page.Layout();
}

}  // namespace gui
