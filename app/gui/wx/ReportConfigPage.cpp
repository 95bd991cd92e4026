#include "gui/wx/ReportConfigPage.h"

#include "gui/wx/WxTextEdit.h"

#include <wx/combo.h>
#include <wx/fs_mem.h>
#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/props.h>

#include <algorithm>

namespace gui {

namespace {

using guiwx::FromWx;
using guiwx::ToWx;

constexpr const char* kHelpFile = "reportdata_help.html";

// The grid with its description box below the rows. The toolkit's grid makes
// that box on its first size event and lays it out from the width it has
// recorded, which is then still its "never sized" mark, a large negative
// number: GTK refuses the size (a CRITICAL at every window open). The width
// is recorded first here, so the box is laid out at the real size.
class CDescribedGrid final : public wxPropertyGridManager {
public:
    CDescribedGrid(wxWindow* parent, const wxSize& size, long style)
        : wxPropertyGridManager(parent, wxID_ANY, wxDefaultPosition, size, style) {
        Bind(wxEVT_SIZE, &CDescribedGrid::OnFirstSize, this);
    }

private:
    void OnFirstSize(wxSizeEvent& event) {
        event.Skip();
        Unbind(wxEVT_SIZE, &CDescribedGrid::OnFirstSize, this);
        if (m_width >= 0) return;
        m_width = std::max(GetClientSize().x, 0);
        RecreateControls();
    }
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
    m_dialogs = std::make_unique<guiwx::WxReportRowDialogs>(m_panel);
    m_adUsersDialogs = std::make_unique<guiwx::WxADUsersDialogs>(m_panel);
    m_adQueryOpener = std::make_unique<CADQueryDialogOpener>(*m_adUsersDialogs);
    m_logic = std::make_unique<CReportConfigPageLogic>(view, std::move(setModified));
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
    // Made at a size of its own: laid out smaller, its header and description box come out negative.
    m_grid = new CDescribedGrid(m_panel, wxSize(400, 300),
                                wxPG_DESCRIPTION | wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER | wxTAB_TRAVERSAL);
    m_grid->AddPage();
    m_rows.clear();
    m_groups.assign(kGridGroupCount, nullptr);
    for (const GridGroupDef& group : GridGroups()) {
        auto* category = new wxPropertyCategory(ToWx(group.label), wxString::Format("group%d", static_cast<int>(group.group)));
        m_groups[static_cast<std::size_t>(group.group)] = m_grid->Append(category);
    }
    IReportRowFactory& factory = *this;
    m_logic->BuildRows(factory);
    guiwx::AttachRowEvents(m_grid->GetGrid());
    m_grid->Bind(wxEVT_PG_SELECTED, &CReportConfigPage::OnSelected, this);

    AddHelpPage();
    m_help = new wxHtmlWindow(m_panel, wxID_ANY, wxDefaultPosition, wxSize(400, 300), wxHW_SCROLLBAR_AUTO);
    m_help->SetStandardFonts(10);
    m_help->LoadPage(HelpAddress());
    Place();
}

void CReportConfigPage::Place() {
    const wxSize size = m_panel->GetClientSize();
    // Before the tab's first layout the page has no real size yet.
    if (size.x < 100 || size.y < 100) return;
    if (m_grid != nullptr) {
        m_grid->SetSize(0, 0, size.x, size.y);
        // The header is laid out from the grid's width: only once it has one.
        if (!m_headerShown) {
            m_headerShown = true;
            m_grid->ShowHeader(true);
            m_grid->SetColumnTitle(0, "Property");
            m_grid->SetColumnTitle(1, "Value");
        }
    }
    if (m_help != nullptr) m_help->SetSize(0, 0, size.x, size.y);
}

CPropertyRow* CReportConfigPage::MakeRow(const GridRowDef& def, const std::vector<std::string>& options,
                                        SetModifiedFn setModified) {
    guiwx::WxRowProperty* property = nullptr;
    CPropertyRow* row = nullptr;
    auto take = [&](auto made) {
        property = made.property;
        row = made.row;
    };
    switch (def.cls) {
    case ERowClass::Custom:
        take(guiwx::MakeOptionRow(def.label, def.rowId, def.typed, options, def.initial, def.description,
                                  std::move(setModified), m_dialogs.get()));
        break;
    case ERowClass::TopDataFilter: take(guiwx::MakeTopDataFilterRow(def.label, std::move(setModified))); break;
    case ERowClass::BoolFunctor:
        take(guiwx::MakeBoolFunctorRow(def.label, def.description, std::move(setModified), def.getBool, def.setBool,
                                       def.typed));
        break;
    case ERowClass::UintFunctor:
        take(guiwx::MakeUintFunctorRow(def.label, def.description, std::move(setModified), def.getUint, def.setUint,
                                       def.typed));
        break;
    case ERowClass::ADQuery:
        take(guiwx::MakeADQueryRow(def.label, std::move(setModified), m_adQueryOpener.get()));
        break;
    case ERowClass::TrafficType:
        take(guiwx::MakeTrafficTypeRow(def.label, def.initial, def.description, std::move(setModified),
                                       m_dialogs.get()));
        break;
    case ERowClass::NamePick:
        take(guiwx::MakeUrlCatFilterRow(def.label, def.description, std::move(setModified), m_dialogs.get(), options));
        break;
    }
    property->SetName(wxString::Format("row%d", static_cast<int>(m_rows.size())));
    m_rows.push_back(m_grid->AppendIn(m_groups[static_cast<std::size_t>(def.group)], property));
    return row;
}

void CReportConfigPage::SelectRow(wxPGProperty* property) {
    m_grid->GetGrid()->SelectProperty(property, false);
    DescribeSelection();
}

void CReportConfigPage::DescribeSelection() {
    // The grid describes a row only when the user selects it; a selection made
    // by the program, or kept from the item shown before, is described here.
    const wxPGProperty* selected = m_grid->GetGrid()->GetSelection();
    if (selected != nullptr && !selected->IsVisible()) selected = nullptr;
    if (selected != nullptr) {
        m_grid->SetDescription(selected->GetLabel(), selected->GetHelpString());
    } else {
        m_grid->SetDescription(wxEmptyString, wxEmptyString);
    }
}

void CReportConfigPage::OnSelected(wxPropertyGridEvent& event) {
    event.Skip();
    const auto found = std::find(m_rows.begin(), m_rows.end(), event.GetProperty());
    if (found == m_rows.end()) return;
    const auto row = static_cast<std::size_t>(found - m_rows.begin());
    const GridRowDef& def = GridRows()[row];
    if (const auto field = RowTextField(def)) {
        // Typed texts keep to what the store reads back.
        m_grid->CallAfter([this, field] {
            auto* edit = dynamic_cast<wxTextCtrl*>(m_grid->GetGrid()->GetEditorControl());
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
}

void CReportConfigPage::LoadConfigItem(CConfigItem* item) {
    CReportConfigItem* report =
        item != nullptr && item->GetTypeCode() == kConfigTypeReport ? static_cast<CReportConfigItem*>(item) : nullptr;
    m_grid->Freeze();
    m_grid->GetGrid()->ClearSelection(false);
    m_logic->LoadConfigItem(report);
    m_grid->Thaw();
    m_grid->GetGrid()->RefreshGrid();
    DescribeSelection();
}

void CReportConfigPage::ShowGrid(bool grid) {
    m_grid->Show(grid);
    m_help->Show(!grid);
}

void CReportConfigPage::ShowGroup(EGridGroup group, bool show) {
    m_grid->GetGrid()->HideProperty(Group(group), !show, wxPG_DONT_RECURSE);
}

}  // namespace gui
