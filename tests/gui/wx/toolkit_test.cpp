// The toolkit as the window starts it, and the harness's own helpers.

#include "WxTestHelpers.h"
#include "gui/wx/TabulonDialogApp.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>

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
    wxTEST_DIALOG(answer = wxMessageBox("Do you want to go on?", "Veltrane Tabulon",
                                        wxYES_NO | wxCANCEL | wxICON_QUESTION),
                  ExpectMessageBox("Do you want to go on?", "Veltrane Tabulon", wxYES_NO | wxCANCEL | wxICON_QUESTION,
                                   wxID_NO));
    EXPECT_EQ(answer, wxNO);
}

}  // namespace
