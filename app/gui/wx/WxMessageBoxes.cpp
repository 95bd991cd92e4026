#include "gui/wx/WxMessageBoxes.h"

#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>

namespace guiwx {

using namespace gui;

long WxMessageBoxes::StyleOf(const MsgBox& box) {
    long style = wxCENTRE;
    switch (box.buttons) {
    case EMsgButtons::Ok: style |= wxOK; break;
    case EMsgButtons::YesNo: style |= wxYES_NO; break;
    case EMsgButtons::YesNoCancel: style |= wxYES_NO | wxCANCEL; break;
    }
    switch (box.icon) {
    case EMsgIcon::None: style |= wxICON_NONE; break;
    case EMsgIcon::Error: style |= wxICON_ERROR; break;
    case EMsgIcon::Question: style |= wxICON_QUESTION; break;
    case EMsgIcon::Warning: style |= wxICON_WARNING; break;
    case EMsgIcon::Information: style |= wxICON_INFORMATION; break;
    }
    return style;
}

EMsgAnswer WxMessageBoxes::Show(const MsgBox& box) {
    // GTK's own message dialog shows no icon: the generic one draws the
    // theme's standard icons.
    wxGenericMessageDialog dialog(m_owner, wxString::FromUTF8(box.text), wxString::FromUTF8(box.caption), StyleOf(box));
    switch (dialog.ShowModal()) {
    case wxID_YES: return EMsgAnswer::Yes;
    case wxID_NO: return EMsgAnswer::No;
    case wxID_OK: return EMsgAnswer::Ok;
    default:
        // Closed otherwise (Esc, the close box): as Cancel, or OK for a box with one button.
        return box.buttons == EMsgButtons::Ok ? EMsgAnswer::Ok : EMsgAnswer::Cancel;
    }
}

}  // namespace guiwx
