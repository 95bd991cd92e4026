#pragma once

// CADServerConfigItem: an Active Directory server that documents can use to
// restrict reports to the users a query finds.

#include "core/ConfigItem.h"
#include "status/Status.h"

#include <cstdint>
#include <string>

class CADServerConfigItem : public CConfigItem {
public:
    CADServerConfigItem();
    CADServerConfigItem(const CADServerConfigItem&) = delete;

    const std::string& GetADServer() const { return m_strADServer; }
    void SetADServer(std::string server) { m_strADServer = std::move(server); }
    int32_t GetADPort() const { return m_nADPort; }
    void SetADPort(int32_t port) { m_nADPort = port; }

    // Credentials are stored protected, which limits their UTF-8 length; a
    // longer one is refused here and the field keeps its value.
    const std::string& GetUsername() const { return m_strUsername; }
    [[nodiscard]] CStatus SetUsername(std::string username);
    const std::string& GetPassword() const { return m_strPassword; }
    [[nodiscard]] CStatus SetPassword(std::string password);

    // LDAPS when on, StartTLS when off; stored as "UseSSL".
    bool GetUseSSL() const { return m_bUseSSL; }
    void SetUseSSL(bool on) { m_bUseSSL = on; }

    // The most users one report filter may expand to; stored as "MaxUsers"
    // (absent or 0: the default). Every user costs one statistics query.
    static constexpr uint32_t kDefaultMaxUsers = 10000;
    uint32_t GetMaxUsers() const { return m_nMaxUsers; }
    void SetMaxUsers(uint32_t users) { m_nMaxUsers = users == 0 ? kDefaultMaxUsers : users; }

private:
    std::string m_strADServer;
    int32_t m_nADPort = 389;
    std::string m_strUsername;
    std::string m_strPassword;
    bool m_bUseSSL = false;
    uint32_t m_nMaxUsers = kDefaultMaxUsers;
};
