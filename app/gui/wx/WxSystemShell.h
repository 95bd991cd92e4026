#pragma once

// The shell services of the window on the desktop: folder and file choosers,
// and programs started in a terminal without waiting for them.

#include "gui/logic/Services.h"

#include <wx/window.h>

namespace guiwx {

class WxSystemShell final : public gui::IShell {
public:
    // `owner` may be null: the choosers then have no parent.
    explicit WxSystemShell(wxWindow* owner) : m_owner(owner) {}

    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initial) override;
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initial) override;
    // Started asynchronously with an argument vector (no shell); the toolkit
    // reaps the program when it ends. False when argv[0] is not an
    // executable file (found along PATH when it holds no "/").
    bool OpenInTerminal(const std::vector<std::string>& argv) override;

private:
    wxWindow* m_owner;
};

}  // namespace guiwx
