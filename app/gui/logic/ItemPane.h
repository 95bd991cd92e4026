#pragma once

// The panes of the Templates tab's outlook bar. A pane decides nothing about
// items: it forwards its control's notifications and its create and delete
// icons to the Templates tab by the type code of its items, and keeps its
// selection while another pane is open.

#include "gui/logic/PanePorts.h"
#include "gui/logic/Ports.h"
#include "gui/logic/TemplatesLogic.h"

#include <cstdint>
#include <optional>
#include <string>

namespace gui {

// A list pane: appliances (1), layouts (2), deliveries (4), consolidation
// groups (5) or Active Directory servers (6).
class CListPaneLogic final : public IListViewEvents, public IWindowEvents, public IItemPaneEvents {
public:
    // Binds itself to the list's events; the pane's window binds OnShown.
    CListPaneLogic(CTemplatesLogic* owner, int32_t typeCode, IListView& list);
    CListPaneLogic(const CListPaneLogic&) = delete;
    CListPaneLogic& operator=(const CListPaneLogic&) = delete;

    void OnItemChanged(int row, unsigned oldState, unsigned newState) override;
    bool OnEndLabelEdit(int row, const std::optional<std::string>& text) override;
    // The pane was shown or hidden: hiding gives up the selection and keeps
    // its row, showing selects that row again.
    void OnShown(bool shown) override;

    // The list's key-down (virtual key), right click and the two icons.
    void OnKeyDown(int key) override;
    void OnRightClick(Point screenPoint) override;
    void OnCreateClicked() override;
    void OnDeleteClicked() override;

    int SavedSelection() const { return m_nSavedSel; }

private:
    // The owner's kind, or nullopt when nothing is to be forwarded.
    std::optional<ETemplateKind> Target() const;

    CTemplatesLogic* m_pOwner;
    int32_t m_nKind;
    IListView& m_list;
    int m_nSavedSel = 0;
};

// The report data pane: the category tree.
class CTreePaneLogic final : public ITreeViewEvents, public IWindowEvents, public IItemPaneEvents {
public:
    // Binds itself to the tree's events. `handlers` may be null: then
    // nothing is forwarded.
    CTreePaneLogic(IReportDataHandlers* handlers, ITreeView& tree);
    CTreePaneLogic(const CTreePaneLogic&) = delete;
    CTreePaneLogic& operator=(const CTreePaneLogic&) = delete;

    void OnSelChanged(TreeItem oldItem, TreeItem newItem) override;
    // Category nodes and predefined reports (category 1) keep their names.
    bool OnBeginLabelEdit(TreeItem item) override;
    bool OnEndLabelEdit(TreeItem item, const std::optional<std::string>& text) override;
    void OnShown(bool shown) override;

    void OnKeyDown(int key) override;
    void OnRightClick(Point screenPoint) override;
    void OnCreateClicked() override;
    void OnDeleteClicked() override;

private:
    IReportDataHandlers* m_pOwner;
    ITreeView& m_tree;
};

}  // namespace gui
