#pragma once

// The configuration window: a resizable dialog with the tabs "Templates" and
// "Reports", Save and Exit, and the About box (a button and F1: GTK has no
// system menu). It binds its controls to CMainDialogLogic and does nothing
// of its own.

#include "gui/logic/MainDialogLogic.h"
#include "gui/logic/Services.h"
#include "gui/wx/ReportsPropertyPage.h"
#include "gui/wx/TemplatesPropertyPage.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxTabControl.h"
#include "gui/wx/WxWindow.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <memory>

namespace gui {

// The About box: the program icon, the title in bold and the program's version.
class CAboutDlg final : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);

    wxStaticText* GetTitleText() const { return m_title; }
    wxStaticText* GetVersionText() const { return m_version; }
    // Null when the picture cannot be read.
    wxStaticBitmap* GetIcon() const { return m_icon; }

private:
    wxStaticBitmap* m_icon = nullptr;
    wxStaticText* m_title = nullptr;
    wxStaticText* m_version = nullptr;
};

class CTabulonDialog final : public wxDialog {
public:
    static constexpr int kTabCtrlId = 1086;
    static constexpr int kSaveId = 1095;
    static constexpr int kAboutId = 16;

    // The window over `store`; nothing is read before OpenConfiguration.
    explicit CTabulonDialog(IConfigStore& store);
    ~CTabulonDialog() override;

    // Reads the configuration and fills the window, Save disabled. Throws
    // CConfigStoreError for a store that cannot be used: no window opens.
    void OpenConfiguration();

    // Opens the About box modally.
    void ShowAbout();

    CMainDialogLogic& GetLogic() { return *m_logic; }
    wxNotebook* GetTabCtrl() const { return m_tabCtrl; }
    wxButton* GetSaveButton() const { return m_save; }
    wxButton* GetExitButton() const { return m_exit; }
    wxButton* GetAboutButton() const { return m_about; }
    CTemplatesPropertyPage* GetTemplatesPage() const { return m_templatesPage.get(); }
    CReportsPropertyPage* GetReportsPage() const { return m_reportsPage.get(); }
    // True once Exit, Esc or the close box ended the window.
    bool HasEnded() const { return m_ended; }

private:
    void PlaceControls();
    void OnCharHook(wxKeyEvent& event);
    void OnExit();
    void EndWindow();

    IConfigStore& m_store;
    wxNotebook* m_tabCtrl = nullptr;
    wxButton* m_save = nullptr;
    wxButton* m_exit = nullptr;
    wxButton* m_about = nullptr;
    std::unique_ptr<CTemplatesPropertyPage> m_templatesPage;
    std::unique_ptr<CReportsPropertyPage> m_reportsPage;
    std::unique_ptr<guiwx::WxButton> m_saveButton;
    std::unique_ptr<guiwx::WxTabControl> m_tabs;
    std::unique_ptr<guiwx::WxMessageBoxes> m_boxes;
    std::unique_ptr<CMainDialogLogic> m_logic;
    bool m_ended = false;
};

}  // namespace gui
