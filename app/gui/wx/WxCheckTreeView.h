#pragma once

// A tree with a check box on every item, as TVS_CHECKBOXES draws it: the
// boxes are the tree's state images (0 clear, 1 checked). A click on a box
// tells the owner first, then toggles the item.

#include "gui/logic/BoxImportLogic.h"
#include "gui/wx/WxWindow.h"

#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include <memory>

namespace guiwx {

class WxCheckTreeView final : public WxWindow, public gui::ICheckTreeView {
public:
    WxCheckTreeView(wxWindow* parent, wxWindowID id);

    gui::TreeItem AppendItem(gui::TreeItem parent, const std::string& text, std::intptr_t data) override;
    void DeleteAllItems() override;
    int GetCount() const override;
    std::string GetItemText(gui::TreeItem item) const override;
    std::intptr_t GetItemData(gui::TreeItem item) const override;
    gui::TreeItem GetRootItem() const override;
    gui::TreeItem GetChildItem(gui::TreeItem item) const override;
    gui::TreeItem GetNextSiblingItem(gui::TreeItem item) const override;
    void Expand(gui::TreeItem item, bool expand) override;
    bool IsExpanded(gui::TreeItem item) const override;
    void SetCheck(gui::TreeItem item, bool checked) override;
    bool GetCheck(gui::TreeItem item) const override;
    void BindCheckTreeEvents(gui::ICheckTreeEvents* events) override { m_events = events; }

    wxTreeCtrl* Widget() const { return static_cast<wxTreeCtrl*>(Window()); }
    static wxTreeItemId ToId(gui::TreeItem item) { return wxTreeItemId(reinterpret_cast<void*>(item)); }
    static gui::TreeItem FromId(const wxTreeItemId& id) { return reinterpret_cast<gui::TreeItem>(id.GetID()); }
    // Where the check box of `item` is drawn, in the tree's client coordinates.
    wxRect CheckBoxRect(gui::TreeItem item) const;

private:
    void OnBoxClicked(const wxTreeItemId& id);

    gui::ICheckTreeEvents* m_events = nullptr;
    wxTreeItemId m_root;
    std::unique_ptr<wxImageList> m_boxes;
};

}  // namespace guiwx
