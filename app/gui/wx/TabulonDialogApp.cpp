#include "gui/wx/TabulonDialogApp.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace gui {

namespace {

// The application object: the window is run by the start-up, so there is no
// command line to parse and no main loop of its own.
class CTabulonApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

enum class EToolkit { NotStarted, Running, Failed };
EToolkit g_toolkit = EToolkit::NotStarted;

bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

bool StartToolkit() {
    if (g_toolkit != EToolkit::NotStarted) return g_toolkit == EToolkit::Running;
    g_toolkit = EToolkit::Failed;
    // Without a display GTK would only print its own complaint.
    if (!DisplayNamed()) return false;

    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string startupLocale = current != nullptr ? current : "C";
    wxApp::SetInstance(new CTabulonApp);
    static char programName[] = "VeltraneTabulon";
    static char* argv[] = {programName, nullptr};
    int argc = 1;
    bool started = false;
    {
        // A display that cannot be opened is reported by the caller in one line.
        wxLogNull quiet;
        started = wxEntryStart(argc, argv);
    }
    // GTK's start would set every category from the environment (LC_NUMERIC
    // changes how the report job writes numbers); wx 3.2 stops it, and
    // whatever starts with the toolkit, the start-up's locale is put back.
    std::setlocale(LC_ALL, startupLocale.c_str());
    if (!started) return false;
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    g_toolkit = EToolkit::Running;
    return true;
}

void StopToolkit() {
    if (g_toolkit != EToolkit::Running) return;
    if (wxTheApp != nullptr) wxTheApp->OnExit();
    wxEntryCleanup();
    g_toolkit = EToolkit::NotStarted;
}

}  // namespace gui
