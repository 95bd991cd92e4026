// The contract suites of the ports against the wx adapters, driven under the
// test display as the administrator would drive them.

#include "contracts/CheckContract.h"
#include "contracts/ComboBoxContract.h"
#include "contracts/ListViewContract.h"
#include "contracts/PopupMenuContract.h"
#include "contracts/ProgressContract.h"
#include "contracts/StaticContract.h"
#include "contracts/TextEditContract.h"
#include "contracts/TreeViewContract.h"
#include "contracts/WindowContract.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxListView.h"
#include "gui/wx/WxTextEdit.h"
#include "gui/wx/WxTreeView.h"
#include "wx/WxDrive.h"
#include "WxTestHelpers.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <memory>

namespace {

using namespace contracts;
using namespace guiwx;
using wxdrive::Settle;
using wxdrive::TestFrame;

// The adapter goes with its widget.
struct DestroyWidget {
    // The window is fetched before the adapter is deleted, as it could not be asked for
    // afterwards. The adapter goes first, so its destructor still finds a living widget; Destroy()
    // then removes the widget from the shared test frame, where it would otherwise lie under the
    // next one at the same place.
    template <typename Adapter>
    void operator()(Adapter* adapter) const {
        wxWindow* window = adapter->Window();
        delete adapter;
        if (window != nullptr) window->Destroy();
    }
};
// With the default deleter only the adapter would go, and the widget would stay in the test frame.
template <typename Adapter>
using Owned = std::unique_ptr<Adapter, DestroyWidget>;

// Gives the widget a fixed place in the test frame and shows it, so that simulated clicks have
// something visible to hit. The raw pointer passed in belongs to the returned owner from here on.
template <typename Adapter>
Owned<Adapter> Place(Adapter* adapter, const wxRect& rect = wxRect(10, 10, 300, 200)) {
    adapter->Window()->SetSize(rect);
    adapter->Window()->Show();
    return Owned<Adapter>(adapter);
}

// Base of the traits, which gives a suite Settle() without arguments. Inside the derived traits
// this name hides the imported wxdrive::Settle, so calls with a time there have to be written with
// the namespace.
struct WxSettle {
    static void Settle() { wxdrive::Settle(); }
};

struct WxButtonTraits : WxSettle {
    static Owned<WxButton> Make() { return Place(new WxButton(TestFrame(), wxID_ANY, "&Save"), wxRect(10, 10, 100, 30)); }
};

struct WxStaticTraits : WxSettle {
    static Owned<WxStatic> Make() { return Place(new WxStatic(TestFrame(), wxID_ANY, "static"), wxRect(10, 10, 300, 20)); }
};

struct WxHeaderBandTraits : WxSettle {
    static Owned<WxHeaderBand> Make() {
        return Place(new WxHeaderBand(TestFrame(), wxID_ANY, "Appliances"), wxRect(10, 10, 300, 20));
    }
};

struct WxProgressTraits : WxSettle {
    static Owned<WxProgress> Make() { return Place(new WxProgress(TestFrame(), wxID_ANY), wxRect(10, 10, 300, 20)); }
};

struct WxTextEditTraits : WxSettle {
    // The default argument lets the same function serve a suite that calls Make() without a kind,
    // such as the window contract. A kind that is neither MultiLine nor Password becomes
    // SingleLine.
    static Owned<WxTextEdit> Make(EditKind kind = EditKind::SingleLine) {
        const EEditKind wxKind = kind == EditKind::MultiLine ? EEditKind::MultiLine
                                 : kind == EditKind::Password ? EEditKind::Password
                                                              : EEditKind::SingleLine;
        const int height = kind == EditKind::MultiLine ? 120 : 30;
        return Place(new WxTextEdit(TestFrame(), wxID_ANY, wxKind), wxRect(10, 10, 400, height));
    }
    // The cast is unchecked and holds because the edit comes from Make() above. The result of
    // TypeInto() is passed on, so a suite can tell whether the text arrived.
    static bool Type(ITextEdit& edit, const std::string& text) {
        wxTextCtrl* control = static_cast<WxTextEdit&>(edit).Widget();
        return wxdrive::TypeInto(*control, control, text);
    }
};

// Ends a running in-place edit as the administrator does: Esc, or the text and Enter.
inline void EndEdit(wxTextCtrl* edit, const std::optional<std::string>& text) {
    // This ends only EndEdit() itself; the calling function carries on and makes its own check.
    ASSERT_NE(edit, nullptr) << "no label edit running";
    // No text means Esc, while an empty string is still a text: it clears the label and confirms
    // with Enter. SetValue() replaces the whole content, so nothing of the old label remains.
    if (text) edit->SetValue(ToWx(*text));
    // The key goes to whichever window has the focus, so the edit takes the focus and gets time to
    // receive it before the key is pressed.
    edit->SetFocus();
    Settle(20);
    wxdrive::PressKey(text ? WXK_RETURN : WXK_ESCAPE);
}

struct WxListViewTraits : WxSettle {
    static Owned<WxListView> Make() {
        auto list = Place(new WxListView(TestFrame(), wxID_ANY));
        // The columns are part of the fresh list. Their widths add up to 290, within the 300
        // pixels that Place() gives by default.
        list->InsertColumn(0, "Description", 200);
        list->InsertColumn(1, "Address", 90);
        return list;
    }
    static void Click(IListView& list, int row) {
        wxListCtrl* widget = static_cast<WxListView&>(list).Widget();
        wxRect rect;
        // The label rectangle keeps the click on the row's text instead of its icon. An invalid
        // row gives false and ends the function before a click at a meaningless place.
        ASSERT_TRUE(widget->GetItemRect(row, rect, wxLIST_RECT_LABEL));
        wxdrive::ClickAt(widget, rect);
    }
    static bool TypeLabel(IListView& list, const std::string& text) {
        wxListCtrl* widget = static_cast<WxListView&>(list).Widget();
        wxTextCtrl* edit = widget->GetEditControl();
        // Without a running label edit the pointer is null and the result is false, so nothing is
        // typed into another control.
        return edit != nullptr && wxdrive::TypeInto(*edit, edit, text);
    }
    static void EndLabelEdit(IListView& list, const std::optional<std::string>& text) {
        wxListCtrl* widget = static_cast<WxListView&>(list).Widget();
        EndEdit(widget->GetEditControl(), text);
        // The control may disappear only some time after the key, so this polls until it is gone.
        // A suite that looked sooner could still find the old edit.
        EXPECT_TRUE(wxdrive::SettleUntil([widget] { return widget->GetEditControl() == nullptr; }));
    }
};

struct WxTreeViewTraits : WxSettle {
    static Owned<WxTreeView> Make() { return Place(new WxTreeView(TestFrame(), wxID_ANY)); }
    static void Click(ITreeView& tree, TreeItem item) {
        wxTreeCtrl* widget = static_cast<WxTreeView&>(tree).Widget();
        wxRect rect;
        // The last argument asks for the text alone, without the rest of the row. The call fails
        // for an item that is not visible, for example below a collapsed parent, so a suite has to
        // expand or scroll to it first.
        ASSERT_TRUE(widget->GetBoundingRect(WxTreeView::ToId(item), rect, true));
        wxdrive::ClickAt(widget, rect);
    }
    static bool IsEditingLabel(ITreeView& tree) {
        // A label edit may open with a delay after the click or call that asked for it, so events
        // run for a moment before the answer is taken.
        wxdrive::Settle(20);
        return static_cast<WxTreeView&>(tree).Widget()->GetEditControl() != nullptr;
    }
    static bool TypeLabel(ITreeView& tree, const std::string& text) {
        wxTextCtrl* edit = static_cast<WxTreeView&>(tree).Widget()->GetEditControl();
        return edit != nullptr && wxdrive::TypeInto(*edit, edit, text);
    }
    static void EndLabelEdit(ITreeView& tree, const std::optional<std::string>& text) {
        wxTreeCtrl* widget = static_cast<WxTreeView&>(tree).Widget();
        EndEdit(widget->GetEditControl(), text);
        EXPECT_TRUE(wxdrive::SettleUntil([widget] { return widget->GetEditControl() == nullptr; }));
    }
};

struct WxComboBoxTraits : WxSettle {
    static Owned<WxComboBox> Make(bool editable = false) {
        return Place(new WxComboBox(TestFrame(), wxID_ANY, editable), wxRect(10, 10, 200, 30));
    }
    // Picking from the open list needs the pointer on GTK's popup; the choice
    // is posted as GTK reports it.
    static void Choose(IComboBox& combo, int index) {
        auto& box = static_cast<WxComboBox&>(combo);
        wxControlWithItems* widget = box.Widget();
        // SetSelection() changes the widget without sending an event, so the event is built by
        // hand below. Its type depends on the widget: an editable box reports wxEVT_COMBOBOX, a
        // plain choice wxEVT_CHOICE.
        widget->SetSelection(index);
        wxCommandEvent event(box.EditableWidget() != nullptr ? wxEVT_COMBOBOX : wxEVT_CHOICE, widget->GetId());
        event.SetEventObject(widget);
        // Handlers read the chosen index and text from the event, so both are filled in as in a
        // real choice. The index has to be that of an existing entry, since it is also used to
        // fetch the text.
        event.SetInt(index);
        event.SetString(widget->GetString(static_cast<unsigned>(index)));
        widget->HandleWindowEvent(event);
        Settle();
    }
    static void Type(IComboBox& combo, const std::string& text) {
        wxComboBox* widget = static_cast<WxComboBox&>(combo).EditableWidget();
        // EditableWidget() is null for a box made without the editable flag, so only a box from
        // Make(true) can be typed into.
        ASSERT_NE(widget, nullptr);
        wxdrive::TypeInto(*widget, widget, text);
    }
};

struct WxCheckTraits : WxSettle {
    static Owned<WxCheck> Make() {
        return Place(new WxCheck(TestFrame(), wxID_ANY, WxCheck::EKind::CheckBox, "check"), wxRect(10, 10, 200, 30));
    }
    static std::vector<Owned<WxCheck>> MakeRadioGroup(int count) {
        std::vector<Owned<WxCheck>> group;
        // Only the first button carries wxRB_GROUP; those created after it without the flag join
        // its group, so the order of creation matters. The tops are at 10, 45, 80 and so on, which
        // leaves 5 pixels between buttons of height 30.
        for (int i = 0; i < count; ++i) {
            group.push_back(Place(new WxCheck(TestFrame(), wxID_ANY, WxCheck::EKind::Radio, "radio " + std::to_string(i),
                                              i == 0 ? wxRB_GROUP : 0),
                                  wxRect(10, 10 + 35 * i, 200, 30)));
        }
        return group;
    }
    static void Click(ICheck& check) {
        wxWindow* widget = static_cast<WxCheck&>(check).Window();
        // The rectangle starts at 0,0 and is in the widget's own coordinates, as the rectangles of
        // the list and the tree are.
        wxdrive::ClickAt(widget, wxRect(widget->GetClientSize()));
    }
};

struct WxPopupMenusTraits {
    static std::unique_ptr<WxPopupMenus> Make() { return std::make_unique<WxPopupMenus>(TestFrame()); }
    // Keys for the menu once it is up: Down to the command (GTK skips grayed
    // entries and separators), then Enter; Esc dismisses.
    static void ScriptKeys(std::vector<int> keys) {
        // An open popup menu holds up its caller, so the keys have to be arranged before it opens.
        // The timer is on the heap and the lambda has its own copy of the keys, because this
        // function has returned by the time they are sent.
        auto* timer = new wxTimer;
        timer->Bind(wxEVT_TIMER, [timer, keys](wxTimerEvent&) {
            wxUIActionSimulator simulator;
            for (int key : keys) {
                simulator.Char(key);
                wxMilliSleep(30);
            }
            // The timer is deleted later from the event loop, as deleting it here would destroy
            // the handler while it is still running.
            wxTheApp->CallAfter([timer] { delete timer; });
        });
        // The menu has to be up when this delay ends, so a suite calls the script directly before
        // it opens the menu.
        timer->StartOnce(400);
    }
    // Counts one Down for each enabled plain entry up to the wanted one. With an enabled entry, a
    // grayed one, a separator and the wanted entry, the keys are Down, Down, Enter. The command
    // has to be an enabled entry of the top level; otherwise the loop runs to the end and Enter
    // falls on some other entry.
    static void ScriptChoice(IPopupMenus&, const MenuModel& model, int command) {
        std::vector<int> keys;
        for (const MenuEntry& entry : model.entries) {
            if (entry.separator || entry.grayed || !entry.submenu.empty()) continue;
            keys.push_back(WXK_DOWN);
            if (entry.id == command) break;
        }
        keys.push_back(WXK_RETURN);
        ScriptKeys(keys);
    }
    static void ScriptDismiss(IPopupMenus&) { ScriptKeys({WXK_ESCAPE}); }
};

using WindowTraits = ::testing::Types<WxButtonTraits, WxTextEditTraits, WxListViewTraits, WxTreeViewTraits,
                                      WxComboBoxTraits, WxCheckTraits, WxStaticTraits, WxHeaderBandTraits,
                                      WxProgressTraits>;
// The window contract runs once for each type in the list above, so a new adapter is covered only
// after its traits are added there. The suites below take a single type each.
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, WindowContract, WindowTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, TextEditContract, WxTextEditTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, ListViewContract, WxListViewTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, TreeViewContract, WxTreeViewTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, ComboBoxContract, WxComboBoxTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, CheckContract, WxCheckTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, StaticContract, WxStaticTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, HeaderBandContract, WxHeaderBandTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, ProgressContract, WxProgressTraits);
// The popup menu has a suite of its own and is not in the window list, because its traits make no
// widget to place in the frame.
INSTANTIATE_TYPED_TEST_SUITE_P(Wx, PopupMenuContract, WxPopupMenusTraits);

// What only the toolkit side has: the band's paint, the gauge behind the
// position, the wx menu of a model.
TEST(WxAdaptersTest, TheHeaderBandPaintsWhiteTextOnItsBlue) {
    auto band = WxHeaderBandTraits::Make();
    band->SetText("Appliances");
    wxBitmap bitmap(200, 20, 24);
    {
        // The block ends the memory DC before the bitmap is converted; while selected into a DC
        // the bitmap should not be read elsewhere.
        wxMemoryDC dc(bitmap);
        band->Draw(dc, wxSize(200, 20));
    }
    const wxImage image = bitmap.ConvertToImage();
    // The top right corner is away from the text at the left, so it shows the plain background.
    EXPECT_EQ(wxColour(image.GetRed(199, 0), image.GetGreen(199, 0), image.GetBlue(199, 0)), wxColour(54, 82, 126));
    int white = 0;
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 20; ++y) {
            // Only pure white counts, so the blended edge pixels of smooth letters are left out.
            // The low threshold of 10 leaves room for different fonts.
            if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255) ++white;
        }
    }
    EXPECT_GT(white, 10) << "the text is white";
}

TEST(WxAdaptersTest, TheGaugeShowsThePositionWithinTheRange) {
    auto progress = WxProgressTraits::Make();
    progress->SetRange(10, 20);
    progress->SetStep(4);
    progress->SetPos(18);
    // The gauge counts from zero, so position 18 in the range 10 to 20 is shown as 18 - 10 = 8,
    // and its own range is 10.
    EXPECT_EQ(progress->Widget()->GetValue(), 8);
    // One step of 4 leads from 18 to 22, past the upper end of 20. The position starts again at
    // the lower end, 10, which the gauge shows as 0.
    progress->StepIt();
    EXPECT_EQ(progress->Widget()->GetValue(), 0);
    EXPECT_EQ(progress->Widget()->GetRange(), 10);
    progress->SetMarquee(true, 10);
    // Lets the marquee run for a while, so the check after it is switched off proves that the
    // movement left no value behind in the gauge.
    Settle(60);
    progress->SetMarquee(false);
    EXPECT_EQ(progress->Widget()->GetValue(), 0);
}

TEST(WxAdaptersTest, AMenuModelBecomesTheSameWxMenu) {
    const auto built = WxPopupMenus::BuildMenu(ItemCommandsMenu());
    // The count includes separators and the submenu's entry. It has to be right before the items
    // are used by index, up to items[5].
    ASSERT_EQ(built.menu->GetMenuItemCount(), 6u);
    const auto items = built.menu->GetMenuItems();
    EXPECT_EQ(items[0]->GetItemLabelText(), "Create");
    EXPECT_TRUE(items[0]->IsEnabled());
    // The wx menu has ids of its own, and commands leads from such an id back to the model's
    // command. A grayed entry is in the map as well.
    EXPECT_EQ(built.commands.at(items[1]->GetId()), 32772);
    EXPECT_FALSE(items[1]->IsEnabled());
    EXPECT_TRUE(items[2]->IsSeparator());
    ASSERT_NE(items[5]->GetSubMenu(), nullptr);
    const wxMenuItem* sub = items[5]->GetSubMenu()->FindItemByPosition(0);
    EXPECT_EQ(sub->GetItemLabelText(), wxString::FromUTF8("日本語"));
    // Entries of a submenu are found in the same map as those of the top level, so one lookup
    // serves the whole menu.
    EXPECT_EQ(built.commands.at(sub->GetId()), 32780);
}


// Every adapter in one small window, for review: controls.png.
TEST(WxAdaptersTest, ControlsScreenshot) {
    // The dialog is declared before the adapters and so destroyed after them; it then takes its
    // child widgets with it. For this reason the adapters can be plain locals here, without Owned.
    wxDialog window(nullptr, wxID_ANY, "Veltrane Tabulon", wxPoint(20, 20), wxSize(660, 420));
    window.SetBackgroundColour(*wxWHITE);
    const auto at = [](WxWindow& control, int x, int y, int w, int h) { control.Window()->SetSize(x, y, w, h); };

    WxHeaderBand band(&window, wxID_ANY, "Appliances");
    at(band, 10, 10, 300, 20);
    WxListView list(&window, wxID_ANY);
    at(list, 10, 30, 300, 120);
    list.InsertColumn(0, "Description", 180);
    list.InsertColumn(1, "Address", 110);
    list.InsertItem(0, "Head office", 1);
    list.SetItemText(0, 1, "192.0.2.10");
    list.InsertItem(1, "大阪支社", 2);
    list.SetItemText(1, 1, "198.51.100.7");
    list.SetItemState(1, kListItemSelected | kListItemFocused, kListItemSelected | kListItemFocused);

    WxHeaderBand treeBand(&window, wxID_ANY, "Report Data");
    at(treeBand, 10, 160, 300, 20);
    WxTreeView tree(&window, wxID_ANY);
    at(tree, 10, 180, 300, 190);
    const TreeItem predefined = tree.InsertItem("Predefined Reports", -1, -1, 0);
    tree.InsertItem("Top Applications", -1, -1, 1, predefined);
    const TreeItem users = tree.InsertItem("Top Users", -1, -1, 2, predefined);
    const TreeItem custom = tree.InsertItem("Custom Reports", -1, -1, 0);
    tree.InsertItem("日次レポート", -1, -1, 3, custom);
    // The branches are expanded after their children are in place, as an item without children has
    // nothing to expand. Top Users is selected last, when its parent is already open and the
    // selection can be seen.
    tree.Expand(predefined, true);
    tree.Expand(custom, true);
    tree.SelectItem(users);

    WxStatic layoutLabel(&window, wxID_ANY, "Layout:");
    at(layoutLabel, 330, 14, 90, 20);
    WxComboBox layout(&window, wxID_ANY, false);
    at(layout, 430, 10, 210, 30);
    layout.InsertString(-1, "Corporate");
    layout.InsertString(-1, "日本語レイアウト");
    layout.SetCurSel(1);
    WxStatic nameLabel(&window, wxID_ANY, "Description:");
    at(nameLabel, 330, 54, 90, 20);
    WxTextEdit name(&window, wxID_ANY, EEditKind::SingleLine);
    at(name, 430, 50, 210, 30);
    name.SetText("週次レポート");
    WxStatic passwordLabel(&window, wxID_ANY, "Password:");
    at(passwordLabel, 330, 94, 90, 20);
    WxTextEdit password(&window, wxID_ANY, EEditKind::Password);
    at(password, 430, 90, 210, 30);
    password.SetText("secret");
    WxTextEdit body(&window, wxID_ANY, EEditKind::MultiLine);
    at(body, 330, 130, 310, 70);
    body.SetText("Dear administrator,\nthe weekly report is attached.\nよろしくお願いします。");
    WxCheck logging(&window, wxID_ANY, WxCheck::EKind::CheckBox, "Use TLS");
    at(logging, 330, 210, 150, 25);
    logging.SetCheck(true);
    // Starts the radio group that Weekly joins by following without the flag, so checking Weekly
    // leaves Daily unchecked.
    WxCheck daily(&window, wxID_ANY, WxCheck::EKind::Radio, "Daily", wxRB_GROUP);
    at(daily, 330, 240, 90, 25);
    WxCheck weekly(&window, wxID_ANY, WxCheck::EKind::Radio, "Weekly");
    at(weekly, 420, 240, 90, 25);
    weekly.SetCheck(true);
    WxStatic result(&window, wxID_ANY, "Connection successful");
    at(result, 330, 275, 310, 20);
    result.SetTextColour(Rgb{0, 130, 0});
    WxProgress progress(&window, wxID_ANY);
    at(progress, 330, 305, 310, 20);
    progress.SetRange(0, 100);
    progress.SetPos(35);
    WxButton run(&window, wxID_ANY, "&Run Now");
    at(run, 540, 340, 100, 32);

    // Show() returns at once, unlike ShowModal(), so the test can go on. Pump() then lets the
    // controls paint themselves before the picture is taken.
    window.Show();
    guitest::Pump();
    const std::string shot = guitest::SaveScreenshot(window, "controls");
    EXPECT_FALSE(shot.empty());
    window.Hide();
}

}  // namespace
