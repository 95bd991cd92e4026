#pragma once

// A real directory server for tests: Debian's slapd run from a folder of its
// own (cn=config made with slapadd, an mdb database), listening on
// 127.0.0.1 with LDAP (StartTLS offered) and LDAPS on free ports, with a
// server certificate from the test CA. The schema adds a small AD-like part
// (sAMAccountName, objectCategory, memberOf, primaryGroupToken; classes user
// and group); the data is a small domain dc=corp,dc=test and a bulk OU of
// 2 100 users. The package's own configuration and service are not used.
//
// The service account (kBindDn / kBindPassword) may read everything;
// anonymous binds see only the rootDSE. Size limits are raised so that pages
// of 2000 entries come whole.
//
// A CTest fixture starts one server for the whole test run (`slapd_fixture
// start|stop <folder>`); a test process finds it through the state file in
// that folder, or starts a server of its own that stops when the process
// exits (SharedSlapd).

#include <string>

namespace slapdpeer {

inline constexpr const char* kBaseDn = "dc=corp,dc=test";
inline constexpr const char* kBindDn = "cn=svc-reporter,ou=Service,dc=corp,dc=test";
inline constexpr const char* kBindPassword = "svc-Passw0rd";
inline constexpr int kBulkUsers = 2100;

struct Instance {
    std::string folder;       // everything of this server lives here
    int ldapPort = 0;         // ldap://127.0.0.1:ldapPort (StartTLS)
    int ldapsPort = 0;        // ldaps://127.0.0.1:ldapsPort
    std::string caFile;       // the CA that signed the server certificate
    std::string otherCaFile;  // a certificate that does not vouch for the server
    int pid = 0;
};

// Makes the server in `folder` (created; must not hold a running server) and
// starts it; returns once both ports accept. False with `error`. `extraLdif`
// is loaded after the standard data (entries under dc=corp,dc=test; new OUs
// included there).
bool Start(const std::string& folder, Instance& out, std::string& error, const std::string& extraLdif = {});
// Stops the server and waits until its process is gone; removes the folder.
void Stop(const Instance& instance);

// State file: what Start wrote for other processes.
bool WriteState(const Instance& instance, std::string& error);
bool ReadState(const std::string& folder, Instance& out);

// The fixture's server when its state file is in `fixtureFolder`, else one
// started for this process (stopped at exit). Aborts the test run with a
// message when no server can be started.
const Instance& SharedSlapd(const std::string& fixtureFolder);

}  // namespace slapdpeer
