#pragma once

// What the gui-x11 tests share: the toolkit's event pump, screenshots taken
// from the X server, and message boxes answered through wxTEST_DIALOG with
// their text, caption, buttons and icon checked.

#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>
#include <wx/window.h>

#include <chrono>
#include <string>
#include <vector>

namespace guitest {

// The locale the process had before the toolkit started.
const std::string& StartupLocale();

// Where a CTest fixture registered under `base` keeps what it started for
// this test's CTest run (the parent process): <base>/run-<its id>.
std::string TestRunFolder(const std::string& base);

// Lets the toolkit draw and deliver what is pending, for `time`.
void Pump(std::chrono::milliseconds time = std::chrono::milliseconds(150));

// A picture is taken under a name of this process (`picture` with the
// process id) and then renamed to `picture` whole: another test run in the
// same build folder may take the same picture at the same time.
std::string InProgress(const std::string& picture);

// Saves what the X server shows of `window` as gui-shots/<name>.png in the
// build folder and returns the path. The test fails when the picture could
// not be taken or has one colour only (nothing drawn).
std::string SaveScreenshot(wxWindow& window, const std::string& name);

// Moves the pointer over `window` (without a window manager the keyboard
// goes to the window under the pointer) and gives `focus` the focus.
void FocusForKeys(wxWindow& window, wxWindow& focus);

// Collects what GTK, GDK and GLib log at the level CRITICAL (a refused call,
// such as a negative size) while it lives; the messages are still printed.
// One at a time.
class ToolkitCriticals {
public:
    ToolkitCriticals();
    ~ToolkitCriticals();
    ToolkitCriticals(const ToolkitCriticals&) = delete;
    ToolkitCriticals& operator=(const ToolkitCriticals&) = delete;

    const std::vector<std::string>& Messages() const { return m_messages; }
    static void Add(ToolkitCriticals& criticals, std::string message) { criticals.m_messages.push_back(std::move(message)); }

private:
    std::vector<std::string> m_messages;
};

// A message box that must come next: its text, caption, buttons
// (wxOK, wxYES_NO, wxCANCEL) and icon (wxICON_*) are checked, and it is
// answered with `answer` (wxID_YES, wxID_NO, wxID_CANCEL, wxID_OK).
class ExpectMessageBox final : public wxExpectModalBase<wxGenericMessageDialog, ExpectMessageBox> {
public:
    ExpectMessageBox(std::string text, std::string caption, long style, int answer)
        : m_text(std::move(text)), m_caption(std::move(caption)), m_style(style), m_answer(answer) {}

protected:
    int OnInvoked(wxGenericMessageDialog* dialog) const override;

private:
    std::string m_text;
    std::string m_caption;
    long m_style;
    int m_answer;
};

}  // namespace guitest
