#pragma once

// A tree with the Win32 rules: items as handles under a hidden root,
// SelectItem notifies like a click, a cancelled label edit told apart from
// an unchanged or empty one.

#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxWindow.h"

#include <wx/treectrl.h>

#include <optional>

class wxImageList;

namespace guiwx {

class WxTreeView final : public WxWindow, public gui::ITreeView {
public:
    // Full-row select, label editing, no lines and no buttons (a double
    // click opens a node); `style` adds to that (wxTR_HAS_BUTTONS).
    WxTreeView(wxWindow* parent, wxWindowID id, long style = 0);

    // The images the item indexes name; the tree does not own the list.
    void SetImageList(wxImageList* images);

    gui::TreeItem InsertItem(const std::string& text, int image, int selectedImage, std::intptr_t data,
                             gui::TreeItem parent = gui::kTreeRoot, gui::TreeItem after = gui::kTreeLast) override;
    bool DeleteItem(gui::TreeItem item) override;
    void DeleteAllItems() override;
    int GetCount() const override;
    void SetItemText(gui::TreeItem item, const std::string& text) override;
    std::string GetItemText(gui::TreeItem item) const override;
    void SetItemData(gui::TreeItem item, std::intptr_t data) override;
    std::intptr_t GetItemData(gui::TreeItem item) const override;
    void SetItemImage(gui::TreeItem item, int image, int selectedImage) override;
    int GetItemImage(gui::TreeItem item, bool selected = false) const override;
    gui::TreeItem GetRootItem() const override;
    gui::TreeItem GetChildItem(gui::TreeItem item) const override;
    gui::TreeItem GetNextSiblingItem(gui::TreeItem item) const override;
    gui::TreeItem GetPrevSiblingItem(gui::TreeItem item) const override;
    gui::TreeItem GetParentItem(gui::TreeItem item) const override;
    void SelectItem(gui::TreeItem item) override;
    gui::TreeItem GetSelectedItem() const override { return m_selected; }
    void Expand(gui::TreeItem item, bool expand) override;
    bool IsExpanded(gui::TreeItem item) const override;
    void EditLabel(gui::TreeItem item) override;
    void LimitLabelsToField(gui::EField field) override { m_labelField = field; }
    void BindTreeEvents(gui::ITreeViewEvents* events) override { m_treeEvents = events; }

    wxTreeCtrl* Widget() const { return static_cast<wxTreeCtrl*>(Window()); }
    // The widget's id of an item, and back.
    static wxTreeItemId ToId(gui::TreeItem item) { return wxTreeItemId(reinterpret_cast<void*>(item)); }
    static gui::TreeItem FromId(const wxTreeItemId& id) { return reinterpret_cast<gui::TreeItem>(id.GetID()); }

private:
    bool Valid(gui::TreeItem item) const;
    wxTreeItemId ParentId(gui::TreeItem parent) const;
    void SetSelected(gui::TreeItem item);
    void WatchLabelEdit();

    gui::ITreeViewEvents* m_treeEvents = nullptr;
    wxTreeItemId m_root;
    gui::TreeItem m_selected = gui::kTreeNone;
    int m_fromCode = 0;
    bool m_userInput = false;
    std::optional<gui::EField> m_labelField;
    LabelEditWatch m_labelWatch;
};

}  // namespace guiwx
