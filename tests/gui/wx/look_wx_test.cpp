// How the window looks where the toolkit decides it: message boxes with their
// icon, the program icon on the window and in the About box, drop-down lists
// that take no typing, band texts that stop short of their icons, and menus
// that stay narrow with a long item name.

#include "DialogFixture.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/wx/ApplianceConfigPage.h"
#include "gui/wx/ReportsPropertyPage.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/WxControls.h"
#include "gui/wx/WxDeliveryPage.h"
#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxLayoutPage.h"
#include "gui/wx/WxMessageBoxes.h"
#include "gui/wx/WxPaneImages.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/generic/statbmpg.h>
#include <wx/statbmp.h>
#include <wx/textentry.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CTabulonDialog;

// The picture a dialog shows among its children, null without one.
wxStaticBitmap* IconOf(wxWindow& dialog) {
    std::vector<wxWindow*> all{&dialog};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (wxWindow* child : all[i]->GetChildren()) all.push_back(child);
    }
    for (wxWindow* window : all) {
        auto* bitmap = dynamic_cast<wxStaticBitmap*>(window);
        if (bitmap != nullptr && bitmap->IsShown() && bitmap->GetBitmap().IsOk()) return bitmap;
    }
    return nullptr;
}

// Each kind of box shows its standard icon; the box is shown for real (not
// answered by the test hook) and photographed.
TEST(LookWx, MessageBoxesShowTheirIcon) {
    struct Case {
        gui::EMsgIcon icon;
        const char* shot;
    };
    const Case cases[] = {{gui::EMsgIcon::Error, "messagebox-error"},
                          {gui::EMsgIcon::Warning, "messagebox-warning"},
                          {gui::EMsgIcon::Question, "messagebox-question"},
                          {gui::EMsgIcon::Information, "messagebox-information"}};
    wxFrame* owner = wxdrive::TestFrame();
    guiwx::WxMessageBoxes boxes(owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        bool seen = false;
        bool withIcon = false;
        wxTimer look;
        look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows) {
                auto* box = dynamic_cast<wxDialog*>(top);
                if (box == nullptr || !box->IsModal()) continue;
                seen = true;
                withIcon = IconOf(*box) != nullptr;
                SaveScreenshot(*box, std::string("look/") + c.shot);
                box->EndModal(wxID_OK);
                return;
            }
            look.StartOnce(100);
        });
        look.StartOnce(300);
        boxes.Show(gui::MsgBox{"Saving the configuration FAILED!", "Veltrane Tabulon", gui::EMsgButtons::Ok, c.icon});
        EXPECT_TRUE(seen);
        EXPECT_TRUE(withIcon);
    }
}

class LookDialogWx : public DialogTest {};

TEST_F(LookDialogWx, TheWindowAndTheAboutBoxShowTheProgramIcon) {
    CTabulonDialog& dialog = Open();
    EXPECT_FALSE(dialog.GetIcons().IsEmpty()) << "the window has no icon";
    gui::CAboutDlg about(&dialog);
    ASSERT_NE(about.GetIcon(), nullptr);
    EXPECT_TRUE(about.GetIcon()->GetBitmap().IsOk());
    EXPECT_EQ(about.GetIcon()->GetBitmap().GetWidth(), 32);
    about.Show();
    Pump();
    SaveScreenshot(about, "look/about");
    about.Hide();
}

// Every list to choose from is a plain drop-down: no text entry, so no
// text cursor and nothing to type into.
TEST_F(LookDialogWx, DropDownListsTakeNoTyping) {
    CTabulonDialog& dialog = Open();
    gui::CTemplatesPropertyPage& templates = *dialog.GetTemplatesPage();
    gui::CReportEditorPage& editor = dialog.GetReportsPage()->GetEditorPage();
    struct Case {
        const char* name;
        wxWindow* window;
    };
    const Case cases[] = {
        {"report layout", editor.LayoutCombo().Widget()},
        {"report AD server", editor.ADServerCombo().Widget()},
        {"appliance type", templates.AppliancePage()->Window()->FindWindow(gui::CApplianceConfigPage::kIdType)},
        {"delivery type", templates.DeliveryPage()->Control(gui::kDlvType)},
        {"page size", templates.LayoutPage()->Control(gui::kLayPageSize)},
        {"font", templates.LayoutPage()->Control(gui::kLayFont)},
        {"language", templates.LayoutPage()->Control(gui::kLayLanguage)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.window, nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<wxTextEntry*>(c.window), nullptr) << c.name << " takes typing";
    }
}

// A band's text ends short of its icons, shortened with "...", however long
// the name in it.
TEST(LookWx, ABandTextStopsBeforeItsIcons) {
    wxFrame* frame = wxdrive::TestFrame();
    guiwx::WxHeaderBand band(frame, wxID_ANY,
                             "Data for \"Firewall of the northern branch office, second floor, rack 4\":");
    wxPanel* panel = band.Widget();
    panel->SetSize(0, 0, 300, 20);
    wxBitmap picture(16, 16);
    {
        wxMemoryDC dc(picture);
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
    }
    auto* add = new wxGenericStaticBitmap(panel, wxID_ANY, picture, wxPoint(262, 2), wxSize(16, 16));
    auto* remove = new wxGenericStaticBitmap(panel, wxID_ANY, picture, wxPoint(280, 2), wxSize(16, 16));
    (void)remove;
    wxBitmap drawn(300, 20);
    {
        wxMemoryDC dc(drawn);
        band.Draw(dc, wxSize(300, 20));
    }
    const wxImage image = drawn.ConvertToImage();
    const wxColour back = guiwx::HeaderBandColour();
    int touched = 0;
    for (int x = add->GetPosition().x - 2; x < 300; ++x) {
        for (int y = 0; y < 20; ++y) {
            if (image.GetRed(x, y) != back.Red() || image.GetGreen(x, y) != back.Green() ||
                image.GetBlue(x, y) != back.Blue()) {
                ++touched;
            }
        }
    }
    EXPECT_EQ(touched, 0) << "the text runs under the icons";
    panel->Destroy();
}

// A long appliance name makes no menu as wide as the screen.
TEST(LookWx, LongMenuEntriesAreShortened) {
    const std::string longName(300, 'W');
    gui::MenuModel model;
    gui::MenuEntry entry;
    entry.id = 32775;
    entry.text = longName;
    model.entries.push_back(entry);
    gui::MenuEntry shortEntry;
    shortEntry.id = 32776;
    shortEntry.text = "Firewall Tokyo";
    model.entries.push_back(shortEntry);
    const guiwx::WxPopupMenus::BuiltMenu built = guiwx::WxPopupMenus::BuildMenu(model);
    ASSERT_EQ(built.menu->GetMenuItemCount(), 2u);
    const wxString shortened = built.menu->FindItemByPosition(0)->GetItemLabel();
    EXPECT_LE(shortened.length(), guiwx::WxPopupMenus::kMaxEntryChars);
    EXPECT_TRUE(shortened.EndsWith("...")) << shortened;
    EXPECT_EQ(built.menu->FindItemByPosition(1)->GetItemLabel(), "Firewall Tokyo");
}

}  // namespace
