#pragma once

// CApplianceConfigItem: a firewall to collect from. Besides its settings it
// keeps what the collectors learnt from the appliance (application database,
// IPS rules table, icon data, firmware version, malicious-file records), so
// that later documents of the same process need not fetch them again; none of
// that is stored.
//
// The learnt data is written by the one collecting thread while every other
// thread waits; the shared references are counted atomically, so a database
// that a collector still uses stays alive when the item replaces it.

#include "core/ConfigItem.h"
#include "core/MaliciousFileRecord.h"
#include "status/Status.h"
#include "support/KVVersion.h"

#include <cstdint>
#include <memory>
#include <string>

class CT7AppDB;
class IPSRulesTable;

class CApplianceConfigItem : public CConfigItem {
public:
    CApplianceConfigItem();
    CApplianceConfigItem(const CApplianceConfigItem&) = delete;

    // 1 network, 2 database, 0 not chosen.
    int32_t GetConnection() const { return m_nConnection; }
    void SetConnection(int32_t connection) { m_nConnection = connection; }
    // 1 R-Series, 2 T-Series, 0 not chosen.
    int32_t GetType() const { return m_nType; }
    void SetType(int32_t type) { m_nType = type; }

    CBasicString GetAddress() const { return m_strAddress; }
    void SetAddress(CBasicString address) { m_strAddress = std::move(address); }
    // Credentials are stored protected, which limits their UTF-8 length; a
    // longer one is refused here and the field keeps its value.
    CBasicString GetUsername() const { return m_strUsername; }
    [[nodiscard]] CStatus SetUsername(CBasicString username);
    CBasicString GetPassword() const { return m_strPassword; }
    [[nodiscard]] CStatus SetPassword(CBasicString password);

    // Seconds.
    uint64_t GetShortTimeout() const { return m_nShortTimeout; }
    void SetShortTimeout(uint64_t seconds) { m_nShortTimeout = seconds; }
    uint64_t GetLongTimeout() const { return m_nLongTimeout; }
    void SetLongTimeout(uint64_t seconds) { m_nLongTimeout = seconds; }

    // Learnt data. Each Set keeps the held object when its time stamp is
    // greater than the given one; a tie or an empty item takes the new one.
    // The given reference is dropped afterwards either way.
    void SetApplicationDatabase(uint64_t timeStamp, std::shared_ptr<CT7AppDB> database);
    std::shared_ptr<CT7AppDB> GetApplicationDatabase() const { return m_pApplicationDatabase; }
    uint64_t GetApplicationDatabaseTimeStamp() const { return m_nApplicationDatabaseTimeStamp; }
    // Set once a database was stored; never cleared.
    bool IsApplicationDatabaseLearnt() const { return m_bApplicationDatabaseLearnt; }

    void SetIpsRulesTable(uint64_t timeStamp, std::shared_ptr<IPSRulesTable> table);
    std::shared_ptr<IPSRulesTable> GetIpsRulesTable() const { return m_pIpsRulesTable; }
    uint64_t GetIpsRulesTimeStamp() const { return m_nIpsRulesTimeStamp; }

    // The icon cache folder; icons count as present while it is not empty.
    void SetIconFolder(CBasicString folder);
    CBasicString GetIconFolder() const { return m_strIconFolder; }
    bool AreIconsPresent() const { return m_bIconsPresent; }
    uint32_t GetIconSerial() const { return m_nIconSerial; }
    void SetIconSerial(uint32_t serial) { m_nIconSerial = serial; }

    // Takes the version after the first "GWAY-" of a firmware text ("." and
    // "-" separate its parts); a text without "GWAY-" changes nothing.
    void ParseFirmwareVersion(const std::string& firmware);
    bool IsFirmwareAtLeast(CKVVersion version) const { return m_firmwareVersion.Compare(version) >= 0; }
    const CKVVersion& GetFirmwareVersion() const { return m_firmwareVersion; }

    // Emptied by the report job at the start of every document, filled by the collectors.
    MaliciousFileTable& MaliciousFiles() { return m_maliciousFiles; }
    const MaliciousFileTable& MaliciousFiles() const { return m_maliciousFiles; }

private:
    int32_t m_nConnection = 1;
    int32_t m_nType = 1;
    CBasicString m_strAddress;
    CBasicString m_strUsername;
    CBasicString m_strPassword;
    bool m_bApplicationDatabaseLearnt = false;
    std::shared_ptr<CT7AppDB> m_pApplicationDatabase;
    bool m_bIconsPresent = false;
    CBasicString m_strIconFolder;
    uint32_t m_nIconSerial = 0;
    uint64_t m_nShortTimeout = 15;
    uint64_t m_nLongTimeout = 180;
    uint64_t m_nApplicationDatabaseTimeStamp = 0;
    uint64_t m_nIpsRulesTimeStamp = 0;
    std::shared_ptr<IPSRulesTable> m_pIpsRulesTable;
    MaliciousFileTable m_maliciousFiles;
    CKVVersion m_firmwareVersion;
};
