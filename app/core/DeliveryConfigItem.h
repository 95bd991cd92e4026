/*
 * Holds the settings of both delivery kinds side by side, so changing the type keeps what was
 * entered for the other kind. The string setters take their argument by value and move it into the
 * field, while the getters return by value. Only the two credential setters check their input and
 * can refuse it.
 */
#pragma once

// CDeliveryConfigItem: where a finished report goes: a folder (type 1) or an
// e-mail through an SMTP server (type 2).

#include "core/ConfigItem.h"
#include "status/Status.h"

#include <cstdint>
#include <string>

// The fixed underlying type matches m_nType, so the constants convert to it without a cast.
enum EDeliveryType : int32_t {
    kDeliveryTypeFolder = 1,
    kDeliveryTypeEmail = 2,
};

class CDeliveryConfigItem : public CConfigItem {
public:
    CDeliveryConfigItem();
    CDeliveryConfigItem(const CDeliveryConfigItem& other) = default;

    int32_t GetType() const { return m_nType; }
    // Any number is stored as given; only 1 and 2 have a name in EDeliveryType.
    void SetType(int32_t type) { m_nType = type; }

    CBasicString GetDirectory() const { return m_strDirectory; }
    void SetDirectory(CBasicString directory) { m_strDirectory = std::move(directory); }
    // Without time stamp and extension.
    CBasicString GetFilename() const { return m_strFilename; }
    void SetFilename(CBasicString name) { m_strFilename = std::move(name); }
    CBasicString GetSender() const { return m_strSender; }
    void SetSender(CBasicString sender) { m_strSender = std::move(sender); }
    CBasicString GetReceivers() const { return m_strReceivers; }
    void SetReceivers(CBasicString receivers) { m_strReceivers = std::move(receivers); }
    CBasicString GetEmailText() const { return m_strEmailText; }
    void SetEmailText(CBasicString text) { m_strEmailText = std::move(text); }
    std::string GetEmailSubject() const { return m_strEmailSubject; }
    void SetEmailSubject(std::string subject) { m_strEmailSubject = std::move(subject); }

    CBasicString GetSMTPServerAddress() const { return m_strSMTPServerAddress; }
    void SetSMTPServerAddress(CBasicString address) { m_strSMTPServerAddress = std::move(address); }
    int32_t GetSMTPServerPort() const { return m_nSMTPServerPort; }
    void SetSMTPServerPort(int32_t port) { m_nSMTPServerPort = port; }
    bool GetSMTPUseTLS() const { return m_bSMTPUseTLS; }
    void SetSMTPUseTLS(bool on) { m_bSMTPUseTLS = on; }
    // Send without logging in to the mail server.
    bool GetSMTPAnonymousAuth() const { return m_bSMTPAnonymousAuth; }
    void SetSMTPAnonymousAuth(bool on) { m_bSMTPAnonymousAuth = on; }

    // Credentials are stored protected, which limits their UTF-8 length; a
    // longer one is refused here and the field keeps its value.
    CBasicString GetSMTPUsername() const { return m_strSMTPUsername; }
    // A dropped status would hide that the old value is still held, hence nodiscard here and on
    // the password setter.
    [[nodiscard]] CStatus SetSMTPUsername(CBasicString username);
    CBasicString GetSMTPPassword() const { return m_strSMTPPassword; }
    [[nodiscard]] CStatus SetSMTPPassword(CBasicString password);

private:
    int32_t m_nType = kDeliveryTypeFolder;
    CBasicString m_strDirectory;
    CBasicString m_strFilename;
    CBasicString m_strSender;
    CBasicString m_strReceivers;
    CBasicString m_strEmailText;
    std::string m_strEmailSubject;
    CBasicString m_strSMTPServerAddress;
    // 25 is the standard SMTP port; SetSMTPUseTLS does not change it, so another port must be set
    // separately.
    int32_t m_nSMTPServerPort = 25;
    bool m_bSMTPUseTLS = false;
    // Starts true, so storing a user name and password does not by itself clear it;
    // SetSMTPAnonymousAuth(false) must be called too.
    bool m_bSMTPAnonymousAuth = true;
    CBasicString m_strSMTPUsername;
    CBasicString m_strSMTPPassword;
};
