/*
 * Each credential setter checks the length before the move, so a failure status reaches the caller
 * with the stored field untouched; construction fixes the type code.
 */
#include "core/ADServerConfigItem.h"

#include "core/CredentialProtection.h"

CADServerConfigItem::CADServerConfigItem() : CConfigItem(kConfigTypeADServer) {}

CStatus CADServerConfigItem::SetUsername(std::string username) {
    CStatus status = CheckCredentialLength("user name", username);
    if (status.IsOk()) m_strUsername = std::move(username);
    return status;
}

CStatus CADServerConfigItem::SetPassword(std::string password) {
    CStatus status = CheckCredentialLength("password", password);
    if (status.IsOk()) m_strPassword = std::move(password);
    return status;
}
