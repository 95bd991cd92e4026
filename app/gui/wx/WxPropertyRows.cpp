/*
 * Joins the rows of the report logic to a wxPropertyGrid. Make pairs a WxRowProperty, the part the
 * grid shows, with a gui row object that it owns and that works through it. Events go the other
 * way: the two editors here and AttachRowEvents turn grid events into OnUpdateValue, OnCloseCombo,
 * OnClickButton and OnDblClk on that row. AttachRowEvents must have been called for a grid, or
 * committed values never reach the rows. Calls that could disturb an event still being handled are
 * put off with CallAfter. The dialogs that rows open are run at the end.
 */
#include "gui/wx/WxPropertyRows.h"

#include "gui/wx/WxReportRowDialogs.h"
#include "gui/wx/WxWindow.h"

#include <wx/odcombo.h>
#include <wx/propgrid/editors.h>

namespace guiwx {

namespace {

// Compares addresses only and never looks into `property`, so it may be asked about a row that has
// been deleted since. Hidden rows count as well.
bool InGrid(wxPropertyGrid& grid, wxPGProperty* property) {
    for (wxPropertyGridIterator it = grid.GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        if (*it == property) return true;
    }
    return false;
}

// The drop-down of the option rows: the grid's own combo editor, read-only
// unless typed entry is allowed, showing a text that is no option as well,
// and telling the row when its list closed.
class WxRowComboEditor final : public wxPGComboBoxEditor {
public:
    wxString GetName() const override { return "TabulonRowCombo"; }

    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                  const wxSize& size) const override {
        // The cast holds because only WxRowProperty::DoGetEditorClass hands out this editor.
        auto* row = static_cast<WxRowProperty*>(property);
        wxWindow* control = CreateControlsBase(grid, property, pos, size, row->EditAllowed() ? 0 : wxCB_READONLY);
        auto* combo = static_cast<wxOwnerDrawnComboBox*>(control);
        // The base class selects by option; a value outside the options would not show without
        // this.
        ShowValue(*row, *combo);
        wxWeakRef<wxPropertyGrid> weakGrid(grid);
        combo->Bind(wxEVT_COMBOBOX_CLOSEUP, [weakGrid, row](wxCommandEvent& event) {
            event.Skip();
            // wx closes the list before it commits the pick, and commits it
            // from a later event: the row hears of the close after the commit
            // (AttachRowEvents), or once it is clear that none comes.
            if (!weakGrid) return;
            // The flag marks a close not yet reported. Both AwaitCommit and the change handler
            // clear it before they report, so one close gives one OnCloseCombo, whichever comes
            // first.
            row->SetClosePending(true);
            AwaitCommit(weakGrid, row, 0);
        });
        return control;
    }

    void UpdateControl(wxPGProperty* property, wxWindow* control) const override {
        // The base may reset the selection from the options, so the row's text is put back after
        // it.
        wxPGComboBoxEditor::UpdateControl(property, control);
        ShowValue(*static_cast<WxRowProperty*>(property), *static_cast<wxOwnerDrawnComboBox*>(control));
    }

    // The grid's combo editor selects the text of its text field on focus;
    // a read-only drop-down has none.
    void OnFocus(wxPGProperty* property, wxWindow* control) const override {
        auto* combo = static_cast<wxOwnerDrawnComboBox*>(control);
        if (combo->GetTextCtrl() != nullptr) wxPGComboBoxEditor::OnFocus(property, control);
    }

private:
    // Tells the row that its list closed once the list's pick, if any, was
    // committed: while the drop-down shows another text than the row, a
    // commit is still to come.
    static void AwaitCommit(wxWeakRef<wxPropertyGrid> grid, WxRowProperty* row, int round) {
        grid->CallAfter([grid, row, round] {
            // The order matters: the grid must exist before it is searched, and the row must be
            // found in it before it is used.
            if (!grid || !InGrid(*grid, row) || !row->ClosePending()) return;
            // Only the selected row has an editor. If the selection has moved on, `combo` is null
            // and the close is reported without waiting.
            auto* combo = dynamic_cast<wxOwnerDrawnComboBox*>(grid->GetSelection() == row ? grid->GetEditorControl()
                                                                                           : nullptr);
            // An upper limit, so that a pick that is never committed still ends in a reported
            // close, after 200 sleeps of a millisecond.
            constexpr int kRounds = 200;
            if (combo != nullptr && combo->GetValue() != row->GetValueAsString() && round < kRounds) {
                // Keeps the repeated rounds from spinning at full speed; each round is a new
                // event, so the grid's own events get their turn between them.
                wxMilliSleep(1);
                AwaitCommit(grid, row, round + 1);
                return;
            }
            // Cleared before the call, so a change that OnCloseCombo brings about is not followed
            // by a second report.
            row->SetClosePending(false);
            if (gui::CPropertyRow* target = row->Row()) target->OnCloseCombo();
        });
    }

    // A read-only drop-down shows only its entries; a custom time span
    // summary or an initial text such as "Disabled" is no entry.
    static void ShowValue(WxRowProperty& row, wxOwnerDrawnComboBox& combo) {
        const wxString value = row.GetValueAsString();
        // The search respects case: "on" does not find the entry "On".
        const int index = combo.FindString(value, true);
        // Where typing is allowed a text that is no entry is left to the grid's editor, which has
        // a text field for it.
        if (index != wxNOT_FOUND) combo.SetSelection(index);
        else if (!row.EditAllowed()) combo.SetText(value);
    }
};

// The dialog rows: a button beside a text that is not typed into.
class WxRowButtonEditor final : public wxPGTextCtrlAndButtonEditor {
public:
    wxString GetName() const override { return "TabulonRowButton"; }

    bool OnEvent(wxPropertyGrid* grid, wxPGProperty* property, wxWindow* control, wxEvent& event) const override {
        if (event.GetEventType() == wxEVT_BUTTON) {
            auto* row = static_cast<WxRowProperty*>(property);
            // The dialog runs after the click is handled, so that the grid
            // is not in the middle of its own event when it changes the row.
            wxWeakRef<wxPropertyGrid> weakGrid(grid);
            grid->CallAfter([weakGrid, row] {
                if (!weakGrid) return;
                if (gui::CPropertyRow* target = row->Row()) target->OnClickButton();
            });
            // False tells the grid that the click itself changed no value; a new one comes later,
            // from the row.
            return false;
        }
        return wxPGTextCtrlAndButtonEditor::OnEvent(grid, property, control, event);
    }
};

// Registered on the first call and once for the process, since the editor is filed under its name.
// The grid library owns it from then on, so it is not deleted here.
const wxPGEditor* ComboEditor() {
    static const wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new WxRowComboEditor);
    return editor;
}

const wxPGEditor* ButtonEditor() {
    static const wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new WxRowButtonEditor);
    return editor;
}

// Builds both halves of a row. The property comes first because the row's constructor takes a
// reference to it. SetRow then gives the row to the property, so `row` in the result is valid only
// as long as `property` is. The property itself is a bare pointer that the caller must hand to a
// grid.
template <typename Row, typename... Args>
MadeRow<Row> Make(const std::string& label, WxRowProperty::EEditor editor, Args&&... args) {
    auto* property = new WxRowProperty(label, std::string(), editor);
    auto row = std::make_unique<Row>(*property, std::forward<Args>(args)...);
    // Taken before the move, which leaves `row` empty.
    Row* raw = row.get();
    property->SetRow(std::move(row));
    return {property, raw};
}

}  // namespace

// ---- WxRowProperty

WxRowProperty::WxRowProperty(const std::string& label, const std::string& value, EEditor editor)
    : wxStringProperty(ToWx(label), wxPG_LABEL, ToWx(value)), m_editor(editor) {
    // The text of a button row cannot be typed into, while its button still works.
    if (editor == EEditor::Button) SetFlag(wxPG_PROP_NOEDITOR);
    // Names must be unique in a grid; labels need not be.
    static unsigned serial = 0;
    // The counter is shared by all grids and only rises, giving "row1", "row2" and so on, so two
    // rows with the same label still have different names.
    SetName(wxString::Format("row%u", ++serial));
}

WxRowProperty::~WxRowProperty() = default;

std::string WxRowProperty::GetValueText() const { return FromWx(GetValueAsString()); }

// Setting the value from code raises no wxEVT_PG_CHANGED, so the row is not called back for its
// own change. Before the property is in a grid the text is stored and there is nothing to redraw.
void WxRowProperty::SetValueText(const std::string& text) {
    SetValue(wxVariant(ToWx(text)));
    if (wxPropertyGrid* grid = GetGrid()) grid->RefreshProperty(this);
}

std::string WxRowProperty::GetLabel() const { return FromWx(wxStringProperty::GetLabel()); }

void WxRowProperty::SetLabel(const std::string& text) { wxStringProperty::SetLabel(ToWx(text)); }

void WxRowProperty::SetDescription(const std::string& text) { SetHelpString(ToWx(text)); }

// An option already present is skipped, so adding "Today" twice gives one entry. The choices are
// not valid until the first option is added, hence the IsOk test before the search.
void WxRowProperty::AddOption(const std::string& text) {
    const wxString option = ToWx(text);
    if (m_choices.IsOk() && m_choices.Index(option) != wxNOT_FOUND) return;
    AddChoice(option);
}

std::vector<std::string> WxRowProperty::GetOptions() const {
    std::vector<std::string> options;
    if (!m_choices.IsOk()) return options;
    for (unsigned i = 0; i < m_choices.GetCount(); ++i) options.push_back(FromWx(m_choices.GetLabel(i)));
    return options;
}

// The drop-down takes its style from this when it is created, so a change does not turn an open
// editor from read-only to typed.
void WxRowProperty::AllowEdit(bool allow) { m_allowEdit = allow; }

void WxRowProperty::ShowRow(bool show) { Hide(!show); }

// Asks for the property's own hidden flag; a row inside a collapsed category still counts as
// shown.
bool WxRowProperty::IsRowShown() const { return !HasFlag(wxPG_PROP_HIDDEN); }

// The rectangle of the whole grid, not of this row, in screen coordinates; empty while the
// property is in no grid.
gui::ScreenRect WxRowProperty::GridScreenRect() const {
    wxPropertyGrid* grid = GetGrid();
    if (grid == nullptr) return {};
    const wxRect rect = grid->GetScreenRect();
    return {rect.x, rect.y, rect.width, rect.height};
}

// The grid asks for this when it needs the row's editor. Text rows leave the switch and get the
// library's plain text field.
const wxPGEditor* WxRowProperty::DoGetEditorClass() const {
    switch (m_editor) {
    case EEditor::Options:
        return ComboEditor();
    case EEditor::Button:
        return ButtonEditor();
    case EEditor::Text:
        break;
    }
    return wxPGEditor_TextCtrl;
}

// ---- makers

MadeRow<gui::CCustomPropertyGridProperty> MakeOptionRow(const std::string& label, int rowId, bool typed,
                                                        const std::vector<std::string>& options,
                                                        const std::string& initial, const std::string& description,
                                                        gui::SetModifiedFn setModified,
                                                        gui::IReportRowDialogs* dialogs) {
    // Without options there is nothing to drop down, so the row becomes a plain text field.
    // `typed` then has no effect, as only the drop-down asks for it.
    const auto editor = options.empty() ? WxRowProperty::EEditor::Text : WxRowProperty::EEditor::Options;
    auto made = Make<gui::CCustomPropertyGridProperty>(label, editor, std::move(setModified), initial, description);
    made.property->AllowEdit(typed);
    // Added after the row has been built with `initial`, which need not be one of them; the
    // drop-down shows such a text all the same.
    for (const std::string& option : options) made.property->AddOption(option);
    made.row->SetData(rowId);
    made.row->SetDialogs(dialogs);
    return made;
}

MadeRow<gui::CTopDataFilterPropertyGridProperty> MakeTopDataFilterRow(const std::string& label,
                                                                      gui::SetModifiedFn setModified) {
    auto made = Make<gui::CTopDataFilterPropertyGridProperty>(label, WxRowProperty::EEditor::Options,
                                                              std::move(setModified), std::string());
    // The value may be typed, so the drop-down gets a text field and is not limited to its
    // entries.
    made.property->AllowEdit(true);
    // The row id is fixed here, unlike in MakeOptionRow, where the caller chooses it.
    made.row->SetData(gui::kRowIdTopUser);
    return made;
}

MadeRow<gui::CPropertyGridBoolFunctorProperty> MakeBoolFunctorRow(const std::string& label,
                                                                  const std::string& description,
                                                                  gui::SetModifiedFn setModified,
                                                                  gui::CPropertyGridBoolFunctorProperty::Getter getter,
                                                                  gui::CPropertyGridBoolFunctorProperty::Setter setter,
                                                                  bool typed) {
    // The row reads and writes its value through the getter and setter moved into it, so whatever
    // they refer to must live as long as the row.
    auto made = Make<gui::CPropertyGridBoolFunctorProperty>(label, WxRowProperty::EEditor::Options, description,
                                                            std::move(setModified), std::move(getter),
                                                            std::move(setter));
    made.property->AllowEdit(typed);
    return made;
}

MadeRow<gui::CPropertyGridUintFunctorProperty> MakeUintFunctorRow(const std::string& label,
                                                                  const std::string& description,
                                                                  gui::SetModifiedFn setModified,
                                                                  gui::CPropertyGridUintFunctorProperty::Getter getter,
                                                                  gui::CPropertyGridUintFunctorProperty::Setter setter,
                                                                  bool typed) {
    // Built like the bool row, with functors for a number; what they capture must outlive the row
    // in the same way.
    auto made = Make<gui::CPropertyGridUintFunctorProperty>(label, WxRowProperty::EEditor::Options, description,
                                                            std::move(setModified), std::move(getter),
                                                            std::move(setter));
    made.property->AllowEdit(typed);
    return made;
}

MadeRow<gui::CMFCPropertyGridPropertyADQuery> MakeADQueryRow(const std::string& label,
                                                             gui::SetModifiedFn setModified,
                                                             gui::IOpenADUsersDialog* dialog) {
    // Starts with an empty text; the value is not typed but comes by way of the button.
    return Make<gui::CMFCPropertyGridPropertyADQuery>(label, WxRowProperty::EEditor::Button, std::move(setModified),
                                                      std::string(), dialog);
}

MadeRow<gui::CMFCPropertyGridPropertyTrafficType> MakeTrafficTypeRow(const std::string& label,
                                                                     const std::string& initial,
                                                                     const std::string& description,
                                                                     gui::SetModifiedFn setModified,
                                                                     gui::IReportRowDialogs* dialogs) {
    return Make<gui::CMFCPropertyGridPropertyTrafficType>(label, WxRowProperty::EEditor::Button,
                                                          std::move(setModified), initial, description, dialogs);
}

MadeRow<gui::CMFCPropertyGridPropertyUrlCatFilter> MakeUrlCatFilterRow(const std::string& label,
                                                                       const std::string& description,
                                                                       gui::SetModifiedFn setModified,
                                                                       gui::IReportRowDialogs* dialogs,
                                                                       std::vector<std::string> names) {
    auto made = Make<gui::CMFCPropertyGridPropertyUrlCatFilter>(label, WxRowProperty::EEditor::Button,
                                                                std::move(setModified), std::string(), description,
                                                                dialogs);
    // The names are set after construction, so they are not yet there while the row's constructor
    // runs.
    made.row->SetOptionNames(std::move(names));
    return made;
}

// Null for a null property, for one that is not a WxRowProperty, such as a category, and for one
// that has no row yet.
gui::CPropertyRow* RowOf(wxPGProperty* property) {
    auto* row = dynamic_cast<WxRowProperty*>(property);
    return row != nullptr ? row->Row() : nullptr;
}

// To be called once for each grid: bound twice, every commit would call OnUpdateValue twice.
void AttachRowEvents(wxPropertyGrid* grid) {
    wxWeakRef<wxPropertyGrid> weakGrid(grid);
    grid->Bind(wxEVT_PG_CHANGED, [weakGrid](wxPropertyGridEvent& event) {
        event.Skip();
        auto* property = dynamic_cast<WxRowProperty*>(event.GetProperty());
        if (property == nullptr || property->Row() == nullptr) return;
        // The row takes over the new value before it hears that its list closed, so OnCloseCombo
        // can rely on the committed one.
        property->Row()->OnUpdateValue();
        // The list closed before this commit; the row hears of it now,
        // once the grid has finished with the change.
        if (property->ClosePending() && weakGrid) {
            // Clearing the flag also stops the AwaitCommit rounds still queued for this row.
            property->SetClosePending(false);
            weakGrid->CallAfter([weakGrid, property] {
                // Handling the change may have removed the row from the grid before this runs, so
                // it is looked up again before use.
                if (!weakGrid || !InGrid(*weakGrid, property)) return;
                if (gui::CPropertyRow* row = property->Row()) row->OnCloseCombo();
            });
        }
    });
    grid->Bind(wxEVT_PG_DOUBLE_CLICK, [](wxPropertyGridEvent& event) {
        event.Skip();
        if (gui::CPropertyRow* row = RowOf(event.GetProperty())) row->OnDblClk();
    });
}

// ---- the dialogs

std::optional<std::string> WxReportRowDialogs::RunTimeSpan(CReportConfigItem* item, const gui::DialogPlacement& at) {
    // No value means the dialog was left without OK. An empty text is a real answer, so callers
    // should test the optional and not the string.
    CWxTimeSpanDialog dialog(m_parent, item, at);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetTimeSpanText();
}

std::optional<std::string> WxReportRowDialogs::RunTrafficType(CReportConfigItem* item,
                                                              const gui::DialogPlacement& at) {
    CWxTrafficTypeDialog dialog(m_parent, item, at);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetTrafficTypeText();
}

// Three outcomes: no value when cancelled, false when confirmed with nothing changed, true when
// confirmed with a change. Testing only whether the optional holds a value would take the second
// for the third.
std::optional<bool> WxReportRowDialogs::RunNamePick(CReportConfigItem* item, const std::vector<std::string>& names,
                                                    const gui::DialogPlacement& at) {
    CWxNamePickDialog dialog(m_parent, item, names, at);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.Changed();
}

}  // namespace guiwx
