/*
 * Runs the main dialog between opening and closing: the store's configuration is read into memory,
 * the two pages edit it, and one flag decides both whether Save is enabled and whether closing
 * asks first. Data moves between a page's controls and its data only when the page is shown or
 * hidden, so every switch hides one page and shows another. OnInitDialog has to run first, since
 * it loads the configuration and adds the tabs.
 */
#include "gui/logic/MainDialogLogic.h"

#include "gui/logic/Texts.h"

#include <string>

namespace gui {

CMainDialogLogic::CMainDialogLogic(IConfigStore& store, IMessageBoxes& boxes, ITabControl& tabs, IButton& save)
    : m_store(store), m_boxes(boxes), m_tabs(tabs), m_save(save) {}

void CMainDialogLogic::OnInitDialog(ITabPage* templatesPage, ITabPage* reportsPage) {
    m_pConfiguration = m_store.Read();
    m_tabs.InsertItem(kTemplatesTab, std::string(Text(ETextId::TabTemplates)), templatesPage);
    m_tabs.InsertItem(kReportsTab, std::string(Text(ETextId::TabReports)), reportsPage);
    ShowTabPage(kTemplatesTab, true);
    // Comes after the first page is shown, so a change flagged while that page fills its controls
    // does not leave Save enabled.
    SetModified(false);
}

void CMainDialogLogic::SetModified(bool modified) {
    m_bModified = modified;
    m_save.Enable(modified);
}

bool CMainDialogLogic::WriteConfiguration() {
    // With nothing loaded there is nothing to lose, so this counts as success and lets OnCancel
    // close the dialog.
    if (m_pConfiguration == nullptr) return true;
    if (m_store.Write(*m_pConfiguration)) return true;
    m_boxes.Show({std::string(Text(ETextId::SaveFailed)), std::string(Text(ETextId::Caption)), EMsgButtons::Ok,
                  EMsgIcon::Error});
    return false;
}

void CMainDialogLogic::OnSave() {
    if (m_pConfiguration == nullptr) return;
    if (WriteConfiguration()) SetModified(false);
}

bool CMainDialogLogic::OnCancel() {
    if (!m_bModified) return true;
    const EMsgAnswer answer = m_boxes.Show({std::string(Text(ETextId::QuestionSaveOnExit)),
                                            std::string(Text(ETextId::Caption)), EMsgButtons::YesNoCancel,
                                            EMsgIcon::Question});
    switch (answer) {
    case EMsgAnswer::Yes:
        // A failed write keeps the window open with the changes.
        return WriteConfiguration();
    case EMsgAnswer::No:
        return true;
    // Cancel and any other answer keep the dialog open.
    default:
        return false;
    }
}

void CMainDialogLogic::ShowTabPage(int tab, bool show) {
    ITabPage* page = m_tabs.GetItemPage(tab);
    if (page == nullptr) return;
    if (show) {
        page->UpdateData(false);
        page->Show(true);
        page->SetFocus();
    } else {
        page->UpdateData(true);
        page->Show(false);
    }
}

void CMainDialogLogic::SwitchTo(int tab) {
    // The selection is set from code here; the page left then stores its controls before the page
    // chosen loads its own.
    m_tabs.SetCurSel(tab);
    ShowTabPage(tab == kTemplatesTab ? kReportsTab : kTemplatesTab, false);
    ShowTabPage(tab, true);
}

void CMainDialogLogic::OnCtrlTab() { SwitchTo(m_tabs.GetCurSel() != kTemplatesTab ? kTemplatesTab : kReportsTab); }

void CMainDialogLogic::OnTabSelChanging() {
    // Relies on being called while the tab being left is still the current one; OnTabSelChange
    // runs once the selection has moved.
    if (ITabPage* page = m_tabs.GetItemPage(m_tabs.GetCurSel())) {
        page->UpdateData(true);
        page->Show(false);
    }
}

void CMainDialogLogic::OnTabSelChange() {
    if (ITabPage* page = m_tabs.GetItemPage(m_tabs.GetCurSel())) {
        page->UpdateData(false);
        page->Show(true);
        page->SetFocus();
    }
}

void CMainDialogLogic::ShowConfigItem(CConfigItem* item) {
    if (item == nullptr) return;
    if (item->GetTypeCode() != 0) {
        // Selected before the switch, so the item is already chosen when the page loads its
        // controls.
        if (m_pTemplatesSelection != nullptr) m_pTemplatesSelection->SelectConfigItem(*item);
        SwitchTo(kTemplatesTab);
    } else {
        SwitchTo(kReportsTab);
    }
}

}  // namespace gui
