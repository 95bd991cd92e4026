#pragma once

// The "Active Directory Users" dialog on wx: the widgets of the dialog bound
// to CADUsersDialogLogic, laid out with the anchor table and never smaller
// than 540 x 418. The group lists show each group's DN as its tool tip.
// WxADUsersDialogs runs it modally for the report data grid.

#include "gui/logic/ADUsersDialogLogic.h"
#include "gui/logic/ADUsersDialogPort.h"
#include "gui/wx/WxAnchorLayout.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxListView.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxThreadPoster.h"

#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include <memory>
#include <string>

namespace guiwx {

class CDlgADQueryFilter final : public wxDialog {
public:
    static constexpr int kMinWidth = 540;
    static constexpr int kMinHeight = 418;

    // `clients` null: CADClient; `boxes` null: message boxes over the dialog.
    CDlgADQueryFilter(wxWindow* parent, const std::string& filter, bool customQuery,
                      const gui::CADUsersDialogLogic::ADServerMap* adServers, gui::IADClientFactory* clients = nullptr,
                      gui::IMessageBoxes* boxes = nullptr);
    ~CDlgADQueryFilter() override;

    gui::CADUsersDialogLogic& Logic() { return *m_logic; }
    const std::string& Filter() const { return m_logic->Filter(); }
    bool CustomQuery() const { return m_logic->CustomQuery(); }

    WxCheck& GroupMode() { return *m_groupMode; }
    WxCheck& CustomMode() { return *m_customMode; }
    WxComboBox& Server() { return *m_server; }
    WxTextEdit& FilterEdit() { return *m_filter; }
    WxStatic& FilterLabel() { return *m_filterLabel; }
    WxButton& TestCustom() { return *m_testCustom; }
    WxButton& Apply() { return *m_apply; }
    WxButton& Clear() { return *m_clear; }
    WxButton& LoadMore() { return *m_loadMore; }
    WxButton& Add() { return *m_add; }
    WxButton& Remove() { return *m_remove; }
    WxButton& Ok() { return *m_ok; }
    WxListView& Users() { return *m_users; }
    WxListView& Available() { return *m_available; }
    WxListView& Selected() { return *m_selected; }
    WxProgress& Progress() { return *m_progress; }
    // The tool tip a list shows now.
    std::string ToolTipOf(WxListView& list) const;

private:
    void FitUserColumns();
    void OnListMotion(WxListView& list, int listId, wxMouseEvent& event);
    void OnOK();
    void OnClose(int code);

    std::unique_ptr<gui::IADClientFactory> m_ownClients;
    std::unique_ptr<WxMessageBoxes> m_ownBoxes;
    std::unique_ptr<WxStatic> m_intro, m_serverLabel, m_filterLabel;
    std::unique_ptr<WxCheck> m_groupMode, m_customMode;
    std::unique_ptr<WxComboBox> m_server;
    wxStaticLine* m_line = nullptr;
    wxStaticBox* m_box = nullptr;
    std::unique_ptr<WxTextEdit> m_filter;
    std::unique_ptr<WxButton> m_testCustom, m_apply, m_clear, m_loadMore, m_add, m_remove, m_ok, m_cancel;
    std::unique_ptr<WxListView> m_users, m_available, m_selected;
    std::unique_ptr<WxProgress> m_progress;
    std::unique_ptr<WxThreadPoster> m_poster;
    WxAnchorLayout m_anchors;
    std::unique_ptr<gui::CADUsersDialogLogic> m_logic;
    bool m_closed = false;
};

// The dialog behind the grid row's port.
class WxADUsersDialogs final : public gui::IADUsersDialogs {
public:
    explicit WxADUsersDialogs(wxWindow* parent, gui::IADClientFactory* clients = nullptr)
        : m_parent(parent), m_clients(clients) {}
    std::optional<gui::ADQueryFilterChoice> EditADQueryFilter(const ConfigItemMap<CADServerConfigItem>* adServers,
                                                              const std::string& filter,
                                                              int32_t filterType) override;

private:
    wxWindow* m_parent;
    gui::IADClientFactory* m_clients;
};

}  // namespace guiwx
