#pragma once

// What the Active Directory window tests share: the directory server of
// their CTest fixture (the standard test data and the users dialog's own:
// 600 groups, special DNs, groups of one name in two OUs, Japanese names,
// users with memberOf), the trust file set for it, and message boxes caught
// with their text for a check afterwards.

#include <wx/textctrl.h>

#include "WxDrive.h"
#include "WxTestHelpers.h"
#include "ldap/SlapdPeer.h"

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace guitest {

// The fixture's server; the test fails when it is not running.
inline const slapdpeer::Instance* DialogSlapd() {
    static slapdpeer::Instance instance;
    static bool ready = false;
    const char* base = std::getenv("TABULON_ADUSERS_SLAPD");
    if (!ready) ready = base != nullptr && slapdpeer::ReadState(TestRunFolder(base), instance);
    if (!ready) ADD_FAILURE() << "the users dialog's slapd fixture is not running (TABULON_ADUSERS_SLAPD)";
    return ready ? &instance : nullptr;
}

// Trusts `caFile` for the directory (the client reads it at every bind).
inline void TrustFile(const std::string& caFile) { setenv("TABULON_CA_FILE", caFile.c_str(), 1); }

struct CaughtBox {
    std::string text;
    std::string caption;
    long style = 0;
};

// A message box that must come next: kept for the test to check and answered with OK.
class CatchMessageBox final : public wxExpectModalBase<wxGenericMessageDialog, CatchMessageBox> {
public:
    explicit CatchMessageBox(CaughtBox& caught) : m_caught(&caught) {}

protected:
    int OnInvoked(wxGenericMessageDialog* dialog) const override {
        m_caught->text = dialog->GetMessage().utf8_string();
        m_caught->caption = dialog->GetCaption().utf8_string();
        m_caught->style = dialog->GetMessageDialogStyle();
        return wxID_OK;
    }

private:
    CaughtBox* m_caught;
};

}  // namespace guitest
