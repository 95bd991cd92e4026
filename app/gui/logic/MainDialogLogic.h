#pragma once

// The main dialog's decisions: it owns the configuration while the window is
// open, keeps the one changed flag, saves, asks before closing with unsaved
// changes and switches the two tab pages. The window binds its controls and
// events to it and does nothing else.

#include "core/ConfigItem.h"
#include "core/Configuration.h"
#include "gui/logic/Ports.h"
#include "gui/logic/Services.h"

#include <memory>

namespace gui {

// The Templates page's selection of an item in its pane.
class ITemplatesSelection {
public:
    virtual void SelectConfigItem(CConfigItem& item) = 0;

protected:
    ~ITemplatesSelection() = default;
};

class CMainDialogLogic {
public:
    static constexpr int kTemplatesTab = 0;
    static constexpr int kReportsTab = 1;

    CMainDialogLogic(IConfigStore& store, IMessageBoxes& boxes, ITabControl& tabs, IButton& save);
    CMainDialogLogic(const CMainDialogLogic&) = delete;
    CMainDialogLogic& operator=(const CMainDialogLogic&) = delete;

    // Reads the configuration (a store that cannot be used throws
    // CConfigStoreError and no window opens), adds the two tabs with their
    // pages, shows the first one; not modified, Save disabled.
    void OnInitDialog(ITabPage* templatesPage, ITabPage* reportsPage);

    CConfiguration* GetConfiguration() const { return m_pConfiguration.get(); }
    void SetTemplatesSelection(ITemplatesSelection* selection) { m_pTemplatesSelection = selection; }

    // The changed flag; Save is enabled exactly while it is set.
    void SetModified(bool modified);
    bool IsModified() const { return m_bModified; }

    // Save: writes the configuration. A failed write is reported and keeps
    // the changes marked, so nothing is lost silently.
    void OnSave();

    // Exit, Esc and the close box. True when the dialog is to end.
    bool OnCancel();

    // Ctrl+Tab and Ctrl+Shift+Tab, from whichever control has the focus.
    void OnCtrlTab();

    // A click on a tab: the page left, then the page chosen.
    void OnTabSelChanging();
    void OnTabSelChange();

    // Brings `item` into view: templates on the first tab (selected in its
    // pane), documents on the second. Null does nothing.
    void ShowConfigItem(CConfigItem* item);

private:
    // Shows (data to controls, focus) or hides (controls to data first) the page of `tab`.
    void ShowTabPage(int tab, bool show);
    void SwitchTo(int tab);
    bool WriteConfiguration();

    IConfigStore& m_store;
    IMessageBoxes& m_boxes;
    ITabControl& m_tabs;
    IButton& m_save;
    ITemplatesSelection* m_pTemplatesSelection = nullptr;
    std::unique_ptr<CConfiguration> m_pConfiguration;
    bool m_bModified = false;
};

}  // namespace gui
