/*
 * Builds a throwaway slapd from nothing inside one folder and controls it by process id.
 * Configuration and data are generated as LDIF text, slapadd turns them into databases offline,
 * and slapd is then launched on two freshly picked ports and polled until both accept. Because
 * slapd detaches, it is not a child to wait for, so liveness comes from signal 0 and /proc. The
 * folder is also the link between processes: a state file in it carries the pid and ports, and
 * stopping the server deletes the folder with everything inside.
 */
#include "ldap/SlapdPeer.h"

#include "tlspeer/TestPki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace slapdpeer {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";

// Binds to port 0 on loopback, so the kernel picks an unused port, then reads the number back and
// closes the socket. Nothing reserves the port afterwards; another process can take it before
// slapd binds, which is why Start retries with new numbers. Returns 0 when a socket call fails.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Makes one TCP connection and drops it at once. Success shows that the port is listening; no LDAP
// or TLS exchange takes place.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Runs a program with its output in `log`; its exit status, or -1.
int Run(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn. The cast is needed
    // because posix_spawn takes char* const[], and the list must end with a null pointer.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Append mode lets both slapadd runs and each slapd attempt add to one log, so an error
    // message can quote all of it. Descriptor 2 is then duplicated from 1, so this action has to
    // come first.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a full path such as kSlapd.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal handled in this process can interrupt the wait; only EINTR is retried, and other
    // errors give -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program killed by a signal has no exit status and also gives -1, so callers need only
    // compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each full group of three bytes becomes 24 bits, written as four 6-bit digits from the top
    // down. The casts to uint8_t keep bytes above 0x7F from being sign-extended into the other
    // digits.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One or two bytes are left over, and the missing ones count as zero bits. "M" (0x4D) gives
    // digits 19 and 16, so "TQ=="; "Ma" gives 19, 22 and 4, so "TWE=". A length divisible by
    // three, including zero, skips this block.
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// One LDIF attribute line; values that are not plain ASCII go as Base64.
std::string Attr(const std::string& name, const std::string& value) {
    // In LDIF a leading space is dropped, and a leading colon or < after the separator changes how
    // the value is read, so such values are encoded. An empty value also takes the double-colon
    // form, with nothing after it. "José" in UTF-8 becomes ":: Sm9zw6k=".
    bool plain = !value.empty() && value[0] != ' ' && value[0] != ':' && value[0] != '<';
    for (const char c : value) plain = plain && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    return plain ? name + ": " + value + "\n" : name + ":: " + Base64(value) + "\n";
}

// Entry order matters: the module comes before the mdb database that uses it, and the included
// schemas come before adlite, whose user class derives from inetOrgPerson. A blank line ends each
// entry. The folder is inserted as it stands, without Attr, so it should be a plain ASCII path.
// Access rules apply first match first: the userPassword rule lets an anonymous client
// authenticate but hides the attribute even from kBindDn, and the next rule lets kBindDn alone
// read the rest. The size.pr and size.prtotal limits cover paged searches, which olcSizeLimit
// alone does not settle.
std::string ConfigLdif(const std::string& folder) {
    std::ostringstream o;
    o << "dn: cn=config\nobjectClass: olcGlobal\ncn: config\n"
      << "olcPidFile: " << folder << "/slapd.pid\n"
      << "olcArgsFile: " << folder << "/slapd.args\n"
      << "olcTLSCACertificateFile: " << folder << "/ca.pem\n"
      << "olcTLSCertificateFile: " << folder << "/server.pem\n"
      << "olcTLSCertificateKeyFile: " << folder << "/server.key\n"
      << "olcSizeLimit: unlimited\nolcLogLevel: none\n\n"
      << "dn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n"
      << "olcModulePath: /usr/lib/ldap\nolcModuleLoad: back_mdb\n\n"
      << "dn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n"
      << "include: file:///etc/ldap/schema/core.ldif\n\n"
      << "include: file:///etc/ldap/schema/cosine.ldif\n\n"
      << "include: file:///etc/ldap/schema/inetorgperson.ldif\n\n"
      // The few Active Directory attributes and classes the tool reads.
      << "dn: cn=adlite,cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: adlite\n"
      << "olcAttributeTypes: ( 1.3.6.1.4.1.99999.7.1.1 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch"
         " SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )\n"
      << "olcAttributeTypes: ( 1.3.6.1.4.1.99999.7.1.2 NAME 'objectCategory' EQUALITY caseIgnoreMatch"
         " SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )\n"
      << "olcAttributeTypes: ( 1.3.6.1.4.1.99999.7.1.3 NAME 'memberOf' EQUALITY distinguishedNameMatch"
         " SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )\n"
      << "olcAttributeTypes: ( 1.3.6.1.4.1.99999.7.1.4 NAME 'primaryGroupToken' EQUALITY integerMatch"
         " SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )\n"
      << "olcObjectClasses: ( 1.3.6.1.4.1.99999.7.2.1 NAME 'user' SUP inetOrgPerson STRUCTURAL"
         " MAY ( sAMAccountName $ memberOf $ objectCategory ) )\n"
      << "olcObjectClasses: ( 1.3.6.1.4.1.99999.7.2.2 NAME 'group' SUP top STRUCTURAL MUST cn"
         " MAY ( member $ sAMAccountName $ primaryGroupToken $ objectCategory ) )\n\n"
      << "dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\nobjectClass: olcFrontendConfig\n"
      << "olcDatabase: {-1}frontend\nolcSizeLimit: unlimited\n"
      << "olcAccess: {0}to dn.base=\"\" by * read\n"
      << "olcAccess: {1}to dn.base=\"cn=subschema\" by * read\n\n"
      << "dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\nolcDatabase: {0}config\n"
      << "olcAccess: {0}to * by * none\n\n"
      << "dn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\nobjectClass: olcMdbConfig\n"
      << "olcDatabase: {1}mdb\nolcSuffix: " << kBaseDn << "\nolcDbDirectory: " << folder << "/data\n"
      << "olcDbMaxSize: 268435456\nolcDbNoSync: TRUE\n"
      << "olcSizeLimit: unlimited\n"
      << "olcLimits: {0}* size.pr=unlimited size.prtotal=unlimited\n"
      << "olcDbIndex: objectClass eq\nolcDbIndex: sAMAccountName eq,sub\nolcDbIndex: memberOf eq\n"
      << "olcAccess: {0}to attrs=userPassword by anonymous auth by * none\n"
      << "olcAccess: {1}to * by dn.exact=\"" << kBindDn << "\" read by * none\n";
    return o.str();
}

// Joins the parts without DN escaping, so names containing a comma, plus sign or similar need
// escaping by the caller.
std::string Dn(const std::string& rdn, const std::string& ou) { return rdn + ",ou=" + ou + "," + kBaseDn; }

// Builds one complete entry, closed by a blank line. The group names become full DNs under
// ou=Groups, but nothing checks that those groups exist or list this user.
std::string User(const std::string& cn, const std::string& ou, const std::string& account, const std::string& category,
                 const std::vector<std::string>& groups) {
    std::string e = Attr("dn", Dn("cn=" + cn, ou));
    e += "objectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\nobjectClass: inetOrgPerson\n"
         "objectClass: user\n";
    e += Attr("cn", cn);
    // inetOrgPerson requires sn, so it is taken from the last word of the name: "Alice Archer"
    // gives "Archer", while "user2" has no blank and is used whole.
    const size_t blank = cn.rfind(' ');
    e += Attr("sn", blank == std::string::npos ? cn : cn.substr(blank + 1));
    e += Attr("sAMAccountName", account);
    e += Attr("objectCategory", category);
    for (const auto& group : groups) e += Attr("memberOf", Dn("cn=" + group, "Groups"));
    return e + "\n";
}

// Members are full DNs here, unlike the bare group names that User takes. Since slapd is not
// configured to derive memberOf from member, a membership meant to show on both sides must be
// written in both entries.
std::string Group(const std::string& cn, int token, const std::vector<std::string>& members) {
    std::string e = Attr("dn", Dn("cn=" + cn, "Groups"));
    e += "objectClass: top\nobjectClass: group\n";
    e += Attr("cn", cn);
    e += Attr("sAMAccountName", cn);
    e += "objectCategory: group\n";
    // Token 0 leaves the attribute out, as for Staff, which gives a group without
    // primaryGroupToken.
    if (token != 0) e += "primaryGroupToken: " + std::to_string(token) + "\n";
    for (const auto& member : members) e += Attr("member", member);
    return e + "\n";
}

std::string DataLdif() {
    std::ostringstream o;
    o << "dn: " << kBaseDn << "\nobjectClass: top\nobjectClass: dcObject\nobjectClass: organization\ndc: corp\no: Corp\n\n";
    // The OUs are written before the entries below them, so every parent comes ahead of its
    // children in the load.
    for (const char* ou : {"Users", "Groups", "Service", "Computers", "Other", "Bulk"}) {
        o << "dn: ou=" << ou << "," << kBaseDn << "\nobjectClass: organizationalUnit\nou: " << ou << "\n\n";
    }
    o << "dn: " << kBindDn << "\nobjectClass: top\nobjectClass: person\ncn: svc-reporter\nsn: reporter\n"
      << "userPassword: " << kBindPassword << "\n\n";

    const std::string alice = Dn("cn=Alice Archer", "Users"), bob = Dn("cn=Bob Baker", "Users"),
                      carol = Dn("cn=Carol Clark", "Users"), user2 = Dn("cn=user2", "Users"),
                      user10 = Dn("cn=user10", "Users"), computer = Dn("cn=WS01", "Computers");
    o << User("Alice Archer", "Users", "alice", "person", {"Sales", "VPN-Users", "Staff"});
    o << User("Bob Baker", "Users", "bob", "person", {"Sales", "Staff"});
    o << User("Carol Clark", "Users", "Carol", "person", {"VPN-Users"});
    o << User("user2", "Users", "user2", "person", {"Staff"});
    o << User("user10", "Users", "user10", "person", {"Staff"});
    // The literal is split before "az" because a hex escape takes every hex digit that follows,
    // and the a would otherwise become part of \xAD.
    o << User("Jos\xC3\xA9 D\xC3\xAD" "az", "Users", "jose.diaz", "person", {"Staff"});
    // Two entries share the cn Dup User but sit in different OUs, so their DNs and account names
    // differ.
    o << User("Dup User", "Users", "dup1", "person", {"Dups"});
    o << User("Dup User", "Other", "dup2", "person", {"Dups"});
    o << User("WS01", "Computers", "WS01$", "computer", {"Sales"});
    o << Group("Sales", 1101, {alice, bob, computer});
    o << Group("VPN-Users", 1102, {alice, carol});
    o << Group("Staff", 0, {alice, bob, user2, user10});
    o << Group("Empty", 1103, {});
    o << Group("Dups", 1104, {});
    // The group lists no members; its 2100 users are linked to it through their own memberOf
    // values only.
    o << Group("BulkGroup", 1200, {});
    char name[16];
    for (int i = 1; i <= kBulkUsers; ++i) {
        // Four padded digits give names from bulk0001 to bulk2100, so text order equals numeric
        // order. Eight characters and the terminator fit in name.
        std::snprintf(name, sizeof name, "bulk%04d", i);
        o << User(name, "Bulk", name, "person", {"BulkGroup"});
    }
    return o.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file);
}

// A file that cannot be opened yields an empty string, not an error. Start, ReadState and Alive
// handle that as no pid, no state and no status.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Alive(int pid) {
    // Signal 0 only tests whether the process exists and may be signalled. The pid <= 0 check
    // comes first because kill would take 0 or a negative number as a process group.
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    // A zombie nobody reaps is gone as far as we care.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The stat line looks like "4242 (slapd) S 1 ...". The name in parentheses may itself contain
    // ")", so the last one is searched for, and the state letter is two characters after it. If
    // the line cannot be read, the answer of kill stands.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

}  // namespace

bool Start(const std::string& folder, Instance& out, std::string& error, const std::string& extraLdif) {
    std::error_code ec;
    // Whatever the folder held is deleted, so databases from an earlier run cannot mix with the
    // new ones.
    fs::remove_all(folder, ec);
    fs::create_directories(folder + "/config", ec);
    fs::create_directories(folder + "/data", ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    out = Instance{};
    out.folder = folder;
    // Certificates and key are copied in because the configuration names them by paths under the
    // folder. The self-signed certificate becomes otherCaFile, for clients that should fail to
    // verify the server.
    const tlspeer::Pki& pki = tlspeer::TestPki();
    out.caFile = folder + "/ca.pem";
    out.otherCaFile = folder + "/other-ca.pem";
    fs::copy_file(pki.caFile, out.caFile, fs::copy_options::overwrite_existing, ec);
    fs::copy_file(pki.loopback.cert, folder + "/server.pem", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(pki.loopback.key, folder + "/server.key", fs::copy_options::overwrite_existing, ec);
    fs::copy_file(pki.selfSigned.cert, out.otherCaFile, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot copy the test certificates: " + ec.message();
        return false;
    }
    const std::string log = folder + "/slapd.log";
    // DataLdif ends with a blank line, so extraLdif can begin directly with a dn line of its own.
    if (!WriteFile(folder + "/config.ldif", ConfigLdif(folder)) ||
        !WriteFile(folder + "/data.ldif", DataLdif() + extraLdif)) {
        error = "cannot write the LDIF files in " + folder;
        return false;
    }
    // Database 0 is the configuration and must be loaded first: the second run reads it from
    // config to learn the schema and where database 1 lives. The || keeps that second run from
    // starting when the first fails.
    if (Run({kSlapadd, "-q", "-n0", "-F", folder + "/config", "-l", folder + "/config.ldif"}, log) != 0 ||
        Run({kSlapadd, "-q", "-n1", "-F", folder + "/config", "-l", folder + "/data.ldif"}, log) != 0) {
        error = "slapadd failed: " + ReadFile(log);
        return false;
    }

    // Up to five tries, each with new ports. A pid of 0 means not started yet, and it stays 0
    // after a failed launch or an unreadable pid file, since atoi returns 0 for text without a
    // number.
    for (int attempt = 0; attempt < 5 && out.pid == 0; ++attempt) {
        out.ldapPort = FreePort();
        out.ldapsPort = FreePort();
        const std::string urls = "ldap://127.0.0.1:" + std::to_string(out.ldapPort) + "/ ldaps://127.0.0.1:" +
                                 std::to_string(out.ldapsPort) + "/";
        // Removes a pid file left by a previous try, so the number read below cannot belong to an
        // older process.
        fs::remove(folder + "/slapd.pid", ec);
        // slapd detaches once its listeners are open and exits non-zero when
        // it could not start (a port taken since we chose it).
        if (Run({kSlapd, "-F", folder + "/config", "-h", urls}, log) != 0) continue;
        const std::string pidText = ReadFile(folder + "/slapd.pid");
        out.pid = std::atoi(pidText.c_str());
    }
    if (out.pid == 0) {
        error = "slapd did not start: " + ReadFile(log);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(Accepts(out.ldapPort) && Accepts(out.ldapsPort))) {
        // Gives up after 20 seconds, or at once when the process has died, rather than waiting out
        // the deadline for a server that cannot answer.
        if (std::chrono::steady_clock::now() > deadline || !Alive(out.pid)) {
            Stop(out);
            error = "slapd does not accept connections: " + ReadFile(log);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Asks with SIGTERM and allows 10 seconds for a clean shutdown before SIGKILL. The folder is
// removed only after the process is gone, because slapd still writes its files while closing down.
// With pid 0 just the folder is removed, and the instance keeps its old pid, since it is const.
void Stop(const Instance& instance) {
    if (Alive(instance.pid)) {
        kill(instance.pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Alive(instance.pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (Alive(instance.pid)) kill(instance.pid, SIGKILL);
        while (Alive(instance.pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code ec;
    if (!instance.folder.empty()) fs::remove_all(instance.folder, ec);
}

// Start does not call this, so whoever wants to share a server does so once Start has succeeded.
// The file has one key and number per line, such as "pid 4242", "ldap 40001", "ldaps 40002".
bool WriteState(const Instance& instance, std::string& error) {
    std::ostringstream o;
    o << "pid " << instance.pid << "\nldap " << instance.ldapPort << "\nldaps " << instance.ldapsPort << "\n";
    if (!WriteFile(instance.folder + "/state", o.str())) {
        error = "cannot write " + instance.folder + "/state";
        return false;
    }
    return true;
}

// Paths are not stored but rebuilt from folder, using the same names as Start. Unknown keys are
// skipped, and reading ends at the first value that is not an integer. The Alive check rejects a
// state file left behind by a dead server. The output is overwritten even when the result is
// false.
bool ReadState(const std::string& folder, Instance& out) {
    std::istringstream in(ReadFile(folder + "/state"));
    out = Instance{};
    std::string key;
    int value = 0;
    while (in >> key >> value) {
        if (key == "pid") out.pid = value;
        if (key == "ldap") out.ldapPort = value;
        if (key == "ldaps") out.ldapsPort = value;
    }
    out.folder = folder;
    out.caFile = folder + "/ca.pem";
    out.otherCaFile = folder + "/other-ca.pem";
    return out.pid != 0 && out.ldapPort != 0 && out.ldapsPort != 0 && Alive(out.pid);
}

// The first call decides which server this process uses, and later calls return the same object,
// so the reference stays valid. A server found through the state file belongs to the fixture and
// gets no exit handler here.
const Instance& SharedSlapd(const std::string& fixtureFolder) {
    static Instance instance;
    static bool ready = false;
    if (ready) return instance;
    if (ReadState(fixtureFolder, instance)) {
        ready = true;
        return instance;
    }
    char folder[] = "/tmp/tabulon-slapd-XXXXXX";
    std::string error;
    // mkdtemp replaces the XXXXXX in place, so folder must be a writable array. Start then deletes
    // and recreates that directory.
    if (mkdtemp(folder) == nullptr || !Start(folder, instance, error)) {
        std::fprintf(stderr, "cannot start the test directory server: %s\n", error.c_str());
        std::abort();
    }
    // Registered after instance was constructed, so the handler runs before the object is
    // destroyed and its strings are still valid. The lambda needs no capture because instance is
    // static.
    std::atexit([] { Stop(instance); });
    ready = true;
    return instance;
}

}  // namespace slapdpeer
