// The gui-x11 tests: the toolkit starts once for the executable, on the X
// server of the CTest fixture (TABULON_XVFB names its folder, which holds one
// server for each CTest run) or on DISPLAY.

#include "WxTestHelpers.h"
#include "core/ProgramFolders.h"
#include "gui/wx/TabulonDialogApp.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/evtloop.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace guitest {

namespace {
std::string g_startupLocale;

// wx's own checks (also wxTEST_DIALOG's unmet expectations) fail the test.
void FailTest(const wxString& file, int line, const wxString& function, const wxString& condition,
              const wxString& message) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << function.utf8_string() << ": " << condition.utf8_string() << " " << message.utf8_string();
}
}  // namespace

const std::string& StartupLocale() { return g_startupLocale; }

std::string TestRunFolder(const std::string& base) { return base + "/run-" + std::to_string(getppid()); }

}  // namespace guitest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The environment names a locale other than the start-up's, so a toolkit
    // that takes it over shows in Toolkit.KeepsTheStartUpLocale.
    setenv("LC_ALL", "C.UTF-8", 1);
    if (const char* base = std::getenv("TABULON_XVFB")) {
        const std::string folder = guitest::TestRunFolder(base);
        std::ifstream file(folder + "/display");
        std::string display;
        if (!std::getline(file, display) || display.empty()) {
            std::fprintf(stderr, "gui_wx_tests: no X server in %s (the gui_xvfb fixture did not start)\n",
                         folder.c_str());
            return 1;
        }
        setenv("DISPLAY", display.c_str(), 1);
    }

    // As the start-up does: only LC_TIME is set.
    for (const char* name : {"en_US.UTF-8", "en_US.utf8", "en_US"}) {
        if (std::setlocale(LC_TIME, name) != nullptr) break;
    }
    guitest::g_startupLocale = std::setlocale(LC_ALL, nullptr);
    // As the start-up does: the windows find their pictures beside the program.
    SetProgramFolder(CBasicString(TABULON_PROGRAM_DIR));
    if (!gui::StartToolkit()) {
        std::fprintf(stderr, "gui_wx_tests: cannot open the display %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    wxSetAssertHandler(guitest::FailTest);
    int result = 0;
    {
        // Pump() needs an active loop outside ShowModal.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    gui::StopToolkit();
    return result;
}
