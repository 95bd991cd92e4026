#include "gui/wx/WxSystemShell.h"

#include "gui/wx/WxWindow.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/utils.h>

namespace guiwx {

std::optional<std::string> WxSystemShell::ChooseFolder(const std::string& title, const std::string& initial) {
    wxDirDialog dialog(m_owner, ToWx(title), ToWx(initial), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
}

std::optional<std::string> WxSystemShell::ChooseFile(const std::string& filter, const std::string& initial) {
    wxFileDialog dialog(m_owner, wxFileSelectorPromptStr, wxEmptyString, ToWx(initial), ToWx(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return FromWx(dialog.GetPath());
}

bool WxSystemShell::OpenInTerminal(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<const char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);
    return wxExecute(arguments.data(), wxEXEC_ASYNC) > 0;
}

}  // namespace guiwx
