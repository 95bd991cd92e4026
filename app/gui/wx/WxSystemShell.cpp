#include "gui/wx/WxSystemShell.h"

#include "gui/wx/WxWindow.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace guiwx {

namespace {

// wx hands the start folder to GTK's chooser as a file to select, which an
// unshown chooser ignores: it opens on "Recent". The chooser is told the
// folder to show instead, through the GTK library wx has loaded.
void OpenOnFolder(wxDirDialog& dialog, const std::string& folder) {
#ifdef __WXGTK__
    if (folder.empty() || !wxDirExists(ToWx(folder))) return;
    using SetFolder = int (*)(void*, const char*);
    static const auto setFolder =
        reinterpret_cast<SetFolder>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_current_folder"));
    if (setFolder != nullptr && dialog.GetHandle() != nullptr) {
        setFolder(dialog.GetHandle(), static_cast<const char*>(ToWx(folder).fn_str()));
    }
#else
    (void)dialog;
    (void)folder;
#endif
}

}  // namespace

std::optional<std::string> WxSystemShell::ChooseFolder(const std::string& title, const std::string& initial) {
    wxDirDialog dialog(m_owner, ToWx(title), ToWx(initial), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    OpenOnFolder(dialog, initial);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
}

std::optional<std::string> WxSystemShell::ChooseFile(const std::string& filter, const std::string& initial) {
    wxFileDialog dialog(m_owner, wxFileSelectorPromptStr, wxEmptyString, ToWx(initial), ToWx(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
}

namespace {

// The executable file `name` stands for: itself when it holds a "/", else
// the first match along PATH; empty when there is none. The toolkit would
// start a missing program "successfully" and only its child would complain,
// on a standard error nobody sees.
std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (true) {
        const size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

bool WxSystemShell::OpenInTerminal(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;
    std::vector<const char*> arguments;
    arguments.reserve(argv.size() + 1);
    arguments.push_back(program.c_str());
    for (size_t i = 1; i < argv.size(); ++i) arguments.push_back(argv[i].c_str());
    arguments.push_back(nullptr);
    return wxExecute(arguments.data(), wxEXEC_ASYNC) > 0;
}

}  // namespace guiwx
