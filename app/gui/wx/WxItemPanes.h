#pragma once

// The item panes of the Templates tab: a list or a tree under a dark blue
// band that carries the create and delete icons. The icons are windows of
// their own that take clicks (GTK's static bitmaps get none). The list that
// swallows clicks on its empty area is here too.

#include "gui/logic/PanePorts.h"
#include "gui/wx/WxListView.h"
#include "gui/wx/WxTreeView.h"
#include "gui/wx/WxWindow.h"

#include <wx/generic/statbmpg.h>
#include <wx/panel.h>

#include <memory>

class wxImageList;

namespace guiwx {

// The generic list draws its rows on a child window, which gets the mouse;
// its width is what the columns share.
wxWindow* RowsWindow(wxListCtrl* list);
// The blue of the panes' bands.
const wxColour& HeaderBandColour();

// The band, the two icons and one control under them, laid out on size.
class WxItemPaneBase : public WxWindow {
public:
    wxPanel* Widget() const { return static_cast<wxPanel*>(Window()); }
    // The create and delete icons: 16 x 16 pictures that report a click (a
    // press and a release on them), as icon statics with SS_NOTIFY do.
    wxWindow* CreateIcon() const;
    wxWindow* DeleteIcon() const;

protected:
    // `programFolder` holds the icons; `bandHeight` is how much of the top
    // the band paints (the rest of the pane: `background`).
    WxItemPaneBase(wxWindow* parent, wxWindowID id, const std::string& programFolder, const wxColour& background,
                   int bandHeight);
    // The list or tree under the band.
    void SetBody(wxWindow* body) { m_body = body; }
    // Hands a key or a right click on (from the derived pane's events).
    void ForwardKey(int wxKey);
    void ForwardRightClick();
    virtual void Layout();

    gui::IItemPaneEvents* m_paneEvents = nullptr;
    wxWindow* m_body = nullptr;

private:
    void BindIcon(wxGenericStaticBitmap* icon, bool create);

    wxWeakRef<wxGenericStaticBitmap> m_create;
    wxWeakRef<wxGenericStaticBitmap> m_delete;
    int m_pressed = 0;  // 1 create, 2 delete
    int m_bandHeight;
};

// The list pane: "Description" and "Refs" (right-aligned, 55 wide).
class WxListPane final : public WxItemPaneBase, public gui::IListPane {
public:
    WxListPane(wxWindow* parent, wxWindowID id, const std::string& programFolder);

    gui::IListView& List() override { return *m_list; }
    WxListView& ListView() { return *m_list; }
    // The images column 0 may show (the delivery list's); not owned.
    void SetImageList(wxImageList* images);
    void SetItemImage(int row, int image) override;
    int GetItemImage(int row) const override;
    void BindPaneEvents(gui::IItemPaneEvents* events) override { m_paneEvents = events; }

private:
    void Layout() override;
    // "Description" takes what "Refs" leaves of the rows' width.
    void SizeColumns();

    std::unique_ptr<WxListView> m_list;
};

// The report data pane: a white pane, the band 20 pixels high at its top.
class WxTreePane final : public WxItemPaneBase, public gui::ITreePane {
public:
    WxTreePane(wxWindow* parent, wxWindowID id, const std::string& programFolder);

    gui::ITreeView& Tree() override { return *m_tree; }
    WxTreeView& TreeView() { return *m_tree; }
    void BindPaneEvents(gui::IItemPaneEvents* events) override { m_paneEvents = events; }

private:
    std::unique_ptr<WxTreeView> m_tree;
};

// A click on no row of `list` is swallowed, so that it keeps its selection
// (the generic list clears it). Lasts as long as the list.
void SwallowEmptyAreaClicks(wxListCtrl* list);

// The virtual-key code of a wx key (Del, F2, letters and digits); 0 for the rest.
int ToVirtualKey(int wxKey);

}  // namespace guiwx
