#pragma once

// Message boxes as values, shown as wxGenericMessageDialog over the window.

#include "gui/logic/Ports.h"

#include <wx/window.h>

namespace guiwx {

class WxMessageBoxes final : public gui::IMessageBoxes {
public:
    // `owner` may be null: the box then has no parent.
    explicit WxMessageBoxes(wxWindow* owner) : m_owner(owner) {}

    gui::EMsgAnswer Show(const gui::MsgBox& box) override;

    // The message dialog style of `box`: its buttons and icon.
    static long StyleOf(const gui::MsgBox& box);

private:
    wxWindow* m_owner;
};

}  // namespace guiwx
