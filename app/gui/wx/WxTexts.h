#pragma once

// A text of the window's table as the toolkit takes it.

#include "gui/logic/Texts.h"

#include <wx/string.h>

namespace guiwx {

inline wxString Label(gui::ETextId id) {
    const std::string_view text = gui::Text(id);
    return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace guiwx
