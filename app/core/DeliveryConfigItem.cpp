/*
 * Sets up a delivery item and stores SMTP credentials only after their length passes.
 */
#include "core/DeliveryConfigItem.h"

#include "core/CredentialProtection.h"

CDeliveryConfigItem::CDeliveryConfigItem() : CConfigItem(kConfigTypeDelivery) {}

CStatus CDeliveryConfigItem::SetSMTPUsername(CBasicString username) {
    // The check reads the text before the move, which may leave the parameter empty.
    CStatus status = CheckCredentialLength("SMTP user name", username.CStr());
    if (status.IsOk()) m_strSMTPUsername = std::move(username);
    return status;
}

CStatus CDeliveryConfigItem::SetSMTPPassword(CBasicString password) {
    CStatus status = CheckCredentialLength("SMTP password", password.CStr());
    if (status.IsOk()) m_strSMTPPassword = std::move(password);
    return status;
}
