/*
 * Drives a live wx window for tests: it runs the event loop for a set time, places the pointer and
 * the focus, photographs a window and listens to the toolkit's log. The picture and focus helpers
 * both rest on Pump, because drawing and input are handled only while events are dispatched.
 * Pictures are taken and measured by ImageMagick's command line tools, and GTK and GLib functions
 * are looked up by name at run time. The log part shares one process-wide pointer to the current
 * collector, which the constructor sets, the destructor clears and the log writer reads.
 */
#include "WxTestHelpers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace guitest {

namespace {

// The X window of a top-level window. GTK's headers are not needed for two
// calls into libraries wx has already loaded.
unsigned long XWindowOf(wxWindow& window) {
    using WidgetWindow = void* (*)(void*);
    using Xid = unsigned long (*)(void*);
    // Each lookup runs once per process. Without GTK or its X11 backend the pointer stays null and
    // the result is 0.
    static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto xid = reinterpret_cast<Xid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (widgetWindow == nullptr || xid == nullptr) return 0;
    // GTK gives a widget its window when it is realized; before that this is null.
    void* gdkWindow = widgetWindow(wxGetTopLevelParent(&window)->GetHandle());
    return gdkWindow != nullptr ? xid(gdkWindow) : 0;
}

// Returns the command's standard output, with "FAILED: " in front after a nonzero exit status;
// empty if popen fails.
std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        if (pclose(pipe) != 0) output = "FAILED: " + output;
    }
    return output;
}

}  // namespace

// Runs at least one round, even for a time of zero. Queued events are handled also when no loop is
// active.
void Pump(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    do {
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            while (loop->Pending()) loop->Dispatch();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
}

// The closing ".png" tells import the format: "a.png" in process 42 becomes "a.png.42.png".
std::string InProgress(const std::string& picture) { return picture + "." + std::to_string(getpid()) + ".png"; }

std::string SaveScreenshot(wxWindow& window, const std::string& name) {
    window.Raise();
    window.Refresh();
    window.Update();
    Pump(std::chrono::milliseconds(300));
    const std::filesystem::path folder = TABULON_GUI_SHOTS;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    // The name may hold a folder of its own, as in "a/b".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string taking = InProgress(path);
    // A leftover of an earlier process with the same id would pass the exists check below.
    std::filesystem::remove(taking);
    const unsigned long id = XWindowOf(window);
    if (id == 0) {
        ADD_FAILURE() << name << ": the window has no X window";
        return path;
    }
    const std::string taken = Run("import -silent -window " + std::to_string(id) + " '" + taking + "' 2>&1");
    if (!std::filesystem::exists(taking)) {
        ADD_FAILURE() << name << ": import took no picture: " << taken;
        return path;
    }
    // %k prints the number of colours. Text that starts with "FAILED: " reads as 0, so a failed
    // identify fails the check too.
    const std::string colours = Run("identify -format %k '" + taking + "' 2>&1");
    EXPECT_GT(std::atoi(colours.c_str()), 1) << name << ": the picture has one colour (" << colours << ")";
    std::filesystem::rename(taking, path);
    return path;
}

void FocusForKeys(wxWindow& window, wxWindow& focus) {
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&window));
    if (top != nullptr) top->Raise();
    wxUIActionSimulator simulator;
    const wxRect area = window.GetScreenRect();
    simulator.MouseMove(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
    // The pointer's arrival is handled before the focus is set, so that it cannot take the focus
    // away afterwards.
    Pump();
    focus.SetFocus();
    Pump();
}

namespace {

// GLib's structured log writer (gmessages.h). GTK logs through it directly;
// g_log's default handler ends there too. There is one writer per process:
// it is installed once and passes on to the collector that lives now.
constexpr int kLogLevelCritical = 1 << 3;
// The members keep the order of GLib's GLogField, because GLib passes its own array to Writer.
struct LogField {
    const char* key;
    const void* value;
    long length;  // -1: a NUL-terminated text
};
using WriterFunc = int (*)(int level, const LogField* fields, std::size_t count, void* data);
using SetWriter = void (*)(WriterFunc, void*, void (*)(void*));
ToolkitCriticals* g_activeCriticals = nullptr;

std::string FieldText(const LogField* fields, std::size_t count, const char* key) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, key) != 0 || fields[i].value == nullptr) continue;
        const auto* text = static_cast<const char*>(fields[i].value);
        return fields[i].length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(fields[i].length));
    }
    return {};
}

// The level is a set of bits, so CRITICAL is tested with a mask. Returning 0 tells GLib the
// message was handled.
int Writer(int level, const LogField* fields, std::size_t count, void*) {
    if ((level & kLogLevelCritical) != 0 && g_activeCriticals != nullptr) {
        ToolkitCriticals::Add(*g_activeCriticals,
                              FieldText(fields, count, "GLIB_DOMAIN") + ": " + FieldText(fields, count, "MESSAGE"));
    }
    static const auto writeDefault = reinterpret_cast<WriterFunc>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
    return writeDefault != nullptr ? writeDefault(level, fields, count, nullptr) : 0;
}

}  // namespace

ToolkitCriticals::ToolkitCriticals() {
    // GLib accepts a writer only once per process, so later collectors reuse the installed one and
    // just change the pointer.
    static const bool installed = [] {
        const auto setWriter = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
        if (setWriter == nullptr) return false;
        setWriter(&Writer, nullptr, nullptr);
        return true;
    }();
    EXPECT_TRUE(installed) << "GLib is not loaded";
    g_activeCriticals = this;
}

ToolkitCriticals::~ToolkitCriticals() { g_activeCriticals = nullptr; }

int ExpectMessageBox::OnInvoked(wxGenericMessageDialog* dialog) const {
    EXPECT_EQ(dialog->GetMessage().utf8_string(), m_text);
    EXPECT_EQ(dialog->GetCaption().utf8_string(), m_caption);
    // Other style bits, such as wxCENTRE, may differ. A mismatch is recorded and the box is still
    // answered, so the caller does not hang.
    const long buttons = wxOK | wxCANCEL | wxYES | wxNO | wxHELP;
    const long style = dialog->GetMessageDialogStyle();
    EXPECT_EQ(style & buttons, m_style & buttons) << m_text;
    EXPECT_EQ(style & wxICON_MASK, m_style & wxICON_MASK) << m_text;
    return m_answer;
}

}  // namespace guitest
