#pragma once

// The Templates tab's own widgets on its page: the outlook bar with its six
// panes in the order of the buttons, the line beside it and the header band
// over the editor area, laid out on every size of the page. The editor pages
// belong to their owners, which place them in EditorArea().

#include "gui/wx/WxControls.h"
#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxOutlookBar.h"

#include <array>
#include <memory>
#include <string>

namespace guiwx {

class WxTemplatesPanes {
public:
    // The panes by outlook bar index.
    enum EPane { kAppliances, kConsolidationGroups, kReportData, kLayouts, kDeliveries, kADServers, kPaneCount };

    // Builds everything on `page` (which turns white); the pictures come from
    // `programFolder`.
    WxTemplatesPanes(wxWindow* page, const std::string& programFolder);
    ~WxTemplatesPanes();
    WxTemplatesPanes(const WxTemplatesPanes&) = delete;
    WxTemplatesPanes& operator=(const WxTemplatesPanes&) = delete;

    gui::IOutlookBar& Bar() { return *m_bar; }
    WxOutlookBar& OutlookBar() { return *m_bar; }
    // The list pane of `pane` (not kReportData).
    WxListPane& ListPane(EPane pane) { return *m_lists[pane]; }
    WxTreePane& TreePane() { return *m_tree; }
    WxHeaderBand& Header() { return *m_header; }
    wxWindow* Line() const { return m_line; }

    // Where the editor pages go at the page's current size.
    wxRect EditorArea() const;

private:
    void OnSize(wxSizeEvent& event);
    void Layout();

    wxWeakRef<wxWindow> m_page;
    std::unique_ptr<WxOutlookBar> m_bar;
    std::array<std::unique_ptr<WxListPane>, kPaneCount> m_lists;
    std::unique_ptr<WxTreePane> m_tree;
    wxWindow* m_line;
    std::unique_ptr<WxHeaderBand> m_header;
};

}  // namespace guiwx
