#pragma once

// The item panes of the Templates tab and the outlook bar that stacks them,
// as the logic sees them. A pane does no configuration work: it hands its
// icon clicks, keys and right clicks on, and the bar tells each pane through
// its OnShown (IWindow::BindWindowEvents) when it is opened or left.

#include "gui/logic/Ports.h"

namespace gui {

// Virtual-key codes as the panes forward them (VK_DELETE, VK_F2). Other keys
// arrive as their upper-case letter or digit, or not at all.
inline constexpr int kKeyDelete = 0x2E;
inline constexpr int kKeyF2 = 0x71;

class IItemPaneEvents {
public:
    // A click on the create icon, on the delete icon.
    virtual void OnCreateClicked() = 0;
    virtual void OnDeleteClicked() = 0;
    // LVN_KEYDOWN / TVN_KEYDOWN of the pane's list or tree.
    virtual void OnKeyDown(int key) = 0;
    // NM_RCLICK of the list or tree, on a row or not; the screen point.
    virtual void OnRightClick(Point screen) = 0;

protected:
    ~IItemPaneEvents() = default;
};

// The images of column 0 of a list's rows (the delivery list): an index of
// the 16 x 16 image strip, -1 none. Only a pane given the strip shows them.
class IListImages {
public:
    virtual void SetItemImage(int row, int image) = 0;
    virtual int GetItemImage(int row) const = 0;

protected:
    ~IListImages() = default;
};

// A list pane: "Description" and "Refs" under the dark blue band.
class IListPane : public virtual IWindow, public IListImages {
public:
    virtual IListView& List() = 0;
    virtual void BindPaneEvents(IItemPaneEvents* events) = 0;
};

// The report data pane: a tree under the same band.
class ITreePane : public virtual IWindow {
public:
    virtual ITreeView& Tree() = 0;
    virtual void BindPaneEvents(IItemPaneEvents* events) = 0;
};

// Six buttons, one pane open at a time. Opening another pane hides the open
// one first (its OnShown(false)), then shows the new one (OnShown(true)).
class IOutlookBar : public virtual IWindow {
public:
    virtual int GetPaneCount() const = 0;
    // Opens pane `index`; nothing for the open one or an unknown index.
    virtual void SetActivePane(int index) = 0;
    // -1 before a pane was added.
    virtual int GetActivePane() const = 0;
};

}  // namespace gui
