#include "gui/wx/ReportConfigPage.h"

#include "gui/wx/WxTextEdit.h"

#include <wx/combo.h>
#include <wx/fs_mem.h>
#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

namespace gui {

namespace {

using guiwx::FromWx;
using guiwx::ToWx;

constexpr const char* kHelpFile = "reportdata_help.html";

// A row edited only through its button: the text cannot be typed into.
class ButtonRow final : public wxStringProperty {
public:
    ButtonRow(const wxString& label, const wxString& value, std::function<void()> onClick)
        : wxStringProperty(label, wxPG_LABEL, value), m_onClick(std::move(onClick)) {
        ChangeFlag(wxPG_PROP_NOEDITOR, true);
    }
    const wxPGEditor* DoGetEditorClass() const override { return wxPGEditor_TextCtrlAndButton; }
    bool OnEvent(wxPropertyGrid* /*grid*/, wxWindow* /*primary*/, wxEvent& event) override {
        if (event.GetEventType() == wxEVT_BUTTON && m_onClick) {
            // The dialog runs after the click has left the editor.
            if (auto* grid = GetGrid()) grid->CallAfter(m_onClick);
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
};

// The help page lives in memory for the rest of the process: once added it
// is never removed (removing a missing file is an error of the toolkit's).
void AddHelpPage() {
    static bool added = false;
    if (added) return;
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxMemoryFSHandler::AddFile(kHelpFile, wxString::FromUTF8(kReportDataHelpHtml));
    added = true;
}

}  // namespace

const char* CReportConfigPage::HelpAddress() { return "memory:reportdata_help.html"; }

CReportConfigPage::CReportConfigPage(wxWindow* parent, const std::string& currentDirectory, bool customTimespans,
                                     std::function<void()> setModified)
    : WxWindow(new wxPanel(parent, wxID_ANY)), m_panel(static_cast<wxPanel*>(Window())) {
    m_panel->SetBackgroundColour(*wxWHITE);
    m_panel->Hide();
    IReportGridView& view = *this;
    IReportRowDialogs* dialogs = this;
    m_logic = std::make_unique<CReportConfigPageLogic>(view, dialogs, std::move(setModified));
    m_logic->Init(currentDirectory, customTimespans);
    Build();
    Listen(m_panel, wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        Place();
    });
    ShowGrid(false);
}

CReportConfigPage::~CReportConfigPage() = default;

void CReportConfigPage::Build() {
    m_grid = new wxPropertyGridManager(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxPG_DESCRIPTION | wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER |
                                           wxTAB_TRAVERSAL);
    m_grid->AddPage();
    m_grid->ShowHeader(true);
    m_grid->SetColumnTitle(0, "Property");
    m_grid->SetColumnTitle(1, "Value");
    const auto& rows = GridRows();
    m_rows.assign(rows.size(), nullptr);
    m_groups.assign(kGridGroupCount, nullptr);
    for (const GridGroupDef& group : GridGroups()) {
        auto* category = new wxPropertyCategory(ToWx(group.label), wxString::Format("group%d", static_cast<int>(group.group)));
        m_groups[static_cast<std::size_t>(group.group)] = m_grid->Append(category);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRowDef& def = rows[i];
        const int row = static_cast<int>(i);
        const wxString name = wxString::Format("row%d", row);
        wxPGProperty* property = nullptr;
        switch (def.cls) {
        case ERowClass::ADQuery:
        case ERowClass::TrafficType:
        case ERowClass::NamePick:
            property = new ButtonRow(ToWx(def.label), ToWx(def.initial), [this, row] { m_logic->OnRowButton(row); });
            break;
        default:
            if (def.options == EOptions::None) {
                property = new wxStringProperty(ToWx(def.label), name, ToWx(def.initial));
            } else {
                wxPGChoices choices;
                for (const std::string& option : m_logic->Options(def.options)) {
                    if (choices.Index(ToWx(option)) == wxNOT_FOUND) choices.Add(ToWx(option));
                }
                property = new wxEditEnumProperty(ToWx(def.label), name, choices, ToWx(def.initial));
            }
            break;
        }
        property->SetName(name);
        property->SetHelpString(ToWx(def.description));
        property->SetClientData(reinterpret_cast<void*>(static_cast<std::intptr_t>(row + 1)));
        m_rows[i] = m_grid->AppendIn(m_groups[static_cast<std::size_t>(def.group)], property);
    }
    m_grid->Bind(wxEVT_PG_CHANGED, &CReportConfigPage::OnChanged, this);
    m_grid->Bind(wxEVT_PG_SELECTED, &CReportConfigPage::OnSelected, this);

    AddHelpPage();
    m_help = new wxHtmlWindow(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO);
    m_help->SetStandardFonts(10);
    m_help->LoadPage(HelpAddress());
    Place();
}

void CReportConfigPage::Place() {
    const wxSize size = m_panel->GetClientSize();
    if (m_grid != nullptr) m_grid->SetSize(0, 0, size.x, size.y);
    if (m_help != nullptr) m_help->SetSize(0, 0, size.x, size.y);
}

int CReportConfigPage::RowOf(const wxPGProperty* property) const {
    if (property == nullptr) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(property->GetClientData())) - 1;
}

void CReportConfigPage::OnChanged(wxPropertyGridEvent& event) {
    const int row = RowOf(event.GetProperty());
    if (row < 0 || m_loading) return;
    const std::string text = FromWx(event.GetProperty()->GetValueAsString());
    m_logic->OnRowChanged(row, text);
    // A pick of the time-span row closes its list: a custom span opens its dialog then.
    if (row == RowIndexById(2)) {
        m_grid->CallAfter([this, row] { m_logic->OnRowCloseUp(row); });
    }
}

void CReportConfigPage::OnSelected(wxPropertyGridEvent& event) {
    event.Skip();
    const int row = RowOf(event.GetProperty());
    if (row < 0) return;
    const GridRowDef& def = GridRows()[static_cast<std::size_t>(row)];
    if (const auto field = RowTextField(def)) {
        // Typed texts keep to what the store reads back.
        m_grid->CallAfter([this, field] {
            auto* edit = wxDynamicCast(m_grid->GetGrid()->GetEditorControl(), wxTextCtrl);
            if (edit == nullptr || edit->GetClientData() == this) return;
            edit->SetClientData(this);
            auto limit = std::make_shared<guiwx::TextLimit>();
            limit->field = field;
            limit->accepted = edit->GetValue();
            edit->Bind(wxEVT_TEXT, [edit, limit](wxCommandEvent& text) {
                text.Skip();
                guiwx::ApplyTextLimit(*edit, *limit);
            });
        });
        return;
    }
    if (def.typed || def.options == EOptions::None) return;
    // Rows without typed entry offer only their list.
    m_grid->CallAfter([this] {
        if (auto* combo = wxDynamicCast(m_grid->GetGrid()->GetEditorControl(), wxComboCtrl)) combo->SetEditable(false);
    });
}

void CReportConfigPage::LoadConfigItem(CConfigItem* item) {
    CReportConfigItem* report =
        item != nullptr && item->GetTypeCode() == kConfigTypeReport ? static_cast<CReportConfigItem*>(item) : nullptr;
    m_loading = true;
    m_grid->Freeze();
    m_grid->GetGrid()->ClearSelection(false);
    m_logic->LoadConfigItem(report);
    m_grid->Thaw();
    m_grid->GetGrid()->RefreshGrid();
    m_loading = false;
}

void CReportConfigPage::ShowGrid(bool grid) {
    m_grid->Show(grid);
    m_help->Show(!grid);
}

void CReportConfigPage::SetRowValue(int row, const std::string& text) {
    if (row < 0) return;
    wxPGProperty* property = Row(row);
    property->SetValueFromString(ToWx(text));
    if (FromWx(property->GetValueAsString()) != text) property->SetValue(wxVariant(ToWx(text)));
    if (!m_loading) m_grid->GetGrid()->RefreshProperty(property);
}

std::string CReportConfigPage::GetRowValue(int row) const {
    return row < 0 ? std::string() : FromWx(Row(row)->GetValueAsString());
}

void CReportConfigPage::SetRowLabel(int row, const std::string& label) {
    if (row >= 0) Row(row)->SetLabel(ToWx(label));
}

void CReportConfigPage::ShowRow(int row, bool show) {
    if (row >= 0) m_grid->GetGrid()->HideProperty(Row(row), !show, wxPG_DONT_RECURSE);
}

void CReportConfigPage::ShowGroup(EGridGroup group, bool show) {
    m_grid->GetGrid()->HideProperty(Group(group), !show, wxPG_DONT_RECURSE);
}

bool CReportConfigPage::EditTimeSpan(CReportConfigItem& /*item*/) { return false; }
bool CReportConfigPage::EditTrafficType(CReportConfigItem& /*item*/) { return false; }
bool CReportConfigPage::PickNames(CReportConfigItem& /*item*/, const std::vector<std::string>& /*names*/) {
    return false;
}
bool CReportConfigPage::EditADQuery(CReportConfigItem& /*item*/) { return false; }

}  // namespace gui
