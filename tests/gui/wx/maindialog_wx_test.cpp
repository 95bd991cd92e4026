// The main dialog on the display: opening, the tabs from the keyboard, the
// size limits and placement, the About box, and the question on closing.

#include "DialogFixture.h"
#include "GuiTestStore.h"
#include "WxTestHelpers.h"
#include "core/ProgramFolders.h"
#include "gui/logic/MainDialogLayout.h"
#include "gui/wx/TabulonDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace guitest;
using gui::CRegistryConfigStore;
using gui::CTabulonDialog;
using winreg::testing::FailNext;
using winreg::testing::RegOp;

// Tests the main window with simulated keys and clicks on the dialog that DialogTest's Open
// returns. Edit changes appliance 0 in memory and marks the configuration modified, while
// StoredApplianceName reads the same appliance from the store, so the two together tell a pending
// change from a saved one. Modal boxes are answered by wxWidgets' testing hook: the expected box
// and its answer are given along with the action that opens it. The last test runs the program as
// a process of its own and judges its exit code and error text.
const char* const kEditedName = "東京のファイアウォール";

// Loads the configuration anew on each call, so a change held only in the window does not show.
// The store must hold an appliance with id 0, or at throws. The name is copied into the result
// before the loaded configuration is destroyed.
std::string StoredApplianceName() { return ReadBack()->m_appliances.at(0)->GetDescription().CStr(); }

// MouseClick presses wherever the pointer already is, so this relies on FocusForKeys to leave the
// pointer over the window.
void Click(wxWindow& window) {
    FocusForKeys(window, window);
    wxUIActionSimulator simulator;
    simulator.MouseClick();
    Pump();
}

// Char presses and releases the key for whichever window has the focus, so callers set the focus
// first. Pump then lets the handlers run before the caller checks the outcome.
void Keys(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator simulator;
    simulator.Char(key, modifiers);
    Pump();
}

class MainDialogWxTest : public DialogTest {
protected:
    // What a page does after a change.
    void Edit() {
        m_dialog->GetLogic().GetConfiguration()->m_appliances.at(0)->SetDescription(kEditedName);
        // The tests rely on this flag for an enabled Save button and for the question on closing.
        m_dialog->GetLogic().SetModified(true);
    }
};

TEST_F(MainDialogWxTest, OpensOnTemplatesWithSaveDisabled) {
    CTabulonDialog& dialog = Open();
    EXPECT_EQ(dialog.GetTitle(), "Veltrane Tabulon");
    wxNotebook& tabs = *dialog.GetTabCtrl();
    // Asserted, since reading the page texts needs both pages to exist.
    ASSERT_EQ(tabs.GetPageCount(), 2u);
    EXPECT_EQ(tabs.GetPageText(0), "Templates");
    EXPECT_EQ(tabs.GetPageText(1), "Reports");
    EXPECT_EQ(tabs.GetSelection(), 0);
    EXPECT_TRUE(dialog.GetTemplatesPage()->IsVisible());
    EXPECT_FALSE(dialog.GetReportsPage()->IsVisible());
    EXPECT_EQ(dialog.GetTemplatesPage()->GetPanel()->GetBackgroundColour(), *wxWHITE);
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    // GetLabel keeps the ampersand that marks the access key, so the key is checked along with the
    // text.
    EXPECT_EQ(dialog.GetSaveButton()->GetLabel(), "&Save");
    EXPECT_EQ(dialog.GetExitButton()->GetLabel(), "&Exit");
    EXPECT_EQ(dialog.GetSaveButton()->GetToolTipText(), "Save configuration changes");
    EXPECT_EQ(dialog.GetExitButton()->GetToolTipText(), "Exit program");
    EXPECT_EQ(dialog.GetAboutButton()->GetLabel(), "&About Veltrane Tabulon...");
    SaveScreenshot(dialog, "main");
}

TEST_F(MainDialogWxTest, CtrlTabTogglesTheTabsFromTheFocusedSaveButton) {
    CTabulonDialog& dialog = Open();
    // A control of the first page whose value goes to `name` on UpdateData(TRUE).
    wxString name = "before";
    // The panel owns the field and deletes it. The validator keeps a pointer to name, so leaving
    // the page writes this local variable and coming back reads it.
    auto* field = new wxTextCtrl(dialog.GetTemplatesPage()->GetPanel(), wxID_ANY, "", wxPoint(10, 10),
                                 wxSize(200, -1), 0, wxTextValidator(wxFILTER_NONE, &name));
    // ChangeValue sends no text event, so the field changes without any handler taking it for
    // typing.
    field->ChangeValue("typed on the page");
    Edit();
    ASSERT_TRUE(dialog.GetSaveButton()->IsEnabled());
    FocusForKeys(dialog, *dialog.GetSaveButton());
    ASSERT_EQ(wxWindow::FindFocus(), dialog.GetSaveButton());

    struct Step {
        const char* keys;
        int modifiers;
        int selected;
    };
    // With two tabs both directions wrap round: Ctrl+Tab goes from 0 to 1 and back to 0, then
    // Ctrl+Shift+Tab goes from 0 to 1 and again to 0.
    for (const Step& step : {Step{"Ctrl+Tab", wxMOD_CONTROL, 1}, Step{"Ctrl+Tab", wxMOD_CONTROL, 0},
                             Step{"Ctrl+Shift+Tab", wxMOD_CONTROL | wxMOD_SHIFT, 1},
                             Step{"Ctrl+Shift+Tab", wxMOD_CONTROL | wxMOD_SHIFT, 0}}) {
        SCOPED_TRACE(step.keys);
        // Set again in each round, because a page switch may move the focus and the keys must work
        // from a button outside the tabs.
        FocusForKeys(dialog, *dialog.GetSaveButton());
        Keys(WXK_TAB, step.modifiers);
        EXPECT_EQ(dialog.GetTabCtrl()->GetSelection(), step.selected);
        EXPECT_EQ(dialog.GetTemplatesPage()->IsVisible(), step.selected == 0);
        EXPECT_EQ(dialog.GetReportsPage()->IsVisible(), step.selected == 1);
        if (step.selected == 1) {
            // The page left handed its controls' values over.
            EXPECT_EQ(name, "typed on the page");
            // A text the field does not hold, so the next step can show that the field was loaded
            // from name.
            name = "from the configuration";
        } else {
            // The page shown again took the data into its controls.
            EXPECT_EQ(field->GetValue(), "from the configuration");
            // Makes field and name differ again, so the third step must hand the text over anew to
            // pass.
            field->ChangeValue("typed on the page");
        }
    }
    // Switching is no change of the configuration.
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    EXPECT_TRUE(dialog.GetLogic().IsModified());
}

TEST_F(MainDialogWxTest, ClickingATabSwitchesThePagesThroughTheLogic) {
    CTabulonDialog& dialog = Open();
    wxString name;
    auto* field = new wxTextCtrl(dialog.GetTemplatesPage()->GetPanel(), wxID_ANY, "", wxPoint(10, 10),
                                 wxSize(200, -1), 0, wxTextValidator(wxFILTER_NONE, &name));
    field->ChangeValue("left behind");
    // SetSelection sends the notifications a click sends.
    dialog.GetTabCtrl()->SetSelection(1);
    Pump();
    // name started empty, so this text can only have come from the field when its page was left.
    EXPECT_EQ(name, "left behind");
    EXPECT_FALSE(dialog.GetTemplatesPage()->IsVisible());
    EXPECT_TRUE(dialog.GetReportsPage()->IsVisible());
    dialog.GetTabCtrl()->SetSelection(0);
    Pump();
    EXPECT_TRUE(dialog.GetTemplatesPage()->IsVisible());
    EXPECT_FALSE(dialog.GetReportsPage()->IsVisible());
    // Both tabs stay there whichever page is hidden.
    EXPECT_EQ(dialog.GetTabCtrl()->GetPageCount(), 2u);
}

// A call GTK refuses (a negative size, say) is logged as CRITICAL and the
// widget keeps its old state; none may come from opening or using the window.
TEST_F(MainDialogWxTest, OpeningAndResizingTheWindowLogNoToolkitCritical) {
    struct Step {
        const char* what;
        std::function<void(CTabulonDialog&)> run;
    };
    const std::vector<Step> steps = {
        {"open", [](CTabulonDialog&) {}},
        {"smallest", [](CTabulonDialog& dialog) { dialog.SetSize(wxSize(640, 480)); }},
        {"large", [](CTabulonDialog& dialog) { dialog.SetSize(wxSize(1200, 900)); }},
        {"reports tab", [](CTabulonDialog& dialog) { dialog.GetTabCtrl()->SetSelection(1); }},
        {"templates tab", [](CTabulonDialog& dialog) { dialog.GetTabCtrl()->SetSelection(0); }},
    };
    // Created before the first step, so that messages logged while the window opens are caught
    // too.
    const ToolkitCriticals criticals;
    CTabulonDialog* dialog = nullptr;
    for (const Step& step : steps) {
        // The first step opens the window here, so its empty run is never called; the later steps
        // act on that same window.
        if (dialog == nullptr) {
            dialog = &Open();
        } else {
            step.run(*dialog);
            Pump();
        }
        EXPECT_TRUE(criticals.Messages().empty())
            << step.what << ": " << (criticals.Messages().empty() ? "" : criticals.Messages().front());
    }
}

TEST_F(MainDialogWxTest, NeverSmallerThan640x480AndButtonsKeepTheirPlace) {
    CTabulonDialog& dialog = Open();
    // Taken before any resizing, as input for the expected placement and to show that Save and
    // Exit do not stretch with the window.
    const wxSize save = dialog.GetSaveButton()->GetSize();
    const wxSize exit = dialog.GetExitButton()->GetSize();
    const wxSize about = dialog.GetAboutButton()->GetSize();
    struct SizeCase {
        wxSize asked;
        wxSize expected;
    };
    // Width and height are limited separately: 639x700 becomes 640x700, with only the width
    // raised. 640x480 is the limit itself and stays.
    for (const SizeCase& c : {SizeCase{{300, 200}, {640, 480}}, SizeCase{{639, 700}, {640, 700}},
                              SizeCase{{640, 480}, {640, 480}}, SizeCase{{1000, 720}, {1000, 720}}}) {
        SCOPED_TRACE(std::to_string(c.asked.x) + "x" + std::to_string(c.asked.y));
        dialog.SetSize(c.asked);
        Pump();
        EXPECT_EQ(dialog.GetSize(), c.expected);
        // The buttons are placed within the client area, which leaves out the frame and title bar
        // that GetSize counts.
        const wxSize client = dialog.GetClientSize();
        // The expected rectangles come from the layout function itself, so this part shows that
        // the window applies them; the fixed distances further down check the numbers
        // independently.
        const gui::MainDialogPlacement placed =
            gui::PlaceMainDialog({0, 0, client.x, client.y}, {exit.x, exit.y}, {save.x, save.y}, {about.x, about.y});
        auto rect = [](const gui::Rect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); };
        EXPECT_EQ(dialog.GetExitButton()->GetRect(), rect(placed.exit));
        EXPECT_EQ(dialog.GetSaveButton()->GetRect(), rect(placed.save));
        EXPECT_EQ(dialog.GetAboutButton()->GetRect(), rect(placed.about));
        EXPECT_EQ(dialog.GetTabCtrl()->GetRect(), rect(placed.tab));
        // 8 pixels to the right and bottom edges; About 8 from the left and bottom.
        const wxRect exitRect = dialog.GetExitButton()->GetRect();
        // GetRight is the last pixel inside the button, hence the extra 1: in a client area 640
        // wide, a button whose last pixel is 631 gives 640 - 631 - 1 = 8.
        EXPECT_EQ(client.x - exitRect.GetRight() - 1, 8);
        EXPECT_EQ(client.y - exitRect.GetBottom() - 1, 8);
        EXPECT_EQ(client.y - dialog.GetSaveButton()->GetRect().GetBottom() - 1, 8);
        EXPECT_LT(dialog.GetSaveButton()->GetRect().GetRight(), exitRect.GetLeft());
        EXPECT_EQ(dialog.GetAboutButton()->GetRect().GetLeft(), 8);
        EXPECT_EQ(client.y - dialog.GetAboutButton()->GetRect().GetBottom() - 1, 8);
        EXPECT_EQ(dialog.GetSaveButton()->GetSize(), save);
        EXPECT_EQ(dialog.GetExitButton()->GetSize(), exit);
        // The page fills the area below the tabs.
        const wxRect page = dialog.GetTemplatesPage()->GetPanel()->GetScreenRect();
        // Both rectangles are in screen coordinates, so they can be compared whatever the parents
        // of the two windows are.
        const wxRect tab = dialog.GetTabCtrl()->GetScreenRect();
        EXPECT_TRUE(tab.Contains(page)) << "page " << page.x << "," << page.y << " " << page.width << "x"
                                        << page.height;
        // Allows less than 20 pixels of width for borders and, below, less than 60 of height for
        // borders and the row of tabs.
        EXPECT_GT(page.width, tab.width - 20);
        EXPECT_GT(page.height, tab.height - 60);
    }
}

// The About box: checked while it shows, then closed with OK.
class ExpectAboutBox final : public wxExpectModalBase<gui::CAboutDlg, ExpectAboutBox> {
public:
    // An empty shot means that no picture is taken.
    explicit ExpectAboutBox(std::string shot) : m_shot(std::move(shot)) {}

protected:
    // The hook calls this in place of the modal loop, so the checks run on a box that is built but
    // not shown. The returned value becomes the result of ShowModal.
    int OnInvoked(gui::CAboutDlg* about) const override {
        EXPECT_EQ(about->GetTitle(), "About Veltrane Tabulon");
        EXPECT_EQ(about->GetTitleText()->GetLabel(), "Veltrane Tabulon");
        EXPECT_EQ(about->GetTitleText()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
        const std::string version = about->GetVersionText()->GetLabel().utf8_string();
        EXPECT_EQ(version, GetProgramVersion().CStr());
        EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
        if (!m_shot.empty()) {
            // Shown without a modal loop just for the picture, then hidden so that the box is left
            // as the hook found it.
            about->Show();
            SaveScreenshot(*about, m_shot);
            about->Hide();
        }
        return wxID_OK;
    }

private:
    std::string m_shot;
};

TEST_F(MainDialogWxTest, AboutBoxShowsTheVersionWithTheTitleInBold) {
    CTabulonDialog& dialog = Open();
    {
        SCOPED_TRACE("F1");
        FocusForKeys(dialog, *dialog.GetExitButton());
        // wxTEST_DIALOG runs the keys with the expectation in place and reports a failure if no
        // box opens.
        wxTEST_DIALOG(Keys(WXK_F1), ExpectAboutBox("about"));
    }
    {
        SCOPED_TRACE("the About button");
        wxTEST_DIALOG(Click(*dialog.GetAboutButton()), ExpectAboutBox(""));
    }
    // Closing the About box must leave the main window open.
    EXPECT_TRUE(dialog.IsShown());
}

// One way of closing and its outcome. Without a change there is no question; Cancel keeps the
// window open and the store as it was, No closes and drops the change, Yes stores it and closes.
struct CloseCase {
    const char* name;
    const char* way;  // "Exit", "Esc", "close box"
    bool edited;
    int answer;  // wxID_NONE: no question
    bool ends;
    // The name of appliance 0 in the store after the attempt.
    const char* stored;
};

TEST_F(MainDialogWxTest, ClosingAsksAboutChangesThroughExitEscAndTheCloseBox) {
    const std::vector<CloseCase> cases = {
        {"unchanged, Exit", "Exit", false, wxID_NONE, true, kStoredName},
        {"unchanged, Esc", "Esc", false, wxID_NONE, true, kStoredName},
        {"unchanged, close box", "close box", false, wxID_NONE, true, kStoredName},
        {"Exit, Cancel", "Exit", true, wxID_CANCEL, false, kStoredName},
        {"Esc, No", "Esc", true, wxID_NO, true, kStoredName},
        {"close box, Cancel", "close box", true, wxID_CANCEL, false, kStoredName},
        {"close box, Yes", "close box", true, wxID_YES, true, kEditedName},
        {"Exit, Yes", "Exit", true, wxID_YES, true, kEditedName},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTabulonDialog& dialog = Open();
        if (c.edited) Edit();
        // A lambda, as the same action runs alone where no question is expected and inside
        // wxTEST_DIALOG where one is.
        const auto close = [&] {
            const std::string way = c.way;
            if (way == "Exit") {
                Click(*dialog.GetExitButton());
            } else if (way == "Esc") {
                // The focus is on the tabs, so Esc has to take effect from a child control and not
                // from the Exit button.
                FocusForKeys(dialog, *dialog.GetTabCtrl());
                Keys(WXK_ESCAPE);
            } else {
                // Close sends the window the same close event that its close box leads to.
                dialog.Close();
                Pump();
            }
        };
        if (c.answer == wxID_NONE) {
            close();
        } else {
            wxTEST_DIALOG(close(), ExpectMessageBox("Do you want to save configuration changes before exiting?",
                                                    "Veltrane Tabulon", wxYES_NO | wxCANCEL | wxICON_QUESTION,
                                                    c.answer));
        }
        EXPECT_EQ(dialog.HasEnded(), c.ends);
        EXPECT_EQ(dialog.IsShown(), !c.ends);
        EXPECT_EQ(StoredApplianceName(), c.stored);
        // Only Cancel gets here, and the change is then still waiting to be saved.
        if (!c.ends) {
            EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
        }
        // The store as it was for the next case.
        auto restore = ReadBack();
        restore->m_appliances.at(0)->SetDescription(kStoredName);
        // Asserted, because a store left with kEditedName after a Yes would give the later cases a
        // wrong start.
        ASSERT_TRUE(m_configStore.Write(*restore));
        // Destroys the window that Cancel left open before the next case opens its own.
        m_dialog.reset();
        Pump();
    }
}

TEST_F(MainDialogWxTest, AFailedSaveShowsTheErrorBoxAndKeepsSaveEnabled) {
    CTabulonDialog& dialog = Open();
    Edit();
    // Set after Open and Edit, so that the fault meets the save: setting a value under the
    // appliances key fails with 1016.
    FailNext(RegOp::SetValue, "Software\\Veltrane\\Tabulon\\config\\appliances\\*", 1016);
    wxTEST_DIALOG(Click(*dialog.GetSaveButton()),
                  ExpectMessageBox("Saving the configuration FAILED!", "Veltrane Tabulon", wxOK | wxICON_ERROR,
                                   wxID_OK));
    // Clears whatever is left of the fault, so that the second click can save.
    winreg::testing::ClearFaults();
    // The failed save must keep the change pending; that is what lets the second click try again
    // without a new edit.
    EXPECT_TRUE(dialog.GetSaveButton()->IsEnabled());
    EXPECT_EQ(StoredApplianceName(), kStoredName);
    Click(*dialog.GetSaveButton());
    EXPECT_FALSE(dialog.GetSaveButton()->IsEnabled());
    EXPECT_EQ(StoredApplianceName(), kEditedName);
}

// The program itself on the display: a store that cannot be used opens no
// window and fails through the start-up's guard.
TEST_F(MainDialogWxTest, ProgramWithAStoreThatCannotBeUsedOpensNoWindow) {
    // A directory in the place of the store's file, so opening it as a database must fail.
    const std::string folder = m_folder + "/folder.sqlite";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string err = m_folder + "/err";
    // A sanitizer build's leak suppressions (the toolkit's own caches) go along.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string sanitizer = lsan != nullptr ? " LSAN_OPTIONS='" + std::string(lsan) + "'" : std::string();
    // env -i empties the environment, so the program gets just the variables named here, with
    // TABULON_REGISTRY pointing at the directory. The tests' own DISPLAY must be set, as it is
    // passed on. Error output goes to a file for the checks below, normal output is dropped.
    const std::string command = "cd / && env -i" + sanitizer + " PATH=/usr/bin:/bin HOME='" + m_folder + "' DISPLAY='" +
                                std::getenv("DISPLAY") + "' GDK_BACKEND=x11 NO_AT_BRIDGE=1 TABULON_REGISTRY='" +
                                folder + "' '" TABULON_PROGRAM "' -config 2>'" + err + "' >/dev/null";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream file(err);
    std::stringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    // rfind with position 0 matches only at the very start, so nothing may be printed before the
    // message.
    EXPECT_EQ(text.rfind("VeltraneTabulon: configuration window FAILED: ", 0), 0u) << text;
    EXPECT_NE(text.find(folder), std::string::npos) << text;
    // A single line break: the message is one line, and no other lines come with it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
