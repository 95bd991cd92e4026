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
    // Meanwhile the button's place holds the button with its busy text, the
    // bar and Cancel, side by side, so that all three can be read.
    wxButton* button = m_page.RunNowButton().Widget();
    wxWindow* bar = m_page.Progress().Widget();
    wxButton* cancel = m_cancel->Widget();
    const wxRect place = button->GetRect();
    const int gap = 6;
    const int cancelWidth = cancel->GetBestSize().x;
    const wxString busy = guiwx::ToWx(std::string(Text(ETextId::RunNowBusy)));
    const int minimumBar = 60;
    // The text and the button's own frame and padding, as GTK draws it.
    const int buttonWidth = std::min(button->GetTextExtent(busy).x + 40,
                                     std::max(0, place.width - cancelWidth - 2 * gap - minimumBar));
    const int barHeight = std::min(place.height, std::max(bar->GetBestSize().y, place.height / 2));
    button->SetSize(place.x, place.y, buttonWidth, place.height);
    bar->SetSize(place.x + buttonWidth + gap, place.y + (place.height - barHeight) / 2,
                 std::max(0, place.width - buttonWidth - cancelWidth - 2 * gap), barHeight);
    cancel->SetSize(place.GetRight() + 1 - cancelWidth, place.y, cancelWidth, place.height);
    gui::RunNow(*m_handshake, *m_boxes, report);
    m_page.Layout();
}

}  // namespace gui
