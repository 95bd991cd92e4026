// The keyboard's walk through the main dialog: Tab from the appliance list
// goes round the whole window and back. Every stop is a control the user
// can see and use, shows that it has the focus (its picture changes when
// the focus leaves it), and the item lists, the pane bar and the tab headers
// are among the stops. The stops are listed in the test's output.

#include "DialogFixture.h"
#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "gui/wx/ReportsPropertyPage.h"
#include "gui/wx/TabulonDialog.h"
#include "gui/wx/WxItemPanes.h"
#include "gui/wx/WxOutlookBar.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/treectrl.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CTabulonDialog;

struct Stop {
    wxWindow* window;
    std::string what;
    bool visible;
    bool enabled;
    bool showsFocus;
};

// The pixels the display shows of `area` (screen coordinates).
std::string Pixels(const wxRect& area) {
    const std::string command = "import -silent -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " rgb:- 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string Describe(wxWindow* window) {
    if (window == nullptr) return "(nothing)";
    std::string text = wxString(window->GetClassInfo()->GetClassName()).utf8_string();
    wxWindow* named = window;
    // The rows of a list or the text of a spin are parts of their control.
    if (window->GetParent() != nullptr && (dynamic_cast<wxListCtrl*>(window->GetParent()) != nullptr)) {
        named = window->GetParent();
        text = std::string("rows of ") + wxString(named->GetClassInfo()->GetClassName()).utf8_string();
    }
    const std::string label = named->GetLabel().utf8_string();
    const std::string name = named->GetName().utf8_string();
    if (!label.empty()) text += " \"" + label + "\"";
    else text += " [" + name + "]";
    return text;
}

// The control a stop belongs to (a list's rows belong to the list).
wxWindow* ControlOf(wxWindow* window) {
    if (window != nullptr && dynamic_cast<wxListCtrl*>(window->GetParent()) != nullptr) return window->GetParent();
    return window;
}

// The control that has the keyboard focus. wx knows none while GTK's focus
// is on an inner part of a control (the button of a drop-down list): then
// the control is found from GTK's focus widget upwards, through the GTK
// library wx has loaded.
wxWindow* FocusedControl(wxWindow& top) {
    if (wxWindow* focus = wxWindow::FindFocus()) return focus;
    using GetFocus = void* (*)(void*);
    using GetParent = void* (*)(void*);
    static const auto getFocus = reinterpret_cast<GetFocus>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
    static const auto getParent = reinterpret_cast<GetParent>(dlsym(RTLD_DEFAULT, "gtk_widget_get_parent"));
    if (getFocus == nullptr || getParent == nullptr) return nullptr;
    std::vector<wxWindow*> all{&top};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (wxWindow* child : all[i]->GetChildren()) all.push_back(child);
    }
    for (void* widget = getFocus(top.GetHandle()); widget != nullptr; widget = getParent(widget)) {
        for (wxWindow* window : all) {
            if (window != &top && window->GetHandle() == widget) return window;
        }
    }
    return nullptr;
}

// Presses Tab from `start` until the focus comes back to it (at most `most`
// times). A stop shows its focus when its picture changes as the focus
// leaves it.
std::vector<Stop> WalkFrom(CTabulonDialog& dialog, wxWindow& start, int most = 80) {
    FocusForKeys(dialog, start);
    wxdrive::Settle(100);
    std::vector<Stop> stops;
    wxWindow* const first = FocusedControl(dialog);
    // The start is the first stop.
    stops.push_back({first, Describe(first), first != nullptr && first->IsShownOnScreen(),
                     first != nullptr && first->IsEnabled(), false});
    wxRect focusedArea = first != nullptr ? ControlOf(first)->GetScreenRect() : wxRect();
    std::string focusedPicture = Pixels(focusedArea);
    for (int i = 0; i < most; ++i) {
        wxdrive::PressKey(WXK_TAB);
        wxdrive::Settle(120);
        wxWindow* now = FocusedControl(dialog);
        if (!stops.empty() && stops.back().window != nullptr) {
            stops.back().showsFocus = Pixels(focusedArea) != focusedPicture;
        }
        if (now == first) break;
        if (now == nullptr) {
            // The focus left the window's controls (or went to none).
            stops.push_back({nullptr, "(no focus)", false, false, true});
            focusedArea = wxRect();
            focusedPicture.clear();
            continue;
        }
        stops.push_back({now, Describe(now), now->IsShownOnScreen(), now->IsEnabled(), false});
        focusedArea = ControlOf(now)->GetScreenRect();
        focusedPicture = Pixels(focusedArea);
    }
    return stops;
}

bool Reached(const std::vector<Stop>& stops, wxWindow* control) {
    for (const Stop& stop : stops) {
        for (wxWindow* w = stop.window; w != nullptr; w = w->GetParent()) {
            if (w == control) return true;
        }
    }
    return false;
}

void CheckStops(const std::vector<Stop>& stops, const std::string& walk) {
    std::string listing;
    for (const Stop& stop : stops) {
        listing += "  " + stop.what + (stop.visible ? "" : " HIDDEN") + (stop.enabled ? "" : " DISABLED") +
                   (stop.showsFocus ? "" : " NO-VISIBLE-FOCUS") + "\n";
    }
    std::printf("%s: %zu stops\n%s", walk.c_str(), stops.size(), listing.c_str());
    for (const Stop& stop : stops) {
        EXPECT_TRUE(stop.visible) << walk << ": " << stop.what;
        EXPECT_TRUE(stop.enabled) << walk << ": " << stop.what;
        EXPECT_TRUE(stop.showsFocus) << walk << ": " << stop.what;
    }
}

// The stops inside `area` come in reading order: row by row from the top,
// left to right within a row.
void CheckReadingOrder(const std::vector<Stop>& stops, wxWindow* area, const std::string& walk) {
    const wxRect bounds = area->GetScreenRect();
    const wxRect* previous = nullptr;
    wxRect last;
    std::string lastWhat;
    for (const Stop& stop : stops) {
        if (stop.window == nullptr) continue;
        const wxRect rect = ControlOf(stop.window)->GetScreenRect();
        if (!bounds.Contains(rect.GetTopLeft())) continue;
        if (previous != nullptr) {
            const bool sameRow = std::abs(rect.y - last.y) <= 8;
            EXPECT_TRUE(sameRow ? rect.x > last.x : rect.y > last.y)
                << walk << ": " << stop.what << " comes after " << lastWhat;
        }
        last = rect;
        lastWhat = stop.what;
        previous = &last;
    }
}

int IndexOf(const std::vector<Stop>& stops, wxWindow* control) {
    for (std::size_t i = 0; i < stops.size(); ++i) {
        for (wxWindow* w = stops[i].window; w != nullptr; w = w->GetParent()) {
            if (w == control) return static_cast<int>(i);
        }
    }
    return -1;
}

class FocusWalkWx : public DialogTest {};

TEST_F(FocusWalkWx, TabGoesRoundTheTemplatesTabThroughVisibleControls) {
    CTabulonDialog& dialog = Open();
    gui::CTemplatesPropertyPage& templates = *dialog.GetTemplatesPage();
    wxListCtrl* appliances = templates.ListPane(gui::ETemplateKind::Appliance).ListView().Widget();
    const std::vector<Stop> stops = WalkFrom(dialog, *appliances);
    CheckStops(stops, "Templates, appliances");
    ASSERT_FALSE(stops.empty());
    EXPECT_LT(stops.size(), 80u) << "Tab did not come back to the appliance list";
    EXPECT_TRUE(Reached(stops, dialog.GetTabCtrl())) << "the tab headers";
    guiwx::WxOutlookBar& bar = templates.GetPanes().OutlookBar();
    bool button = false;
    for (int i = 0; i < bar.GetPaneCount(); ++i) button = button || Reached(stops, bar.Button(i));
    EXPECT_TRUE(button) << "the pane bar";
    EXPECT_TRUE(Reached(stops, dialog.GetSaveButton()) || !dialog.GetSaveButton()->IsEnabled());
    EXPECT_TRUE(Reached(stops, dialog.GetExitButton()));
    // As the window reads: the tab headers, the open pane's button, its
    // list (where the walk began), the buttons below it, the editor page,
    // then About, Save and Exit.
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(IndexOf(stops, bar.Button(0)), static_cast<int>(stops.size()) - 1);
    EXPECT_EQ(stops[stops.size() - 2].window, dialog.GetTabCtrl());
    EXPECT_EQ(ControlOf(stops[0].window), appliances);
    for (int i = 1; i < bar.GetPaneCount(); ++i) EXPECT_EQ(IndexOf(stops, bar.Button(i)), i) << i;
    EXPECT_LT(IndexOf(stops, dialog.GetAboutButton()), IndexOf(stops, dialog.GetExitButton()));
    CheckReadingOrder(stops, templates.AppliancePage()->Window(), "Templates, appliance page");
}

TEST_F(FocusWalkWx, TabGoesRoundTheReportsTabThroughVisibleControls) {
    CTabulonDialog& dialog = Open();
    dialog.GetLogic().OnCtrlTab();
    wxdrive::Settle(200);
    gui::CReportsPropertyPage& reports = *dialog.GetReportsPage();
    wxListCtrl* list = reports.ListView().Widget();
    ASSERT_TRUE(list->IsShownOnScreen());
    const std::vector<Stop> stops = WalkFrom(dialog, *list);
    CheckStops(stops, "Reports");
    ASSERT_FALSE(stops.empty());
    EXPECT_LT(stops.size(), 80u) << "Tab did not come back to the report list";
    EXPECT_TRUE(Reached(stops, dialog.GetTabCtrl())) << "the tab headers";
    for (const gui::EEditorList which :
         {gui::EEditorList::Appliances, gui::EEditorList::ReportData, gui::EEditorList::Deliveries}) {
        EXPECT_TRUE(Reached(stops, reports.GetEditorPage().ListView(which).Widget())) << static_cast<int>(which);
    }
    EXPECT_EQ(stops.back().window, dialog.GetTabCtrl());
    CheckReadingOrder(stops, reports.GetEditorPage().Widget(), "Reports, report editor");
}

}  // namespace
