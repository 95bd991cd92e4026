/*
 * Stores credentials after a length check and keeps data learnt from the appliance, where an older
 * database or rules table cannot displace a newer one still held.
 */
#include "core/ApplianceConfigItem.h"

#include "core/CredentialProtection.h"

CApplianceConfigItem::CApplianceConfigItem() : CConfigItem(kConfigTypeAppliance) {}

CStatus CApplianceConfigItem::SetUsername(CBasicString username) {
    CStatus status = CheckCredentialLength("user name", username.CStr());
    if (status.IsOk()) m_strUsername = std::move(username);
    return status;
}

CStatus CApplianceConfigItem::SetPassword(CBasicString password) {
    CStatus status = CheckCredentialLength("password", password.CStr());
    if (status.IsOk()) m_strPassword = std::move(password);
    return status;
}

void CApplianceConfigItem::SetApplicationDatabase(uint64_t timeStamp, std::shared_ptr<CT7AppDB> database) {
    // The stamp counts only while a database is held: with 20 held, 10 is dropped and another 20
    // replaces it; after a null was stored, even 10 is taken.
    if (m_pApplicationDatabase && m_nApplicationDatabaseTimeStamp > timeStamp) return;
    m_pApplicationDatabase = std::move(database);
    m_nApplicationDatabaseTimeStamp = timeStamp;
    // A null database empties the slot but leaves the flag as it was.
    if (m_pApplicationDatabase) m_bApplicationDatabaseLearnt = true;
}

void CApplianceConfigItem::SetIpsRulesTable(uint64_t timeStamp, std::shared_ptr<IPSRulesTable> table) {
    if (m_pIpsRulesTable && m_nIpsRulesTimeStamp > timeStamp) return;
    m_pIpsRulesTable = std::move(table);
    m_nIpsRulesTimeStamp = timeStamp;
}

void CApplianceConfigItem::SetIconFolder(CBasicString folder) {
    m_bIconsPresent = false;
    m_strIconFolder = std::move(folder);
    if (!m_strIconFolder.IsEmpty()) m_bIconsPresent = true;
}

void CApplianceConfigItem::ParseFirmwareVersion(const std::string& firmware) {
    static constexpr const char kMarker[] = "GWAY-";
    const std::size_t at = firmware.find(kMarker);
    if (at == std::string::npos) return;
    // sizeof counts the terminating null, so 6 - 1 skips the five marker characters: "GWAY-7.1" is
    // parsed from "7.1".
    m_firmwareVersion.Parse(firmware.c_str() + at + sizeof kMarker - 1, ".-");
}
