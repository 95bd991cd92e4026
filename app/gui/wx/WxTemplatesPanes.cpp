/*
 * Builds the outlook bar, the separator line and the header band on a page supplied by the caller,
 * and places them by hand whenever that page changes size. The constructor creates the widgets
 * first and binds the size handler after them, because Layout uses the bar, line and band without
 * checking that they exist. Layout and EditorArea both start from a quarter of the page's width,
 * so their offsets must change together.
 */
#include "gui/wx/WxTemplatesPanes.h"

#include "gui/wx/WxPaneImages.h"

namespace guiwx {

namespace {

// Indexed by EPane, as kOutlookIcons is: a reordered enum needs both tables reordered.
constexpr const char* kButtonTexts[WxTemplatesPanes::kPaneCount] = {
    "Appliances", "Consolidation Groups", "Report Data", "Layouts", "Deliveries", "Active Directory Server"};

}  // namespace

WxTemplatesPanes::WxTemplatesPanes(wxWindow* page, const std::string& programFolder)
    : m_page(page), m_bar(std::make_unique<WxOutlookBar>(page, 256)) {
    page->SetBackgroundColour(*wxWHITE);
    for (int i = 0; i < kPaneCount; ++i) {
        WxWindow* pane = nullptr;
        if (i == kReportData) {
            m_tree = std::make_unique<WxTreePane>(m_bar->PaneParent(), wxID_ANY, programFolder);
            // Each control owns its copy of the strip: they may outlive this.
            m_tree->TreeView().Widget()->AssignImageList(LoadImageStrip(programFolder).release());
            pane = m_tree.get();
        } else {
            // The kReportData slot of m_lists stays null, since that pane is the tree.
            m_lists[i] = std::make_unique<WxListPane>(m_bar->PaneParent(), wxID_ANY, programFolder);
            pane = m_lists[i].get();
        }
        m_bar->AddPane(kButtonTexts[i], LoadIcon(programFolder, kOutlookIcons[i]), *pane);
    }
    m_lists[kDeliveries]->ListView().Widget()->AssignImageList(LoadImageStrip(programFolder).release(),
                                                               wxIMAGE_LIST_SMALL);
    m_line = new WxNoFocus<wxWindow>(page, wxID_ANY, wxDefaultPosition, wxSize(1, 1), wxBORDER_NONE);
    m_line->SetBackgroundColour(wxColour(160, 160, 160));
    m_header = std::make_unique<WxHeaderBand>(page, wxID_ANY, "Config");
    page->Bind(wxEVT_SIZE, &WxTemplatesPanes::OnSize, this);
    Layout();
}

WxTemplatesPanes::~WxTemplatesPanes() {
    // The weak reference is null once the page is gone; a page that lives on must not call into
    // this object.
    if (m_page) m_page->Unbind(wxEVT_SIZE, &WxTemplatesPanes::OnSize, this);
}

void WxTemplatesPanes::OnSize(wxSizeEvent& event) {
    event.Skip();
    Layout();
}

wxRect WxTemplatesPanes::EditorArea() const {
    const wxSize size = m_page ? m_page->GetClientSize() : wxSize();
    // A page 800 by 600 gives x = 213 and a width of 588, so the area ends at 801, one pixel past
    // the page.
    const int x = size.x / 4 + 13;
    return wxRect(x, 24, size.x + 1 - x, size.y + 1 - 24);
}

void WxTemplatesPanes::Layout() {
    if (!m_page) return;
    const wxSize size = m_page->GetClientSize();
    const int quarter = size.x / 4;
    if (wxWindow* bar = m_bar->Window()) bar->SetSize(0, 0, quarter, size.y);
    m_line->SetSize(quarter + 6, 0, 1, size.y + 1);
    const int x = quarter + 13;
    if (wxWindow* band = m_header->Window()) band->SetSize(x, 0, size.x - x, 20);
}

}  // namespace guiwx
