#include "gui/wx/WxTabControl.h"

#include <wx/sizer.h>

#include <algorithm>

namespace guiwx {

WxTabPage::WxTabPage(wxWindow* holder) : WxWindow(new wxPanel(holder, wxID_ANY)) {
    wxPanel* panel = GetPanel();
    panel->SetBackgroundColour(*wxWHITE);
    panel->Hide();
    Listen(holder, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Place();
    });
}

void WxTabPage::Place() {
    wxPanel* panel = GetPanel();
    if (panel == nullptr) return;
    // A margin inside the tab's frame at the right, top and bottom: the
    // page's boxes and lists do not run into it (on the left the frame's
    // line and the lists' borders sit side by side already). A holder
    // smaller than the margins leaves the page empty. Width is dear: at the
    // window's least width the busy Run Now text just fits.
    constexpr int kMargin = 4;
    constexpr int kRightMargin = 2;
    const wxSize holder = panel->GetParent()->GetClientSize();
    panel->SetSize(0, kMargin, std::max(holder.x - kRightMargin, 0), std::max(holder.y - 2 * kMargin, 0));
}

void WxTabPage::Show(bool show) {
    WxWindow::Show(show);
    if (show) Place();
}

void WxTabPage::UpdateData(bool saveAndValidate) {
    wxPanel* panel = GetPanel();
    if (panel == nullptr) return;
    if (saveAndValidate) {
        panel->TransferDataFromWindow();
    } else {
        panel->TransferDataToWindow();
    }
}

WxTabControl::WxTabControl(wxWindow* parent, wxWindowID id) : WxWindow(new wxNotebook(parent, id)) {
    wxNotebook* notebook = Widget();
    notebook->SetBackgroundColour(*wxWHITE);
    Listen(notebook, wxEVT_NOTEBOOK_PAGE_CHANGING, [this, notebook](wxBookCtrlEvent& event) {
        event.Skip();
        if (!m_inserting && event.GetEventObject() == notebook && m_selChanging) m_selChanging();
    });
    Listen(notebook, wxEVT_NOTEBOOK_PAGE_CHANGED, [this, notebook](wxBookCtrlEvent& event) {
        event.Skip();
        if (!m_inserting && event.GetEventObject() == notebook && m_selChange) m_selChange();
    });
}

wxWindow* WxTabControl::NewPageHolder() {
    auto* holder = new wxPanel(Widget(), wxID_ANY);
    holder->SetBackgroundColour(*wxWHITE);
    holder->SetSizer(new wxBoxSizer(wxVERTICAL));
    holder->Hide();
    return holder;
}

void WxTabControl::BindTabEvents(std::function<void()> selChanging, std::function<void()> selChange) {
    m_selChanging = std::move(selChanging);
    m_selChange = std::move(selChange);
}

int WxTabControl::InsertItem(int index, const std::string& text, gui::ITabPage* page) {
    wxNotebook* notebook = Widget();
    if (notebook == nullptr) return -1;
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    wxWindow* holder = nullptr;
    if (auto* tabPage = dynamic_cast<WxTabPage*>(page); tabPage != nullptr && tabPage->GetPanel() != nullptr) {
        holder = tabPage->GetPanel()->GetParent();
    }
    if (holder == nullptr || holder->GetParent() != notebook) holder = NewPageHolder();
    holder->Show();
    // The first page becomes current while it is inserted: no click, no notification.
    m_inserting = true;
    const bool inserted = notebook->InsertPage(static_cast<size_t>(index), holder, ToWx(text));
    m_inserting = false;
    if (!inserted) return -1;
    m_pages.insert(m_pages.begin() + index, page);
    return index;
}

gui::ITabPage* WxTabControl::GetItemPage(int index) const {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int WxTabControl::GetCurSel() const {
    const wxNotebook* notebook = Widget();
    return notebook != nullptr ? notebook->GetSelection() : -1;
}

void WxTabControl::SetCurSel(int index) {
    wxNotebook* notebook = Widget();
    if (notebook == nullptr || index < 0 || index >= GetItemCount()) return;
    notebook->ChangeSelection(static_cast<size_t>(index));
}

}  // namespace guiwx
