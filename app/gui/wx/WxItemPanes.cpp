/*
 * Implements the panes that show a list or a tree under a band with create and delete icons. The
 * base class makes the icons, and the derived constructor makes its control, hands it to SetBody
 * and calls Layout for the first placement; later size events call Layout again. Icon clicks, keys
 * and right clicks all end in calls on m_paneEvents, and they are dropped while BindPaneEvents has
 * set no receiver. Mouse handlers for the list go on its rows' window, which RowsWindow finds.
 */
#include "gui/wx/WxItemPanes.h"

#include "gui/wx/WxPaneImages.h"

#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/utils.h>

namespace guiwx {

namespace {

const wxColour kBand(gui::kHeaderBandBackground.r, gui::kHeaderBandBackground.g, gui::kHeaderBandBackground.b);
constexpr int kRefsWidth = 55;


}  // namespace

// Takes the first child that is not the header, told apart by its class name. With no such child
// the list itself is returned, so a caller with a valid list gets a window in both cases.
wxWindow* RowsWindow(wxListCtrl* list) {
    for (wxWindow* child : list->GetChildren()) {
        if (wxString(child->GetClassInfo()->GetClassName()) != "wxListHeaderWindow") return child;
    }
    return list;
}

const wxColour& HeaderBandColour() { return kBand; }

int ToVirtualKey(int wxKey) {
    // The keypad's Del (NumLock off) is the same key to the user.
    if (wxKey == WXK_DELETE || wxKey == WXK_NUMPAD_DELETE) return gui::kKeyDelete;
    // Virtual-key codes of the function keys run on from 0x70 for F1, so F2 becomes 0x71.
    if (wxKey >= WXK_F1 && wxKey <= WXK_F24) return 0x70 + (wxKey - WXK_F1);
    // Letters have the code of their capital: 'c' becomes 'C'.
    if (wxKey >= 'a' && wxKey <= 'z') return wxKey - 'a' + 'A';
    if ((wxKey >= 'A' && wxKey <= 'Z') || (wxKey >= '0' && wxKey <= '9')) return wxKey;
    // 0 tells ForwardKey to drop the key.
    return 0;
}

// ---- the band and its icons

WxItemPaneBase::WxItemPaneBase(wxWindow* parent, wxWindowID id, const std::string& programFolder,
                               const wxColour& background, int bandHeight)
    : WxWindow(new wxPanel(parent, id, wxDefaultPosition, wxSize(260, 330), wxTAB_TRAVERSAL | wxBORDER_NONE)),
      m_bandHeight(bandHeight) {
    wxPanel* pane = Widget();
    pane->SetBackgroundColour(background);
    m_create = new wxGenericStaticBitmap(pane, wxID_ANY, LoadIcon(programFolder, kIconCreate), wxDefaultPosition,
                                         wxSize(16, 16));
    m_delete = new wxGenericStaticBitmap(pane, wxID_ANY, LoadIcon(programFolder, kIconDelete), wxDefaultPosition,
                                         wxSize(16, 16));
    for (wxGenericStaticBitmap* icon : {m_create.get(), m_delete.get()}) {
        // The icons are windows of their own and cover the band, so they need its colour behind
        // their pictures.
        icon->SetBackgroundColour(kBand);
        BindIcon(icon, icon == m_create.get());
    }
    // A pane whose background already is the band's colour, like the list pane, needs no painting.
    // The white tree pane paints a strip as high as m_bandHeight.
    if (background != kBand) {
        // The band behind the icons.
        Listen(pane, wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(Widget());
            // Without this the rectangle would get an outline in the current pen.
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(kBand));
            dc.DrawRectangle(0, 0, Widget()->GetClientSize().x, m_bandHeight);
        });
    }
    Listen(pane, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Layout();
    });
}

wxWindow* WxItemPaneBase::CreateIcon() const { return m_create.get(); }
wxWindow* WxItemPaneBase::DeleteIcon() const { return m_delete.get(); }

// Both icons share m_pressed, so a click counts only if press and release hit the same icon. A
// press on create stores 1; a release on delete compares it with 2, reports nothing and resets it
// to 0.
void WxItemPaneBase::BindIcon(wxGenericStaticBitmap* icon, bool create) {
    const int which = create ? 1 : 2;
    Listen(icon, wxEVT_LEFT_DOWN, [this, which](wxMouseEvent& event) {
        event.Skip();
        m_pressed = which;
    });
    Listen(icon, wxEVT_LEFT_UP, [this, which, icon](wxMouseEvent& event) {
        event.Skip();
        const bool inside = wxRect(icon->GetClientSize()).Contains(event.GetPosition());
        const bool clicked = m_pressed == which && inside;
        // Cleared before the callbacks, so whatever they start finds no press pending.
        m_pressed = 0;
        if (!clicked || m_paneEvents == nullptr) return;
        if (which == 1) m_paneEvents->OnCreateClicked();
        else m_paneEvents->OnDeleteClicked();
    });
}

void WxItemPaneBase::Layout() {
    wxPanel* pane = Widget();
    if (pane == nullptr) return;
    const wxSize size = pane->GetClientSize();
    // In a pane 260 wide the create icon starts at 227 and ends before 243, and the delete icon
    // runs from 244 to the right edge, which leaves one pixel between them.
    if (m_create) m_create->SetSize(size.x - 33, 1, 16, 16);
    if (m_delete) m_delete->SetSize(size.x - 16, 1, 16, 16);
    // The height is held at 0 when the pane is lower than 18 pixels, since it would otherwise be
    // negative.
    if (m_body != nullptr) m_body->SetSize(0, 18, size.x, std::max(size.y - 18, 0));
    pane->Refresh();
}

void WxItemPaneBase::ForwardKey(int wxKey) {
    const int key = ToVirtualKey(wxKey);
    if (key != 0 && m_paneEvents != nullptr) m_paneEvents->OnKeyDown(key);
}

void WxItemPaneBase::ForwardRightClick() {
    // These are screen coordinates, so the result does not depend on which child window got the
    // click.
    const wxPoint at = wxGetMousePosition();
    if (m_paneEvents != nullptr) m_paneEvents->OnRightClick(gui::Point{at.x, at.y});
}

// ---- the list pane

WxListPane::WxListPane(wxWindow* parent, wxWindowID id, const std::string& programFolder)
    : WxItemPaneBase(parent, id, programFolder, kBand, 18),
      m_list(std::make_unique<WxListView>(Widget(), wxID_ANY)) {
    wxListCtrl* list = m_list->Widget();
    // The width of 100 is provisional; SizeColumns replaces it.
    list->InsertColumn(0, "Description", wxLIST_FORMAT_LEFT, 100);
    list->InsertColumn(1, "Refs", wxLIST_FORMAT_RIGHT, kRefsWidth);
    // Must come before Layout, which places the body only once it is set.
    SetBody(list);
    Listen(list, wxEVT_LIST_KEY_DOWN, [this](wxListEvent& event) {
        // F2 starts no edit of its own, as in Win32: the handler decides.
        if (event.GetKeyCode() != WXK_F2) event.Skip();
        ForwardKey(event.GetKeyCode());
    });
    // NM_RCLICK comes on a row or not; the list's own right click only on rows.
    Listen(RowsWindow(list), wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        ForwardRightClick();
    });
    // The rows' window may take its size after the pane's.
    Listen(RowsWindow(list), wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        SizeColumns();
    });
    Layout();
}

// The base goes first: it resizes the list, and SizeColumns then reads the width of the rows that
// results.
void WxListPane::Layout() {
    WxItemPaneBase::Layout();
    SizeColumns();
}

void WxListPane::SizeColumns() {
    if (wxListCtrl* list = m_list ? m_list->Widget() : nullptr) {
        // Rows 260 wide give 205 to "Description" and 55 to "Refs". Below 55 the first column
        // shrinks to 0 and does not go negative.
        list->SetColumnWidth(0, std::max(RowsWindow(list)->GetClientSize().x - kRefsWidth, 0));
        list->SetColumnWidth(1, kRefsWidth);
    }
}

void WxListPane::SetImageList(wxImageList* images) {
    if (wxListCtrl* list = m_list->Widget()) list->SetImageList(images, wxIMAGE_LIST_SMALL);
}

// A row out of range or a list that is gone is ignored.
void WxListPane::SetItemImage(int row, int image) {
    wxListCtrl* list = m_list->Widget();
    if (list != nullptr && row >= 0 && row < m_list->GetItemCount()) list->SetItemImage(row, image);
}

// Returns -1 for a missing list, a row out of range or a failed lookup.
int WxListPane::GetItemImage(int row) const {
    const wxListCtrl* list = m_list->Widget();
    if (list == nullptr || row < 0 || row >= m_list->GetItemCount()) return -1;
    wxListItem item;
    item.SetId(row);
    // The mask tells GetItem which fields to fetch; without it the image would not be filled in.
    item.SetMask(wxLIST_MASK_IMAGE);
    return list->GetItem(item) ? item.GetImage() : -1;
}

// ---- the tree pane

WxTreePane::WxTreePane(wxWindow* parent, wxWindowID id, const std::string& programFolder)
    : WxItemPaneBase(parent, id, programFolder, *wxWHITE, 20),
      m_tree(std::make_unique<WxTreeView>(Widget(), wxID_ANY)) {
    wxTreeCtrl* tree = m_tree->Widget();
    // Without lines and buttons the category nodes start at the left edge.
    tree->SetSpacing(2);
    SetBody(tree);
    Listen(tree, wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& event) {
        // F2 is not skipped, so the tree starts no label edit, but it is still forwarded to the
        // handler below.
        if (event.GetKeyCode() != WXK_F2) event.Skip();
        ForwardKey(event.GetKeyCode());
    });
    // The plain mouse event is used and not the tree's item event, so a right click beside the
    // items is reported too.
    Listen(tree, wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        ForwardRightClick();
    });
    Layout();
}

// ---- the list that keeps its selection

void SwallowEmptyAreaClicks(wxListCtrl* list) {
    if (wxWindow* rows = RowsWindow(list)) {
        rows->Bind(wxEVT_LEFT_DOWN, [list](wxMouseEvent& event) {
            int flags = 0;
            const long row = list->HitTest(event.GetPosition(), flags);
            // Returning without Skip ends the event here, so the list does not get to clear its
            // selection. Clicks on a row are skipped and select as usual.
            if (row == wxNOT_FOUND || (flags & wxLIST_HITTEST_NOWHERE) != 0) return;
            event.Skip();
        });
    }
}

}  // namespace guiwx
