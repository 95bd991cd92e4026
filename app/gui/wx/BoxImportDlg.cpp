/*
 * Lays out the import dialog and passes its events to the import logic, which works on the wrapped
 * edits and the check tree. The caller sets the target configuration after construction, so
 * ShowModal hands it to the logic before the dialog appears, and OK hands it over again. The
 * logic's answer to OK becomes the modal result, which the runner at the end turns into a bool for
 * the Templates tab.
 */
#include "gui/wx/BoxImportDlg.h"

#include "gui/logic/Texts.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace gui {

namespace {

wxString T(ETextId id) { return guiwx::ToWx(std::string(Text(id))); }

}  // namespace

CBoxImportDlg::CBoxImportDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, T(ETextId::ImportCaption), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_boxes(this) {
    SetBackgroundColour(*wxWHITE);
    m_address = std::make_unique<guiwx::WxTextEdit>(this, kIdAddress, guiwx::EEditKind::SingleLine);
    m_login = std::make_unique<guiwx::WxTextEdit>(this, kIdLogin, guiwx::EEditKind::SingleLine);
    m_password = std::make_unique<guiwx::WxTextEdit>(this, kIdPassword, guiwx::EEditKind::Password);
    m_connect = new wxButton(this, kIdConnect, T(ETextId::ImportConnect));
    m_tree = std::make_unique<guiwx::WxCheckTreeView>(this, kIdTree);
    auto* ok = new wxButton(this, wxID_OK, T(ETextId::ImportOk));
    auto* cancel = new wxButton(this, wxID_CANCEL, T(ETextId::ImportCancel));
    // Enter presses OK by default, not Connect.
    ok->SetDefault();

    // Connect closes the password row; the edits take the button's height so
    // that the button lines up with the edit beside it.
    auto* fields = new wxFlexGridSizer(3, 3, 6, 8);
    fields->AddGrowableCol(1, 1);
    const std::pair<ETextId, wxWindow*> rows[] = {{ETextId::ImportAddressLabel, m_address->Window()},
                                                  {ETextId::ImportLoginLabel, m_login->Window()},
                                                  {ETextId::ImportPasswordLabel, m_password->Window()}};
    // The taller of button and edit sets the height of all three rows, so they stay even.
    const int rowHeight = std::max(m_connect->GetBestSize().y, m_address->Window()->GetBestSize().y);
    for (const auto& [label, field] : rows) {
        fields->Add(new wxStaticText(this, wxID_ANY, T(label)), 0, wxALIGN_CENTER_VERTICAL);
        field->SetMinSize(wxSize(-1, rowHeight));
        fields->Add(field, 1, wxEXPAND);
        if (field == m_password->Window()) {
            fields->Add(m_connect, 0, wxEXPAND | wxLEFT, 2);
        } else {
            // The grid fills cell by cell, so a row without a button still needs a third cell;
            // without it the next label would slip into this row.
            fields->AddSpacer(0);
        }
    }
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(fields, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(cancel);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 0, wxEXPAND | wxALL, 10);
    // The tree alone has a proportion in this column, so it takes all the height the other rows
    // leave.
    column->Add(m_tree->Window(), 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizer(column);
    // The dialog's fixed size: 316 x 297 dialog units.
    SetClientSize(ConvertDialogToPixels(wxSize(316, 297)));
    Layout();

    // The logic gets references to the adapters and the message boxes, so all of them must exist
    // by now.
    m_logic = std::make_unique<CBoxImportLogic>(BoxImportControls{*m_address, *m_login, *m_password, *m_tree}, m_boxes);
    m_logic->OnInitDialog();
    m_connect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnConnect(); });
    // The event is not skipped, so the toolkit's own OK handling does not run and OnOK alone ends
    // the dialog. Cancel has no handler here and ends with wxID_CANCEL by the toolkit's default.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

CBoxImportDlg::~CBoxImportDlg() {
    // The tree's items point into the client's records: they go first.
    m_logic.reset();
}

int CBoxImportDlg::ShowModal() {
    m_logic->SetConfiguration(m_pConfiguration);
    CentreOnParent();
    return wxDialog::ShowModal();
}

void CBoxImportDlg::OnConnect() {
    // The exchange runs on the window thread, bounded by the session's time-outs.
    wxBusyCursor busy;
    m_logic->OnConnect();
}

// The dialog closes whatever the logic answers; a false answer is reported to the caller as a
// cancel.
void CBoxImportDlg::OnOK() {
    m_logic->SetConfiguration(m_pConfiguration);
    EndModal(m_logic->OnOK() ? wxID_OK : wxID_CANCEL);
}

// The runner keeps only the parent pointer, so the parent must outlive it. Each call makes a fresh
// dialog, and nothing typed or ticked carries over to the next.
CTemplatesLogic::ImportRunner BoxImportRunner(wxWindow* parent) {
    return [parent](CConfiguration& configuration) {
        CBoxImportDlg dialog(parent);
        dialog.m_pConfiguration = &configuration;
        return dialog.ShowModal() == wxID_OK;
    };
}

}  // namespace gui
