#pragma once

// The report data rows in a wxPropertyGrid. A WxRowProperty is one grid row
// with a text value; it owns its logic row (gui/logic/ReportDataRows.h) and
// shows what the row decides. Option rows edit in a drop-down of our own that
// reports when its list closes; the dialog rows show a button and no text
// editor. AttachRowEvents routes the grid's events to the rows:
// - a committed value (wxEVT_PG_CHANGED) -> OnUpdateValue;
// - the drop-down list closed (wxEVT_COMBOBOX_CLOSEUP) -> OnCloseCombo, after
//   the pick's commit: wx closes the list first and commits the picked text
//   from a later event, the rows expect the commit first (as the time-span
//   row's "Custom" needs); without a pick the row hears of the close once
//   the drop-down shows the row's text again;
// - the button -> OnClickButton; a double click -> OnDblClk.
// A page builds its rows with the Make* functions below; see the comment at
// the top of ReportDataRows.h for the whole sequence.

#include "gui/logic/ReportDataRows.h"

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include <memory>
#include <string>
#include <vector>

namespace guiwx {

class WxRowProperty final : public wxStringProperty, public gui::IPropertyRowView {
public:
    enum class EEditor {
        Text,     // a text editor
        Options,  // a drop-down of the options, editable when typed entry is allowed
        Button,   // a button beside a text that cannot be typed into
    };
    WxRowProperty(const std::string& label, const std::string& value, EEditor editor);
    ~WxRowProperty() override;

    // The row; the property owns it.
    void SetRow(std::unique_ptr<gui::CPropertyRow> row) { m_row = std::move(row); }
    gui::CPropertyRow* Row() const { return m_row.get(); }
    EEditor Editor() const { return m_editor; }
    // The drop-down's list closed and the row has not been told yet.
    bool ClosePending() const { return m_closePending; }
    void SetClosePending(bool pending) { m_closePending = pending; }
    bool EditAllowed() const { return m_allowEdit; }

    // gui::IPropertyRowView
    std::string GetValueText() const override;
    void SetValueText(const std::string& text) override;
    std::string GetLabel() const override;
    void SetLabel(const std::string& text) override;
    void SetDescription(const std::string& text) override;
    void AddOption(const std::string& text) override;
    std::vector<std::string> GetOptions() const override;
    void AllowEdit(bool allow) override;
    void ShowRow(bool show) override;
    bool IsRowShown() const override;
    gui::ScreenRect GridScreenRect() const override;

    const wxPGEditor* DoGetEditorClass() const override;

private:
    std::unique_ptr<gui::CPropertyRow> m_row;
    EEditor m_editor;
    bool m_allowEdit = false;
    bool m_closePending = false;
};

// What a maker hands back: the property to append to the grid (the grid
// then owns it) and its row.
template <typename Row>
struct MadeRow {
    WxRowProperty* property = nullptr;
    Row* row = nullptr;
};

// A CCustomPropertyGridProperty with its row id; options empty: a text row.
// The time-span row (kRowIdTimeSpan) opens its dialog through `dialogs`.
MadeRow<gui::CCustomPropertyGridProperty> MakeOptionRow(const std::string& label, int rowId, bool typed,
                                                        const std::vector<std::string>& options,
                                                        const std::string& initial, const std::string& description,
                                                        gui::SetModifiedFn setModified,
                                                        gui::IReportRowDialogs* dialogs = nullptr);
// "Top User" (row id 28, typed, the five counts).
MadeRow<gui::CTopDataFilterPropertyGridProperty> MakeTopDataFilterRow(const std::string& label,
                                                                      gui::SetModifiedFn setModified);
MadeRow<gui::CPropertyGridBoolFunctorProperty> MakeBoolFunctorRow(const std::string& label,
                                                                  const std::string& description,
                                                                  gui::SetModifiedFn setModified,
                                                                  gui::CPropertyGridBoolFunctorProperty::Getter getter,
                                                                  gui::CPropertyGridBoolFunctorProperty::Setter setter,
                                                                  bool typed = true);
MadeRow<gui::CPropertyGridUintFunctorProperty> MakeUintFunctorRow(const std::string& label,
                                                                  const std::string& description,
                                                                  gui::SetModifiedFn setModified,
                                                                  gui::CPropertyGridUintFunctorProperty::Getter getter,
                                                                  gui::CPropertyGridUintFunctorProperty::Setter setter,
                                                                  bool typed = true);
MadeRow<gui::CMFCPropertyGridPropertyADQuery> MakeADQueryRow(const std::string& label,
                                                             gui::SetModifiedFn setModified,
                                                             gui::IOpenADUsersDialog* dialog);
MadeRow<gui::CMFCPropertyGridPropertyTrafficType> MakeTrafficTypeRow(const std::string& label,
                                                                     const std::string& initial,
                                                                     const std::string& description,
                                                                     gui::SetModifiedFn setModified,
                                                                     gui::IReportRowDialogs* dialogs);
MadeRow<gui::CMFCPropertyGridPropertyUrlCatFilter> MakeUrlCatFilterRow(const std::string& label,
                                                                       const std::string& description,
                                                                       gui::SetModifiedFn setModified,
                                                                       gui::IReportRowDialogs* dialogs,
                                                                       std::vector<std::string> names);

// Routes the grid's events to its rows; once per grid, before it is shown.
void AttachRowEvents(wxPropertyGrid* grid);

// The row of a grid property, null for other properties.
gui::CPropertyRow* RowOf(wxPGProperty* property);

// The three dialogs as wx windows over `parent` (may be null).
class WxReportRowDialogs final : public gui::IReportRowDialogs {
public:
    explicit WxReportRowDialogs(wxWindow* parent) : m_parent(parent) {}

    std::optional<std::string> RunTimeSpan(CReportConfigItem* item, const gui::DialogPlacement& at) override;
    std::optional<std::string> RunTrafficType(CReportConfigItem* item, const gui::DialogPlacement& at) override;
    std::optional<bool> RunNamePick(CReportConfigItem* item, const std::vector<std::string>& names,
                                    const gui::DialogPlacement& at) override;

private:
    wxWindow* m_parent;
};

}  // namespace guiwx
