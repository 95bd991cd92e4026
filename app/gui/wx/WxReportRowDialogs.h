#pragma once

// The three small dialogs of the report data rows: the custom time span,
// the traffic types and the name picking. Each is captionless with a thin
// border, stands where its row places it (the grid's left and top, the
// grid's width for the two filter dialogs) and hands its decisions to its
// logic class. Each is run modally by WxReportRowDialogs (WxPropertyRows.h).

#include "gui/logic/NamePickDialog.h"
#include "gui/logic/ReportDataRows.h"
#include "gui/logic/TimeSpanDialog.h"
#include "gui/logic/TrafficTypeDialog.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxTextEdit.h"

#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/generic/statbmpg.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace guiwx {

// A list of names with check boxes (wxListCtrl, one column, no header).
class WxCheckList final : public WxWindow, public gui::ICheckList {
public:
    WxCheckList(wxWindow* parent, wxWindowID id);

    void SetRedraw(bool redraw) override;
    void DeleteAllItems() override;
    int AppendItem(const std::string& text) override;
    int GetItemCount() const override;
    std::string GetItemText(int row) const override;
    void SetCheck(int row, bool checked) override;
    bool GetCheck(int row) const override;
    void BindCheckListEvents(gui::ICheckListEvents* events) override { m_events = events; }

    wxListCtrl* Widget() const { return static_cast<wxListCtrl*>(Window()); }

private:
    gui::ICheckListEvents* m_events = nullptr;
    bool m_frozen = false;
    int m_notified = 0;
};

class CWxTimeSpanDialog final : public wxDialog {
public:
    CWxTimeSpanDialog(wxWindow* parent, CReportConfigItem* item, const gui::DialogPlacement& at);
    const std::string& GetTimeSpanText() const { return m_logic->GetTimeSpanText(); }

    // For tests.
    wxTextCtrl* SpanEdit() const { return m_span->Widget(); }
    wxTextCtrl* OffsetEdit() const { return m_offset->Widget(); }
    wxControlWithItems* UnitList() const { return m_unit->Widget(); }
    wxStaticText* Summary() const { return m_summary->Widget(); }
    wxStaticText* UnitLabel() const { return m_unitLabel->Widget(); }

private:
    std::unique_ptr<WxTextEdit> m_span;
    std::unique_ptr<WxComboBox> m_unit;
    std::unique_ptr<WxTextEdit> m_offset;
    std::unique_ptr<WxStatic> m_unitLabel;
    std::unique_ptr<WxStatic> m_summary;
    WxMessageBoxes m_boxes{this};
    std::unique_ptr<gui::CTimeSpanDialogLogic> m_logic;
};

class CWxTrafficTypeDialog final : public wxDialog {
public:
    CWxTrafficTypeDialog(wxWindow* parent, CReportConfigItem* item, const gui::DialogPlacement& at);
    std::string GetTrafficTypeText() const { return m_logic->GetTrafficTypeText(); }

    wxCheckBox* Box(int index) const;  // 0 Allowed, 1 Blocked, 2 Warn

private:
    void PlaceControls(const wxSize& client);

    std::unique_ptr<WxCheck> m_allowed;
    std::unique_ptr<WxCheck> m_blocked;
    std::unique_ptr<WxCheck> m_warn;
    wxButton* m_ok = nullptr;
    std::unique_ptr<gui::CTrafficTypeDialogLogic> m_logic;
};

class CWxNamePickDialog final : public wxDialog {
public:
    CWxNamePickDialog(wxWindow* parent, CReportConfigItem* item, std::vector<std::string> names,
                      const gui::DialogPlacement& at);
    bool Changed() const { return m_logic->Changed(); }

    wxTextCtrl* SearchEdit() const { return m_search->Widget(); }
    wxListCtrl* List() const { return m_list->Widget(); }
    wxGenericStaticBitmap* ClearIcon() const { return m_clear; }
    gui::CNamePickDialogLogic& Logic() const { return *m_logic; }

private:
    void PlaceControls(const wxSize& client);

    std::unique_ptr<WxTextEdit> m_search;
    wxGenericStaticBitmap* m_clear = nullptr;
    std::unique_ptr<WxCheckList> m_list;
    wxButton* m_ok = nullptr;
    std::unique_ptr<gui::CNamePickDialogLogic> m_logic;
};

}  // namespace guiwx
