// The Templates tab's widgets on the display: the outlook bar, the list and
// tree panes with their clickable icons, the list that keeps its selection
// on a click into its empty area, and the pictures they show.

#include <wx/textctrl.h>

#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxOutlookBar.h"
#include "gui/wx/WxPaneImages.h"
#include "gui/wx/WxTemplatesPanes.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kProgramFolder = TABULON_PROGRAM_DIR;

// Writes down what a pane hears, in order.
class Recorder final : public gui::IWindowEvents, public gui::IItemPaneEvents {
public:
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnShown(bool shown) override { Add(shown ? "shown" : "hidden"); }
    void OnCreateClicked() override { Add("create"); }
    void OnDeleteClicked() override { Add("delete"); }
    void OnKeyDown(int key) override { Add("key " + std::to_string(key)); }
    void OnRightClick(gui::Point) override { Add("right click"); }

private:
    void Add(const std::string& what) { m_log.push_back(m_name + " " + what); }
    std::vector<std::string>& m_log;
    std::string m_name;
};

// The bar with its six panes as the Templates tab stacks them, in a frame of
// its own.
struct TemplatesWidgets {
    static constexpr const char* kNames[6] = {"Appliances",  "Consolidation Groups", "Report Data",
                                              "Layouts",     "Deliveries",           "Active Directory Server"};
    wxFrame* frame;
    wxPanel* page;
    std::unique_ptr<wxImageList> strip = guiwx::LoadImageStrip(kProgramFolder);
    std::unique_ptr<guiwx::WxOutlookBar> bar;
    std::vector<std::unique_ptr<guiwx::WxListPane>> lists;  // by bar index; null at 2
    std::unique_ptr<guiwx::WxTreePane> tree;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Recorder>> recorders;

    TemplatesWidgets() {
        frame = new wxFrame(nullptr, wxID_ANY, "Templates", wxPoint(0, 0), wxSize(720, 480));
        // The page the bar lives on (a frame would stretch its only child).
        page = new wxPanel(frame, wxID_ANY);
        page->SetBackgroundColour(*wxWHITE);
        bar = std::make_unique<guiwx::WxOutlookBar>(page, 256);
        for (int i = 0; i < 6; ++i) {
            recorders.push_back(std::make_unique<Recorder>(log, kNames[i]));
            guiwx::WxWindow* pane = nullptr;
            if (i == 2) {
                tree = std::make_unique<guiwx::WxTreePane>(bar->PaneParent(), wxID_ANY, kProgramFolder);
                tree->TreeView().SetImageList(strip.get());
                tree->BindWindowEvents(recorders.back().get());
                tree->BindPaneEvents(recorders.back().get());
                pane = tree.get();
                lists.emplace_back();
            } else {
                lists.push_back(std::make_unique<guiwx::WxListPane>(bar->PaneParent(), wxID_ANY, kProgramFolder));
                lists.back()->BindWindowEvents(recorders.back().get());
                lists.back()->BindPaneEvents(recorders.back().get());
                pane = lists.back().get();
            }
            bar->AddPane(kNames[i], guiwx::LoadIcon(kProgramFolder, guiwx::kOutlookIcons[i]), *pane);
        }
        // The bar takes a quarter of the page, as the tab lays it out.
        bar->Window()->SetSize(0, 0, 720 / 4, 480);
        frame->Show();
        frame->Raise();
        wxdrive::Settle(200);
        log.clear();
    }
    ~TemplatesWidgets() {
        lists.clear();
        tree.reset();
        bar.reset();
        frame->Destroy();
        wxdrive::Settle(50);
    }
    guiwx::WxListPane& List(int index) { return *lists[static_cast<std::size_t>(index)]; }
    void Fill(int index, const std::vector<std::string>& names) {
        gui::IListView& list = List(index).List();
        for (const std::string& name : names) {
            const int row = list.InsertItem(list.GetItemCount(), name, 0);
            list.SetItemText(row, 1, "0");
        }
    }
};

void Click(wxWindow* window) { wxdrive::ClickAt(window, window->GetClientRect()); }

TEST(PaneImages, StripAndIconsHaveTheirSizes) {
    const auto strip = guiwx::LoadImageStrip(kProgramFolder);
    ASSERT_EQ(strip->GetImageCount(), guiwx::kImageStripCount);
    EXPECT_EQ(strip->GetSize(), wxSize(16, 16));
    // Transparent corners: the glyphs lie on whatever is behind them.
    const wxImage folder = strip->GetBitmap(37).ConvertToImage();
    ASSERT_TRUE(folder.HasAlpha());
    EXPECT_EQ(folder.GetAlpha(0, 15), 0);
    EXPECT_EQ(folder.GetAlpha(8, 8), 255);
    for (int id : {guiwx::kIconCreate, guiwx::kIconDelete}) {
        EXPECT_EQ(guiwx::LoadIcon(kProgramFolder, id).GetSize(), wxSize(16, 16)) << id;
    }
    for (int id : guiwx::kOutlookIcons) EXPECT_EQ(guiwx::LoadIcon(kProgramFolder, id).GetSize(), wxSize(32, 32)) << id;
    // A missing folder gives empty pictures, not a failure.
    EXPECT_EQ(guiwx::LoadImageStrip("/nonexistent")->GetImageCount(), 0);
    EXPECT_FALSE(guiwx::LoadIcon("/nonexistent", guiwx::kIconCreate).IsOk());
}

TEST(OutlookBar, ButtonsOpenOnePaneAndTellThePanes) {
    TemplatesWidgets w;
    ASSERT_EQ(w.bar->GetPaneCount(), 6);
    ASSERT_EQ(w.bar->GetActivePane(), 0);
    struct Step {
        int button;
        std::vector<std::string> heard;
    };
    const std::vector<Step> steps = {
        {3, {"Appliances hidden", "Layouts shown"}},
        // The open pane's button changes nothing.
        {3, {}},
        {2, {"Layouts hidden", "Report Data shown"}},
        {5, {"Report Data hidden", "Active Directory Server shown"}},
        {0, {"Active Directory Server hidden", "Appliances shown"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        w.log.clear();
        Click(w.bar->Button(step.button));
        EXPECT_EQ(w.log, step.heard);
        EXPECT_EQ(w.bar->GetActivePane(), step.button);
        // Only the open pane shows, between the buttons above it and below it.
        const wxWindow* open = step.button == 2 ? w.tree->Window() : w.List(step.button).Window();
        for (int i = 0; i < 6; ++i) {
            const wxWindow* pane = i == 2 ? w.tree->Window() : w.List(i).Window();
            EXPECT_EQ(pane->IsShown(), i == step.button) << i;
        }
        const wxRect area = open->GetRect();
        EXPECT_EQ(area.y, (step.button + 1) * guiwx::WxOutlookBar::kButtonHeight);
        // The last button stands at the bottom, unless its pane is open and fills the rest.
        const int bottom = w.bar->Window()->GetClientSize().y - 1;
        EXPECT_EQ(step.button == 5 ? area.GetBottom() : w.bar->Button(5)->GetRect().GetBottom(), bottom);
        EXPECT_GT(area.height, 100);
    }
    // From code likewise; an unknown index changes nothing.
    w.log.clear();
    w.bar->SetActivePane(4);
    w.bar->SetActivePane(6);
    w.bar->SetActivePane(-1);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Appliances hidden", "Deliveries shown"}));
}

TEST(ListPane, IconsKeysAndRightClicksGoToTheLogic) {
    TemplatesWidgets w;
    w.Fill(0, {"Tokyo R-Series", "Osaka T-Series"});
    guiwx::WxListPane& pane = w.List(0);
    wxListCtrl* list = pane.ListView().Widget();
    EXPECT_EQ(list->GetColumnCount(), 2);
    wxListItem refs;
    refs.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
    list->GetColumn(1, refs);
    EXPECT_EQ(refs.GetText(), "Refs");
    EXPECT_EQ(refs.GetAlign(), wxLIST_FORMAT_RIGHT);
    EXPECT_EQ(list->GetColumnWidth(1), 55);
    EXPECT_LE(list->GetColumnWidth(0) + 55, list->GetClientSize().x);
    // The icons sit on the band at the pane's right edge, the list below it.
    const int width = pane.Window()->GetClientSize().x;
    EXPECT_EQ(pane.CreateIcon()->GetRect(), wxRect(width - 33, 1, 16, 16));
    EXPECT_EQ(pane.DeleteIcon()->GetRect(), wxRect(width - 16, 1, 16, 16));
    EXPECT_EQ(list->GetPosition().y, 18);

    Click(pane.CreateIcon());
    Click(pane.DeleteIcon());
    EXPECT_EQ(w.log, (std::vector<std::string>{"Appliances create", "Appliances delete"}));

    w.log.clear();
    wxRect row;
    ASSERT_TRUE(list->GetItemRect(1, row));
    wxdrive::ClickAt(list, row);
    EXPECT_EQ(pane.List().GetSelectionMark(), 1);
    guitest::FocusForKeys(*w.frame, *list);
    wxdrive::PressKey(WXK_DELETE);
    wxdrive::PressKey(WXK_F2);
    // F2 starts no edit by itself: the logic calls EditLabel.
    EXPECT_EQ(list->GetEditControl(), nullptr);
    wxUIActionSimulator simulator;
    simulator.MouseMove(list->ClientToScreen(row.GetPosition() + wxSize(20, row.height / 2)));
    wxdrive::Settle(20);
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    wxdrive::Settle(60);
    // NM_RCLICK comes for the empty area too.
    simulator.MouseMove(list->ClientToScreen(row.GetPosition() + wxSize(20, row.height * 4)));
    wxdrive::Settle(20);
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    wxdrive::Settle(60);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Appliances key 46", "Appliances key 113", "Appliances right click",
                                               "Appliances right click"}));
}

// Keys as the logic knows them: both Del keys delete, F-keys and letters keep
// their virtual-key codes, anything else is no key.
TEST(ListPane, KeysBecomeVirtualKeys) {
    const struct {
        int wxKey;
        int virtualKey;
    } cases[] = {{WXK_DELETE, gui::kKeyDelete}, {WXK_NUMPAD_DELETE, gui::kKeyDelete}, {WXK_F2, gui::kKeyF2},
                 {'a', 'A'},  {'Z', 'Z'},  {'7', '7'},  {WXK_RETURN, 0},  {WXK_NUMPAD_ENTER, 0}};
    for (const auto& c : cases) EXPECT_EQ(guiwx::ToVirtualKey(c.wxKey), c.virtualKey) << c.wxKey;
}

TEST(ListPane, DeliveryRowsShowImagesOfTheStrip) {
    TemplatesWidgets w;
    w.bar->SetActivePane(4);
    guiwx::WxListPane& deliveries = w.List(4);
    deliveries.SetImageList(w.strip.get());
    w.Fill(4, {"Folder", "Mail"});
    deliveries.SetItemImage(0, 37);
    deliveries.SetItemImage(1, 38);
    EXPECT_EQ(deliveries.GetItemImage(0), 37);
    EXPECT_EQ(deliveries.GetItemImage(1), 38);
    EXPECT_EQ(deliveries.GetItemImage(2), -1);
}

TEST(TreePane, IconsKeysAndRightClicksGoToTheLogic) {
    TemplatesWidgets w;
    w.bar->SetActivePane(2);
    wxdrive::Settle(50);
    w.log.clear();
    gui::ITreeView& tree = w.tree->Tree();
    const gui::TreeItem node = tree.InsertItem("Predefined Reports", 9, 11, 0);
    tree.InsertItem("Top Applications", 10, 12, 1, node);
    tree.Expand(node, true);
    tree.SelectItem(node);
    w.log.clear();
    Click(w.tree->CreateIcon());
    Click(w.tree->DeleteIcon());
    guitest::FocusForKeys(*w.frame, *w.tree->TreeView().Widget());
    wxdrive::PressKey(WXK_DELETE);
    wxdrive::PressKey(WXK_F2);
    EXPECT_EQ(w.tree->TreeView().Widget()->GetEditControl(), nullptr);
    // Right clicks on a node and on the empty area.
    wxTreeCtrl* widget = w.tree->TreeView().Widget();
    wxRect nodeRect;
    ASSERT_TRUE(widget->GetBoundingRect(guiwx::WxTreeView::ToId(node), nodeRect, true));
    wxUIActionSimulator simulator;
    for (const wxPoint at : {nodeRect.GetPosition() + wxSize(4, nodeRect.height / 2),
                             wxPoint(nodeRect.x + 4, nodeRect.GetBottom() + 120)}) {
        simulator.MouseMove(widget->ClientToScreen(at));
        wxdrive::Settle(20);
        simulator.MouseClick(wxMOUSE_BTN_RIGHT);
        wxdrive::Settle(60);
    }
    EXPECT_EQ(w.log, (std::vector<std::string>{"Report Data create", "Report Data delete", "Report Data key 46",
                                               "Report Data key 113", "Report Data right click",
                                               "Report Data right click"}));
    // A few nodes with the strip's pictures, for the eye.
    tree.InsertItem("Application Usage and Risk", 30, 32, 2, node);
    const gui::TreeItem custom = tree.InsertItem("Custom Reports", 25, 27, 0);
    tree.InsertItem("Traffic by Port", 26, 28, 3, custom);
    const gui::TreeItem security = tree.InsertItem("Security Reports", 41, 41, 0);
    tree.InsertItem("IPS Events", 42, 42, 4, security);
    tree.Expand(custom, true);
    tree.Expand(security, true);
    wxdrive::Settle(100);
    EXPECT_FALSE(guitest::SaveScreenshot(*w.frame, "templates-widgets-tree").empty());
}

// The report editor's lists: a click below the last row keeps the selection;
// the plain list drops it, which is what the swallowing mends.
TEST(EmptyAreaClicks, KeepTheSelectionOnlyWhereSwallowed) {
    for (bool swallow : {false, true}) {
        SCOPED_TRACE(swallow);
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "lists", wxPoint(0, 0), wxSize(400, 300));
        {
            guiwx::WxListView list(frame, wxID_ANY);
            list.InsertColumn(0, "Description", 300);
            for (const char* name : {"Appliance A", "Appliance B"}) list.InsertItem(list.GetItemCount(), name, 0);
            if (swallow) guiwx::SwallowEmptyAreaClicks(list.Widget());
            frame->Show();
            frame->Raise();
            wxdrive::Settle(150);
            wxRect row;
            ASSERT_TRUE(list.Widget()->GetItemRect(1, row));
            wxdrive::ClickAt(list.Widget(), row);
            ASSERT_EQ(list.GetNextSelected(-1), 1);
            wxdrive::ClickAt(list.Widget(), wxRect(row.x, row.GetBottom() + 60, row.width, 10));
            EXPECT_EQ(list.GetNextSelected(-1), swallow ? 1 : -1);
            // A click on a row still selects it.
            ASSERT_TRUE(list.Widget()->GetItemRect(0, row));
            wxdrive::ClickAt(list.Widget(), row);
            EXPECT_EQ(list.GetNextSelected(-1), 0);
        }
        frame->Destroy();
        wxdrive::Settle(50);
    }
}

TEST(TemplatesWidgets, Screenshot) {
    TemplatesWidgets w;
    // The header band over the editor area, where the tab puts it.
    const int x = 720 / 4 + 13;
    guiwx::WxHeaderBand band(w.page, wxID_ANY, "Appliance \"Osaka T-Series\":");
    band.Window()->SetSize(x, 0, 720 - x, 20);
    w.Fill(0, {"Tokyo R-Series", "Osaka T-Series", "東京 本社", "New Appliance - Configure Me!"});
    w.List(0).List().SetItemText(0, 1, "2");
    w.List(0).List().SetItemState(1, gui::kListItemSelected, gui::kListItemSelected);
    wxdrive::Settle(100);
    EXPECT_FALSE(guitest::SaveScreenshot(*w.frame, "templates-widgets").empty());
}

}  // namespace

namespace {

// The tab's page: the bar takes a quarter of the width, the line stands 6
// pixels right of it, the band and the editor area start 13 pixels right of
// it (the editor 24 pixels down), whatever the page's size.
TEST(TemplatesPanes, FollowThePageSize) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "Templates", wxPoint(0, 0), wxSize(720, 480));
    wxPanel* page = new wxPanel(frame, wxID_ANY);
    {
        guiwx::WxTemplatesPanes panes(page, kProgramFolder);
        frame->Show();
        wxdrive::Settle(150);
        for (const wxSize size : {wxSize(720, 480), wxSize(1001, 600)}) {
            SCOPED_TRACE(size.x);
            frame->SetClientSize(size);
            wxdrive::Settle(100);
            ASSERT_EQ(page->GetClientSize(), size);
            const int q = size.x / 4, x = q + 13;
            EXPECT_EQ(panes.OutlookBar().Window()->GetRect(), wxRect(0, 0, q, size.y));
            EXPECT_EQ(panes.Line()->GetRect(), wxRect(q + 6, 0, 1, size.y + 1));
            EXPECT_EQ(panes.Header().Window()->GetRect(), wxRect(x, 0, size.x - x, 20));
            EXPECT_EQ(panes.EditorArea(), wxRect(x, 24, size.x + 1 - x, size.y + 1 - 24));
        }
        // The buttons in the kinds' order; the delivery list and the tree show the strip.
        EXPECT_EQ(panes.Bar().GetPaneCount(), 6);
        EXPECT_EQ(panes.Bar().GetActivePane(), guiwx::WxTemplatesPanes::kAppliances);
        wxListCtrl* deliveries = panes.ListPane(guiwx::WxTemplatesPanes::kDeliveries).ListView().Widget();
        ASSERT_NE(deliveries->GetImageList(wxIMAGE_LIST_SMALL), nullptr);
        EXPECT_EQ(deliveries->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount(), guiwx::kImageStripCount);
        ASSERT_NE(panes.TreePane().TreeView().Widget()->GetImageList(), nullptr);
        EXPECT_EQ(panes.TreePane().TreeView().Widget()->GetImageList()->GetImageCount(), guiwx::kImageStripCount);
        frame->SetClientSize(wxSize(720, 480));
        panes.Header().SetText("Delivery \"Weekly to the folder\":");
        panes.Bar().SetActivePane(guiwx::WxTemplatesPanes::kDeliveries);
        guiwx::WxListPane& pane = panes.ListPane(guiwx::WxTemplatesPanes::kDeliveries);
        for (const char* name : {"Weekly to the folder", "Mail to the team"}) {
            const int row = pane.List().InsertItem(pane.List().GetItemCount(), name, 0);
            pane.List().SetItemText(row, 1, "1");
        }
        pane.SetItemImage(0, 37);
        pane.SetItemImage(1, 38);
        pane.List().SetItemState(0, gui::kListItemSelected, gui::kListItemSelected);
        wxdrive::Settle(150);
        EXPECT_FALSE(guitest::SaveScreenshot(*frame, "templates-page").empty());
    }
    frame->Destroy();
    wxdrive::Settle(50);
}

}  // namespace
