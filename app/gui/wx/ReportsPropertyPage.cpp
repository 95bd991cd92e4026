/*
 * Builds the Reports tab: a list of reports under a band with Create and Delete icons, and beside
 * it a header over the report editor page. List events, keys and icon clicks go to CReportsLogic,
 * which works on the list, the header and the editor together with the editor's own logic. The
 * editor must therefore exist before the runners and the logic are made. Layout places the tab's
 * own controls, and the editor lays out its contents when its size changes.
 */
#include "gui/wx/ReportsPropertyPage.h"

#include "gui/wx/WxTexts.h"

#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxPaneImages.h"

#include <wx/statline.h>
#include <wx/utils.h>

#include <algorithm>

namespace gui {

namespace {

using guiwx::Label;

// A page smaller than its offsets leaves controls empty, not negative.
void MoveTo(wxWindow* window, const Rect& rect) {
    // Callers may pass a null window, which is skipped.
    if (window != nullptr) window->SetSize(rect.left, rect.top, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
}

}  // namespace

CReportsPropertyPage::CReportsPropertyPage(wxWindow* holder, IMessageBoxes& boxes, std::function<void()> setModified,
                                           std::function<void(CConfigItem*)> showConfigItem,
                                           const std::string& programFolder)
    : WxTabPage(holder) {
    wxPanel* page = GetPanel();
    m_band = std::make_unique<guiwx::WxHeaderBand>(page, 1145, std::string(Text(ETextId::ReportsLabel)));
    // The icons are made before m_logic exists. That works because their handlers look it up only
    // when a click is carried out.
    m_createIcon = MakeIcon(m_band->Widget(), guiwx::LoadIcon(programFolder, guiwx::kIconCreate),
                            ETextId::TipCreateReport, true);
    m_deleteIcon = MakeIcon(m_band->Widget(), guiwx::LoadIcon(programFolder, guiwx::kIconDelete),
                            ETextId::TipDeleteReport, false);
    m_list = std::make_unique<guiwx::WxListView>(page, kListId, wxBORDER_SIMPLE);
    m_list->InsertColumn(0, std::string(Text(ETextId::ColumnDescription)), 100);
    m_list->InsertColumn(1, std::string(Text(ETextId::ColumnID)), 55);
    if (wxListCtrl* list = m_list->Widget()) {
        wxListItem column;
        // With only the format in the mask, SetColumn changes the alignment and leaves the
        // column's title and width as they were.
        column.SetMask(wxLIST_MASK_FORMAT);
        column.SetAlign(wxLIST_FORMAT_RIGHT);
        list->SetColumn(1, column);
        guiwx::SwallowEmptyAreaClicks(list);
    }
    m_line = new wxStaticLine(page, 1153, wxDefaultPosition, wxSize(1, 100), wxLI_VERTICAL);
    m_header = std::make_unique<guiwx::WxHeaderBand>(page, 1150, std::string(Text(ETextId::ReportHeaderInitial)));
    m_menus = std::make_unique<guiwx::WxPopupMenus>(page, programFolder);
    // setModified is copied here because the logic below needs it too; only that last use may move
    // it, or the other would receive an empty function.
    m_editor = std::make_unique<CReportEditorPage>(page, boxes, setModified, std::move(showConfigItem), programFolder);
    m_runners = std::make_unique<CReportRunners>(*m_editor);
    m_logic = std::make_unique<CReportsLogic>(ReportsTabControls{*m_list, *m_header, *m_editor}, m_editor->GetLogic(),
                                              boxes, *m_menus, std::move(setModified));
    // The logic listens directly to the list and the window, so both bindings are taken back in
    // the destructor.
    m_list->BindListEvents(m_logic.get());
    BindWindowEvents(m_logic.get());

    if (wxListCtrl* list = m_list->Widget()) {
        Listen(list, wxEVT_LIST_KEY_DOWN, [this](wxListEvent& event) {
            // F2 starts no edit of its own: the logic decides.
            if (event.GetKeyCode() != WXK_F2) event.Skip();
            const int key = guiwx::ToVirtualKey(event.GetKeyCode());
            if (key != 0) m_logic->OnKeyDown(key);
        });
        Listen(guiwx::RowsWindow(list), wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
            event.Skip();
            const wxPoint at = wxGetMousePosition();
            // The menu opens after the mouse event is finished, at the position saved above, even
            // if the pointer has moved since.
            GetPanel()->CallAfter([this, at] { m_logic->OnRightClick(Point{at.x, at.y}); });
        });
        // The rows' window may take its size after the page's.
        Listen(guiwx::RowsWindow(list), wxEVT_SIZE, [this](wxSizeEvent& event) {
            event.Skip();
            SizeColumns();
        });
    }
    Listen(page, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Layout();
    });
    Layout();
}

// The list window belongs to its parent and may outlive m_logic, so neither binding may keep
// pointing to it.
CReportsPropertyPage::~CReportsPropertyPage() {
    BindWindowEvents(nullptr);
    m_list->BindListEvents(nullptr);
}

wxGenericStaticBitmap* CReportsPropertyPage::MakeIcon(wxWindow* band, const wxBitmap& picture, ETextId tip,
                                                      bool create) {
    auto* icon = new wxGenericStaticBitmap(band, wxID_ANY, picture, wxPoint(0, 2), wxSize(16, 16));
    icon->SetBackgroundColour(guiwx::HeaderBandColour());
    icon->SetToolTip(Label(tip));
    // Shared by the two handlers below, so that the release can tell whether the press began on
    // this icon.
    auto pressed = std::make_shared<bool>(false);
    Listen(icon, wxEVT_LEFT_DOWN, [pressed](wxMouseEvent& event) {
        event.Skip();
        *pressed = true;
    });
    Listen(icon, wxEVT_LEFT_UP, [this, pressed, icon, create](wxMouseEvent& event) {
        event.Skip();
        // A press elsewhere that is released here, or the reverse, is no click; the flag is
        // cleared in either case.
        const bool click = *pressed && wxRect(icon->GetClientSize()).Contains(event.GetPosition());
        *pressed = false;
        if (!click) return;
        // Deferred so that creating or deleting a report, which may open a box, does not run
        // inside the mouse event.
        icon->CallAfter([this, create] {
            if (create) m_logic->OnCreateReport();
            else m_logic->OnDeleteReport();
        });
    });
    return icon;
}

// Gives the ID column its fixed width and the description the rest. With rows 300 wide and an ID
// column of 55, the description gets 245; rows narrower than the ID column leave it 0.
void CReportsPropertyPage::SizeColumns() {
    if (wxListCtrl* list = m_list->Widget()) {
        // An empty rectangle will do, as only the ID column's width is taken from the result.
        const int width = PlaceReportsTab(Rect{}).idColumnWidth;
        list->SetColumnWidth(0, std::max(guiwx::RowsWindow(list)->GetClientSize().x - width, 0));
        list->SetColumnWidth(1, width);
    }
}

void CReportsPropertyPage::SetConfiguration(CConfiguration* configuration) { m_logic->SetConfiguration(configuration); }

void CReportsPropertyPage::Layout() {
    wxPanel* page = GetPanel();
    // Without the page or its band there is nothing to place, for instance when the windows are
    // already gone.
    if (page == nullptr || m_band == nullptr || m_band->Widget() == nullptr) return;
    const wxSize size = page->GetClientSize();
    const ReportsTabPlacement p = PlaceReportsTab(Rect{0, 0, size.x, size.y});
    MoveTo(m_band->Widget(), p.band);
    const auto onBand = [&](const Rect& r) {
        // The icons are children of the band, so page coordinates are shifted by its corner: a
        // band at left 8 turns an icon's left of 108 into 100.
        return Rect{r.left - p.band.left, r.top - p.band.top, r.right - p.band.left, r.bottom - p.band.top};
    };
    MoveTo(m_createIcon.get(), onBand(p.createIcon));
    MoveTo(m_deleteIcon.get(), onBand(p.deleteIcon));
    MoveTo(m_list->Widget(), p.list);
    // After the list's move, because the column widths follow the rows' new size.
    SizeColumns();
    MoveTo(m_line, p.line);
    MoveTo(m_header->Widget(), p.header);
    // A changed size makes the editor run its own Layout through its size event.
    if (m_editor != nullptr) MoveTo(m_editor->Widget(), p.editor);
    page->Refresh();
}

}  // namespace gui
