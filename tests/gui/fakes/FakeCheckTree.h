/*
 * Keeps a check tree in memory: a map from handle to node, plus the list of top-level handles. The
 * logic under test fills and reads it through the view interface and binds itself for clicks; a
 * test then plays the user with Click and compares the outcome through Find and Lines. Parent and
 * child links are stored on both sides and have to agree.
 */
#pragma once

// A tree with check boxes without a display. Click() acts as a click on an
// item's check box does: the owner hears it first, then the item toggles.

#include "fakes/FakePorts.h"
#include "gui/logic/BoxImportLogic.h"

#include <map>
#include <string>
#include <vector>

namespace guitest {

class FakeCheckTree final : public FakeWindow, public gui::ICheckTreeView {
public:
    // The parent must be the root constant or a live handle, since at() throws on others. Items
    // keep the order they were appended in.
    gui::TreeItem AppendItem(gui::TreeItem parent, const std::string& text, std::intptr_t data) override {
        const gui::TreeItem item = m_next++;
        m_nodes[item] = Node{text, data, parent, {}, false, false};
        (parent == gui::kTreeRoot ? m_top : m_nodes.at(parent).children).push_back(item);
        return item;
    }
    // Numbering goes on afterwards, so a handle from before the clearing cannot match a new item.
    void DeleteAllItems() override {
        m_nodes.clear();
        m_top.clear();
    }
    int GetCount() const override { return static_cast<int>(m_nodes.size()); }
    std::string GetItemText(gui::TreeItem item) const override { return m_nodes.at(item).text; }
    std::intptr_t GetItemData(gui::TreeItem item) const override { return m_nodes.at(item).data; }
    gui::TreeItem GetRootItem() const override { return m_top.empty() ? gui::kTreeNone : m_top.front(); }
    gui::TreeItem GetChildItem(gui::TreeItem item) const override {
        const auto& children = m_nodes.at(item).children;
        return children.empty() ? gui::kTreeNone : children.front();
    }
    gui::TreeItem GetNextSiblingItem(gui::TreeItem item) const override {
        const Node& node = m_nodes.at(item);
        const auto& siblings = node.parent == gui::kTreeRoot ? m_top : m_nodes.at(node.parent).children;
        // Stops one short of the end, so the last sibling yields none: among 1, 4, 6 the item
        // after 4 is 6.
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
            if (siblings[i] == item) return siblings[i + 1];
        }
        return gui::kTreeNone;
    }
    void Expand(gui::TreeItem item, bool expand) override { m_nodes.at(item).expanded = expand; }
    bool IsExpanded(gui::TreeItem item) const override { return m_nodes.at(item).expanded; }
    // Raises no event and leaves children alone, so a click handler can call it without being
    // called again.
    void SetCheck(gui::TreeItem item, bool checked) override { m_nodes.at(item).checked = checked; }
    bool GetCheck(gui::TreeItem item) const override { return m_nodes.at(item).checked; }
    void BindCheckTreeEvents(gui::ICheckTreeEvents* events) override { m_events = events; }

    void Click(gui::TreeItem item) {
        // The handler still reads the old state, and the item has to survive the call because it
        // is looked up again to toggle.
        if (m_events != nullptr) m_events->OnCheckBoxClick(item);
        m_nodes.at(item).checked = !m_nodes.at(item).checked;
    }
    // The item whose text is `text`, or none.
    gui::TreeItem Find(const std::string& text) const {
        // With equal texts the lowest handle wins, the item appended first.
        for (const auto& [item, node] : m_nodes) {
            if (node.text == text) return item;
        }
        return gui::kTreeNone;
    }
    // The tree as lines, two blanks of indent per level, "[x] " when checked
    // and "+" before an expanded item with children.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const gui::TreeItem item : m_top) AddLines(item, 0, lines);
        return lines;
    }

private:
    struct Node {
        std::string text;
        std::intptr_t data;
        gui::TreeItem parent;
        std::vector<gui::TreeItem> children;
        bool expanded;
        bool checked;
    };
    void AddLines(gui::TreeItem item, int depth, std::vector<std::string>& lines) const {
        const Node& node = m_nodes.at(item);
        // A checked, expanded parent "Box" one level down gives "  [x] +Box". Children of
        // collapsed items are listed too.
        lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + (node.checked ? "[x] " : "[ ] ") +
                        (node.expanded && !node.children.empty() ? "+" : "") + node.text);
        for (const gui::TreeItem child : node.children) AddLines(child, depth + 1, lines);
    }

    std::map<gui::TreeItem, Node> m_nodes;
    std::vector<gui::TreeItem> m_top;
    gui::TreeItem m_next = 1;
    gui::ICheckTreeEvents* m_events = nullptr;
};

}  // namespace guitest
