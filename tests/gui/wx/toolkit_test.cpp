// The toolkit as the window starts it, and the harness's own helpers.

#include "WxTestHelpers.h"
#include "gui/wx/TabulonDialogApp.h"
#include "gui/wx/WxMessageBoxes.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace guitest;

// The environment names another locale (the test main sets LC_ALL=C.UTF-8): wx and
// GTK would take it for every category.
TEST(Toolkit, KeepsTheStartUpLocale) {
    ASSERT_TRUE(gui::StartToolkit());
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), StartupLocale());
    // What the report job formats: the decimal point and English month names.
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
    std::tm day{};
    day.tm_year = 126;
    day.tm_mon = 11;
    day.tm_mday = 17;
    char month[32];
    std::strftime(month, sizeof month, "%B", &day);
    EXPECT_STREQ(month, "December");
}

TEST(Harness, ScreenshotOfADrawnWindow) {
    wxDialog dialog(nullptr, wxID_ANY, "Veltrane Tabulon", wxDefaultPosition, wxSize(320, 200));
    dialog.SetBackgroundColour(*wxWHITE);
    new wxStaticText(&dialog, wxID_ANY, "Veltrane Tabulon", wxPoint(20, 20));
    dialog.Show();
    const std::string path = SaveScreenshot(dialog, "smoke");
    EXPECT_FALSE(path.empty());
    dialog.Hide();
}

TEST(Harness, MessageBoxIsAnsweredAndChecked) {
    int answer = 0;
    // The window's boxes are the generic dialog (GTK's own shows no icon).
    wxGenericMessageDialog box(nullptr, "Do you want to go on?", "Veltrane Tabulon",
                               wxYES_NO | wxCANCEL | wxICON_QUESTION);
    wxTEST_DIALOG(answer = box.ShowModal(),
                  ExpectMessageBox("Do you want to go on?", "Veltrane Tabulon", wxYES_NO | wxCANCEL | wxICON_QUESTION,
                                   wxID_NO));
    EXPECT_EQ(answer, wxID_NO);
}

// Every kind of box the window shows, with its buttons, icon and answers.
TEST(WxMessageBoxes, ShowTheBoxAndReturnTheButtonPressed) {
    using gui::EMsgAnswer;
    using gui::EMsgButtons;
    using gui::EMsgIcon;
    struct BoxCase {
        gui::MsgBox box;
        long style;
        int pressed;
        EMsgAnswer answer;
    };
    const std::vector<BoxCase> cases = {
        {{"Are you sure you want to delete this item?", "Veltrane Tabulon", EMsgButtons::YesNo, EMsgIcon::Question},
         wxYES_NO | wxICON_QUESTION, wxID_YES, EMsgAnswer::Yes},
        {{"Are you sure you want to delete this item?", "Veltrane Tabulon", EMsgButtons::YesNo, EMsgIcon::Question},
         wxYES_NO | wxICON_QUESTION, wxID_NO, EMsgAnswer::No},
        {{"Do you want to save configuration changes before exiting?", "Veltrane Tabulon", EMsgButtons::YesNoCancel,
          EMsgIcon::Question},
         wxYES_NO | wxCANCEL | wxICON_QUESTION, wxID_CANCEL, EMsgAnswer::Cancel},
        {{"Saving the configuration FAILED!", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Error},
         wxOK | wxICON_ERROR, wxID_OK, EMsgAnswer::Ok},
        {{"東京: 接続できません", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Warning}, wxOK | wxICON_WARNING,
         wxID_OK, EMsgAnswer::Ok},
        {{"Connection OK", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Information}, wxOK | wxICON_INFORMATION,
         wxID_OK, EMsgAnswer::Ok},
        // Closed without a button (Esc): Cancel, or OK for a box that has only OK.
        {{"Connection OK", "Veltrane Tabulon", EMsgButtons::Ok, EMsgIcon::Information}, wxOK | wxICON_INFORMATION,
         wxID_CANCEL, EMsgAnswer::Ok},
    };
    wxDialog owner(nullptr, wxID_ANY, "Veltrane Tabulon");
    guiwx::WxMessageBoxes boxes(&owner);
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.box.text + " / " + std::to_string(c.pressed));
        EMsgAnswer answer = EMsgAnswer::Cancel;
        wxTEST_DIALOG(answer = boxes.Show(c.box), ExpectMessageBox(c.box.text, c.box.caption, c.style, c.pressed));
        EXPECT_EQ(answer, c.answer);
    }
}

}  // namespace
