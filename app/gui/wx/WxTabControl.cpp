#include "gui/wx/WxTabControl.h"

#include <wx/sizer.h>

namespace gui {

WxTabPage::WxTabPage(wxWindow* holder) : m_panel(new wxPanel(holder, wxID_ANY)) {
    m_panel->SetBackgroundColour(*wxWHITE);
    m_panel->Hide();
    holder->GetSizer()->Add(m_panel, 1, wxEXPAND);
}

void WxTabPage::Show(bool show) {
    m_panel->Show(show);
    if (show) m_panel->GetParent()->Layout();
    if (m_windowEvents != nullptr) m_windowEvents->OnShown(show);
}

void WxTabPage::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        m_panel->TransferDataFromWindow();
    } else {
        m_panel->TransferDataToWindow();
    }
}

WxTabControl::WxTabControl(wxNotebook& notebook) : m_notebook(notebook) {
    m_notebook.SetBackgroundColour(*wxWHITE);
    m_notebook.Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (!m_inserting && event.GetEventObject() == &m_notebook && m_selChanging) m_selChanging();
    });
    m_notebook.Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (!m_inserting && event.GetEventObject() == &m_notebook && m_selChange) m_selChange();
    });
}

wxWindow* WxTabControl::NewPageHolder() {
    auto* holder = new wxPanel(&m_notebook, wxID_ANY);
    holder->SetBackgroundColour(*wxWHITE);
    holder->SetSizer(new wxBoxSizer(wxVERTICAL));
    holder->Hide();
    return holder;
}

void WxTabControl::BindTabEvents(std::function<void()> selChanging, std::function<void()> selChange) {
    m_selChanging = std::move(selChanging);
    m_selChange = std::move(selChange);
}

int WxTabControl::InsertItem(int index, const std::string& text, ITabPage* page) {
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    wxWindow* holder = nullptr;
    if (auto* tabPage = dynamic_cast<WxTabPage*>(page)) holder = tabPage->GetPanel().GetParent();
    if (holder == nullptr || holder->GetParent() != &m_notebook) holder = NewPageHolder();
    holder->Show();
    m_inserting = true;
    const bool inserted = m_notebook.InsertPage(static_cast<size_t>(index), holder, wxString::FromUTF8(text));
    m_inserting = false;
    if (!inserted) return -1;
    m_pages.insert(m_pages.begin() + index, page);
    return index;
}

ITabPage* WxTabControl::GetItemPage(int index) const {
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

void WxTabControl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) return;
    m_notebook.ChangeSelection(static_cast<size_t>(index));
}

void WxTabControl::Show(bool show) {
    m_notebook.Show(show);
    if (m_windowEvents != nullptr) m_windowEvents->OnShown(show);
}

}  // namespace gui
