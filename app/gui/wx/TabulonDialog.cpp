/*
 * Builds the main window and its About box and passes their events to CMainDialogLogic. The
 * constructor makes the tabs and buttons first, then the logic that works on them, then the event
 * bindings. OpenConfiguration has to follow: it creates the two tab pages, lets the logic read the
 * store and hands the resulting configuration to both pages. Exit and the close box both ask the
 * logic's OnCancel before EndWindow runs, and a resize goes through PlaceControls, which takes its
 * rectangles from PlaceMainDialog.
 */
#include "gui/wx/TabulonDialog.h"

#include "gui/wx/WxTexts.h"

#include "gui/wx/WxPaneImages.h"

#include "core/ProgramFolders.h"
#include "gui/logic/MainDialogLayout.h"
#include "gui/logic/Texts.h"

#include <wx/iconbndl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

#include <algorithm>
#include <string>

namespace gui {

namespace {

using guiwx::Label;

Size SizeOf(const wxWindow* window) {
    const wxSize size = window->GetSize();
    return {size.x, size.y};
}

void MoveTo(wxWindow* window, const Rect& rect) { window->SetSize(rect.left, rect.top, rect.Width(), rect.Height()); }

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Label(ETextId::AboutCaption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundColour(*wxWHITE);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    m_title = new wxStaticText(this, 1115, Label(ETextId::AboutTitle));
    // Bold() returns a changed copy of the font, so face and size stay those of the dialog.
    m_title->SetFont(m_title->GetFont().Bold());
    texts->Add(m_title, 0, wxBOTTOM, 6);
    auto* version = new wxBoxSizer(wxHORIZONTAL);
    version->Add(new wxStaticText(this, wxID_ANY, Label(ETextId::AboutVersionLabel)), 0, wxRIGHT, 4);
    m_version = new wxStaticText(this, 1187, wxString::FromUTF8(GetProgramVersion().CStr()));
    version->Add(m_version);
    texts->Add(version, 0, wxBOTTOM, 6);
    texts->Add(new wxStaticText(this, wxID_ANY, Label(ETextId::AboutNotice)));

    auto* ok = new wxButton(this, wxID_OK, Label(ETextId::AboutOk));
    ok->SetDefault();
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    const wxBitmap icon = guiwx::LoadIcon(GetProgramFolder().CStr(), guiwx::kIconProgram);
    // Without a readable picture m_icon stays null and the texts take the left edge.
    if (icon.IsOk()) {
        m_icon = new wxStaticBitmap(this, wxID_ANY, icon);
        top->Add(m_icon, 0, wxLEFT | wxTOP, 16);
    }
    top->Add(texts, 0, wxALL, 16);
    auto* all = new wxBoxSizer(wxVERTICAL);
    all->Add(top);
    all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, 16);
    all->Add(ok, 0, wxALIGN_RIGHT | wxALL, 12);
    // Fitting measures what the sizers hold, so it comes after the last Add and before the
    // centring, which needs the final size.
    SetSizerAndFit(all);
    CentreOnParent();
}

CTabulonDialog::CTabulonDialog(IConfigStore& store)
    : wxDialog(nullptr, wxID_ANY, Label(ETextId::Caption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_store(store) {
    SetBackgroundColour(*wxWHITE);
    const wxBitmap icon = guiwx::LoadIcon(GetProgramFolder().CStr(), guiwx::kIconProgram);
    if (icon.IsOk()) {
        wxIcon program;
        program.CopyFromBitmap(icon);
        SetIcon(program);
    }
    m_tabs = std::make_unique<guiwx::WxTabControl>(this, kTabCtrlId);
    m_tabCtrl = m_tabs->Widget();
    m_saveButton = std::make_unique<guiwx::WxButton>(this, kSaveId, std::string(Text(ETextId::ButtonSave)));
    m_save = m_saveButton->Widget();
    m_exit = new wxButton(this, wxID_CANCEL, Label(ETextId::ButtonExit));
    m_about = new wxButton(this, kAboutId, Label(ETextId::AboutEntry));
    // Tab reads the bottom row from the left: About, Save, Exit.
    m_about->MoveBeforeInTabOrder(m_save);
    m_save->SetToolTip(Label(ETextId::TipSave));
    m_exit->SetToolTip(Label(ETextId::TipExit));
    // Save and Exit share one size, as in the dialog template.
    const wxSize templateButton = ConvertDialogToPixels(wxSize(50, 14));
    // IncTo grows width and height separately: best sizes of 80x30 and 70x34 with a template of
    // 75x28 give both buttons 80x34.
    wxSize button = m_save->GetBestSize();
    button.IncTo(m_exit->GetBestSize());
    button.IncTo(templateButton);
    m_save->SetSize(button);
    m_exit->SetSize(button);
    wxSize about = m_about->GetBestSize();
    // The zero leaves the width to the caption; only the height is raised to that of Save and
    // Exit.
    about.IncTo(wxSize(0, button.y));
    m_about->SetSize(about);

    m_boxes = std::make_unique<guiwx::WxMessageBoxes>(this);
    // The logic receives the message boxes, tabs and Save button by reference, so all three must
    // exist by now. They are declared before m_logic and therefore destroyed after it.
    m_logic = std::make_unique<CMainDialogLogic>(m_store, *m_boxes, *m_tabs, *m_saveButton);
    m_tabs->BindTabEvents([this] { m_logic->OnTabSelChanging(); }, [this] { m_logic->OnTabSelChange(); });

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_logic->OnSave(); }, kSaveId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExit(); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowAbout(); }, kAboutId);
    // The event is not skipped on either path: wxDialog's own close handler would press the Cancel
    // button and so ask OnCancel a second time.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (!m_logic->OnCancel()) {
            if (event.CanVeto()) event.Veto();
            return;
        }
        EndWindow();
    });
    Bind(wxEVT_CHAR_HOOK, &CTabulonDialog::OnCharHook, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceControls(); });

    SetMinSize(wxSize(kMainDialogMinSize.width, kMainDialogMinSize.height));
    // Dialog units follow the font, so the result in pixels can fall below the minimum and is
    // raised to it.
    wxSize initial = ConvertDialogToPixels(wxSize(507, 322));
    initial.IncTo(GetMinSize());
    SetSize(initial);
    // Placed directly, so the first layout does not depend on when the size event of SetSize
    // arrives.
    PlaceControls();
}

CTabulonDialog::~CTabulonDialog() {
    // The report editor's copied entry gives its counts back while the
    // configuration's items still live.
    if (m_reportsPage != nullptr) m_reportsPage->SetConfiguration(nullptr);
    // The controls go first, while the logic that their events reach still lives.
    m_tabs->BindTabEvents({}, {});
    // Left to the wxDialog destructor, the widgets would go only after the members, and their last
    // events would reach a deleted m_logic.
    DestroyChildren();
}

// The null checks let a repeated call reuse the pages instead of adding tabs. The pages come
// before OnInitDialog because it takes both, and GetConfiguration is asked only after it.
void CTabulonDialog::OpenConfiguration() {
    if (m_templatesPage == nullptr) {
        m_templatesPage = std::make_unique<CTemplatesPropertyPage>(
            m_tabs->NewPageHolder(), *m_boxes, [this] { m_logic->SetModified(true); }, GetProgramFolder().CStr());
    }
    if (m_reportsPage == nullptr) {
        m_reportsPage = std::make_unique<CReportsPropertyPage>(
            m_tabs->NewPageHolder(), *m_boxes, [this] { m_logic->SetModified(true); },
            [this](CConfigItem* item) { m_logic->ShowConfigItem(item); }, GetProgramFolder().CStr());
    }
    m_logic->OnInitDialog(m_templatesPage.get(), m_reportsPage.get());
    m_templatesPage->SetConfiguration(m_logic->GetConfiguration());
    m_reportsPage->SetConfiguration(m_logic->GetConfiguration());
    m_logic->SetTemplatesSelection(&m_templatesPage->GetLogic());
    // The second hook saves and reports success by the modified flag: if it is still set after
    // OnSave, the hook returns false.
    m_reportsPage->GetEditorPage().GetLogic().SetSaveHooks([this] { return m_logic->IsModified(); },
                                                           [this] {
                                                               m_logic->OnSave();
                                                               return !m_logic->IsModified();
                                                           });
    // Showing the first item writes its values back; the window opens unmodified.
    m_logic->SetModified(false);
    PlaceControls();
    CentreOnScreen();
}

void CTabulonDialog::ShowAbout() {
    CAboutDlg about(this);
    about.ShowModal();
}

// The button sizes are read back from the widgets, so those set in the constructor feed each new
// layout.
void CTabulonDialog::PlaceControls() {
    const wxSize client = GetClientSize();
    const MainDialogPlacement placed =
        PlaceMainDialog(Rect{0, 0, client.x, client.y}, SizeOf(m_exit), SizeOf(m_save), SizeOf(m_about));
    MoveTo(m_tabCtrl, placed.tab);
    MoveTo(m_exit, placed.exit);
    MoveTo(m_save, placed.save);
    MoveTo(m_about, placed.about);
    m_save->Refresh();
}

// The hook sees a key before the focused control does. Returning without Skip uses the key up.
void CTabulonDialog::OnCharHook(wxKeyEvent& event) {
    // Before GTK moves the focus with Ctrl+Tab; Shift does not matter.
    if (event.GetKeyCode() == WXK_TAB && event.ControlDown()) {
        m_logic->OnCtrlTab();
        return;
    }
    // Shift counts as a modifier here, so Shift+F1 is passed on, unlike Ctrl+Shift+Tab above.
    if (event.GetKeyCode() == WXK_F1 && !event.HasAnyModifiers()) {
        ShowAbout();
        return;
    }
    // Esc goes on to the dialog, which presses Exit.
    event.Skip();
}

// Reached from the Exit button and from Esc, which wxDialog turns into a press of wxID_CANCEL.
// When OnCancel returns false the window stays open.
void CTabulonDialog::OnExit() {
    if (m_logic->OnCancel()) EndWindow();
}

// EndModal is valid only inside ShowModal; a modeless window is just hidden. Neither destroys the
// object, so HasEnded can still be asked afterwards.
void CTabulonDialog::EndWindow() {
    m_ended = true;
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Hide();
    }
}

}  // namespace gui
