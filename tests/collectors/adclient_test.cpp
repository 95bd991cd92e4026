// CADClient against a real slapd: filters, paging, the entry fields, and the
// failures an administrator meets (wrong password, server down, a
// certificate that is not trusted, a server that will not start TLS).

#include "collectors/ADClient.h"
#include "directory/Directory.h"
#include "SlapdTest.h"
#include "testpeer/Loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Checks the directory client in two stages: the path, filter and escaping helpers as plain string
// functions, then searches against a running slapd whose loaded entries give the expected names.
// The fixture has set the trust file before a test connects, and a connected client fills an
// ADSearchResult with one page per call. Search() delivers the first page; as long as the code is
// kHrAdsPageFull, ContinueSearch() on the same result fetches the next, and kHrAdsNoMoreRows ends
// the walk. The last tests cover refused connections and the narrower CADDirectoryClient.
const std::string kGroups = "ou=Groups,dc=corp,dc=test";
const std::string kSales = "cn=Sales," + kGroups;
// A complete term with its own parentheses, because the client places the caller's filter
// unchanged beside its class terms. It matches 2100 users, which is one default page of 2000 and a
// rest of 100.
const std::string kBulk = "(memberOf=cn=BulkGroup," + kGroups + ")";

// The keys of the map are the entry names. Collecting them in a set makes the comparisons
// independent of the order in which the server returns entries.
std::set<std::string> Names(const ADEntryMap& entries) {
    std::set<std::string> names;
    for (const auto& entry : entries) names.insert(entry.first);
    return names;
}

class ADClientTest : public SlapdTest {
protected:
    // A client bound as the service account over StartTLS, or LDAPS.
    std::unique_ptr<CADClient> Bound(bool useSSL = false) {
        // The mode is fixed at construction and the port has to match it: LDAPS expects TLS from
        // the first byte, StartTLS begins in plain text. The Failures test shows what a mismatch
        // gives.
        auto client = std::make_unique<CADClient>(useSSL);
        const int port = useSSL ? Server().ldapsPort : Server().ldapPort;
        const HRESULT hr = client->Connect("127.0.0.1", port, slapdpeer::kBindDn, slapdpeer::kBindPassword);
        // EXPECT and not ASSERT, since a gtest ASSERT can only leave a function that returns void.
        // After a failed bind the test goes on with an unconnected client, and its searches then
        // return kHrPointer.
        EXPECT_EQ(hr, 0) << DirectoryErrorMessage(hr);
        return client;
    }
};

TEST(ADClientPath, PortAndFilter) {
    // Port 389 is the LDAP default and is left out of the path; 636 has to be written.
    EXPECT_EQ(CADClient::MakePath("dc1.corp.test", 389), "LDAP://dc1.corp.test");
    EXPECT_EQ(CADClient::MakePath("dc1.corp.test", 636), "LDAP://dc1.corp.test:636");
    EXPECT_EQ(CADClient::MakeFilter(0, "(cn=Sales)"), "(&(objectClass=group)(cn=Sales))");
    // In Active Directory a computer account is also of class user, so the objectCategory term is
    // what keeps computers out of a search for people.
    EXPECT_EQ(CADClient::MakeFilter(1, ""), "(&(objectClass=user)(objectCategory=person))");
    // The caller's text lands inside the outer "&", so two terms side by side need no "&" of their
    // own. Kind 7 gives the same class terms as kind 1.
    EXPECT_EQ(CADClient::MakeFilter(7, "(a=b)(c=d)"), "(&(objectClass=user)(objectCategory=person)(a=b)(c=d))");
}

TEST(ADClientPath, ParseLdapPath) {
    // A port of 0 in an accepted row means that the path named none, which is why an explicit ":0"
    // is refused, as is 65536, one above the largest port. Brackets are stripped from the host and
    // may only hold an IPv6 address. After a slash there has to be a well-formed DN.
    struct Case {
        const char* path;
        HRESULT hr;
        const char* host;
        int port;
        const char* dn;
    } cases[] = {
        {"LDAP://dc1", 0, "dc1", 0, ""},
        {"ldap://dc1.corp.test:636", 0, "dc1.corp.test", 636, ""},
        {"LDAP://127.0.0.1:3268/dc=corp,dc=test", 0, "127.0.0.1", 3268, "dc=corp,dc=test"},
        {"LDAP://[::1]:389", 0, "::1", 389, ""},
        {"LDAP://dc1/cn=Jos\xC3\xA9,dc=x", 0, "dc1", 0, "cn=Jos\xC3\xA9,dc=x"},
        {"LDAP://", directory::kHrBadPathname, "", 0, ""},
        {"GC://dc1", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1:0", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1:65536", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1:12ab", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1:", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc 1", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://user@dc1", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1/", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://dc1/not a dn", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://[::1", directory::kHrBadPathname, "", 0, ""},
        {"LDAP://[dc1]", directory::kHrBadPathname, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        directory::LdapPath path;
        ASSERT_EQ(directory::ParseLdapPath(c.path, path), c.hr);
        // For a refused path only the code is compared; the empty host, zero port and empty DN in
        // those rows are fillers.
        if (c.hr != 0) continue;
        EXPECT_EQ(path.host, c.host);
        EXPECT_EQ(path.port, c.port);
        EXPECT_EQ(path.dn, c.dn);
    }
}

TEST(ADClientPath, EscapeFilterValue) {
    EXPECT_EQ(directory::EscapeFilterValue("Sales"), "Sales");
    // A filter escape is a backslash and the two hex digits of the byte: "*" is 0x2a and becomes
    // \2a, and the backslash itself becomes \5c. Unescaped, these characters would change the
    // structure of the filter.
    EXPECT_EQ(directory::EscapeFilterValue("a*b(c)d\\e"), "a\\2ab\\28c\\29d\\5ce");
    // The length is passed because a std::string built from the bare literal would stop at the
    // zero byte and hold only "x".
    EXPECT_EQ(directory::EscapeFilterValue(std::string("x\0y", 3)), "x\\00y");
    // Bytes of a UTF-8 sequence pass through unescaped.
    EXPECT_EQ(directory::EscapeFilterValue("Jos\xC3\xA9"), "Jos\xC3\xA9");
}

TEST_F(ADClientTest, SearchTable) {
    // Kind 1 searches people and kind 0 groups. The name with accents is written as two adjacent
    // literals because a hex escape takes in all hex digits that follow, and the "a" after \xAD is
    // one.
    struct Case {
        int kind;
        std::string filter;
        int pageSize;
        std::set<std::string> names;
    } cases[] = {
        // The computer account in Sales is not a person.
        {1, "(memberOf=" + kSales + ")", 0, {"Alice Archer", "Bob Baker"}},
        {1, "(sAMAccountName=carol)", -5, {"Carol Clark"}},
        {1, "(sAMAccountName=jose.diaz)", 10, {"Jos\xC3\xA9 D\xC3\xAD" "az"}},
        {1, "(sAMAccountName=nobody)", 0, {}},
        // Both "Dup User" entries match; the page keeps one.
        {1, "(cn=Dup User)", 0, {"Dup User"}},
        {0, "(cn=Sales)", 0, {"Sales"}},
        {0, "", 0, {"Sales", "VPN-Users", "Staff", "Empty", "Dups", "BulkGroup"}},
        {0, "(cn=*Users)", 0, {"VPN-Users"}},
    };
    // One connection serves all rows, so a finished search has to leave it ready for the next one,
    // also after a search without a match.
    auto client = Bound();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ADSearchResult result;
        // Each row matches fewer entries than its page holds, so the first call already reports
        // the end. A filter that matches nobody gives the same code with an empty map, not an
        // error.
        EXPECT_EQ(client->Search(c.kind, c.filter, c.pageSize, result), kHrAdsNoMoreRows);
        EXPECT_EQ(Names(result.entries), c.names);
        // A page size below 1 selects the default: 0 and -5 both become 2000, while 10 is kept.
        EXPECT_EQ(result.pageSize, c.pageSize < 1 ? 2000 : c.pageSize);
    }
}

TEST_F(ADClientTest, EntryFields) {
    auto client = Bound(true);  // LDAPS this time
    ADSearchResult users;
    ASSERT_EQ(client->Search(1, "(|(sAMAccountName=alice)(cn=Dup User))", 0, users), kHrAdsNoMoreRows);
    // Three entries match, alice and both named "Dup User", but the map is keyed by name and holds
    // each name once.
    ASSERT_EQ(users.entries.size(), 2u);
    const ADEntry& alice = users.entries.at("Alice Archer");
    EXPECT_EQ(alice.sAMAccountName, "alice");
    EXPECT_EQ(alice.distinguishedName, "cn=Alice Archer,ou=Users,dc=corp,dc=test");
    // The group DNs contain commas, so the values are joined with semicolons. The test also fixes
    // their order.
    EXPECT_EQ(alice.memberOf, kSales + ";cn=VPN-Users," + kGroups + ";cn=Staff," + kGroups);
    EXPECT_EQ(alice.primaryGroupToken, 0);
    // The first of the two entries named alike is the one kept.
    EXPECT_EQ(users.entries.at("Dup User").sAMAccountName, "dup1");

    ADSearchResult groups;
    ASSERT_EQ(client->Search(0, "(|(cn=Sales)(cn=Staff)(cn=Empty))", 0, groups), kHrAdsNoMoreRows);
    EXPECT_EQ(groups.entries.at("Sales").primaryGroupToken, 1101);
    // A group without the attribute reads as 0, the same value a user entry gets, so 0 has to be
    // taken as "none".
    EXPECT_EQ(groups.entries.at("Staff").primaryGroupToken, 0) << "no token";
    EXPECT_EQ(groups.entries.at("Empty").primaryGroupToken, 1103);
    EXPECT_EQ(groups.entries.at("Empty").memberOf, "");
}

TEST_F(ADClientTest, PagesOfSmallSize) {
    auto client = Bound();
    ADSearchResult result;
    // alice, bob, user2, user10 and José are in Staff.
    std::set<std::string> all;
    HRESULT hr = client->Search(1, "(memberOf=cn=Staff," + kGroups + ")", 2, result);
    std::vector<size_t> sizes;
    // The guard limits the walk to ten pages, so a client that reports a full page forever fails
    // the test and does not hang it.
    for (int guard = 0; guard < 10; ++guard) {
        // ContinueSearch() replaces the entries of the previous page. If it appended to them, the
        // sizes would be 2, 4, 5 and not 2, 2, 1.
        sizes.push_back(result.entries.size());
        for (const auto& name : Names(result.entries)) all.insert(name);
        if (hr != kHrAdsPageFull) break;
        hr = client->ContinueSearch(result);
    }
    EXPECT_EQ(hr, kHrAdsNoMoreRows);
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 2, 1}));
    // Five different names over all pages show that no page repeated or skipped an entry.
    EXPECT_EQ(all.size(), 5u);
}

TEST_F(ADClientTest, BulkPaging) {
    // The names run from bulk0001 to bulk2100. The second filter therefore matches 999 with bulk0,
    // 1000 with bulk1 and the single bulk2000, exactly 2000 in all.
    struct Case {
        std::string filter;
        std::vector<size_t> pages;
    } cases[] = {
        {kBulk, {2000, 100}},
        // Exactly one page: "page full", then an empty last page.
        {"(|(sAMAccountName=bulk0*)(sAMAccountName=bulk1*)(sAMAccountName=bulk2000))", {2000, 0}},
        {"(sAMAccountName=bulk1*)", {1000}},
    };
    auto client = Bound();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        ADSearchResult result;
        std::vector<size_t> pages;
        std::vector<HRESULT> codes;
        HRESULT hr = client->Search(1, c.filter, 0, result);
        while (true) {
            pages.push_back(result.entries.size());
            codes.push_back(hr);
            if (hr != kHrAdsPageFull || pages.size() > 5) break;
            hr = client->ContinueSearch(result);
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(codes.back(), kHrAdsNoMoreRows);
        // Pins the number behind kHrAdsPageFull for every page but the last. Writing i + 1 on the
        // left avoids subtracting from an unsigned size.
        for (size_t i = 0; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], static_cast<HRESULT>(0x80072023u));
    }
    ADEntryMap everyone;
    // FindUsers() of this class walks all pages itself and returns the 2100 users in one map.
    EXPECT_EQ(client->FindUsers(kBulk, everyone), kHrAdsNoMoreRows);
    EXPECT_EQ(everyone.size(), 2100u);
    // The numbers are padded with zeros, so the text order of the map is also the numeric order.
    EXPECT_EQ(everyone.begin()->first, "bulk0001");
    EXPECT_EQ(everyone.rbegin()->first, "bulk2100");
}

TEST_F(ADClientTest, ResultClosedBeforeAllPagesRead) {
    auto client = Bound();
    {
        // The inner scope destroys the result after 100 of the 2100 entries, while the server
        // still has pages to give.
        ADSearchResult result;
        ASSERT_EQ(client->Search(1, kBulk, 100, result), kHrAdsPageFull);
    }
    // The abandoned search leaves the connection usable.
    ADEntryMap users;
    EXPECT_EQ(client->FindUsers("(sAMAccountName=bob)", users), kHrAdsNoMoreRows);
    EXPECT_EQ(Names(users), (std::set<std::string>{"Bob Baker"}));
}

TEST_F(ADClientTest, Failures) {
    testpeer::ClosedPort closed;
    // The message is only a part of the expected text. A simple bind with a DN but no password
    // counts in LDAP as unauthenticated and a server may accept it, so that row insists on the
    // wrong-password code.
    struct Case {
        const char* what;
        bool useSSL;
        int port;
        std::string user;
        std::string password;
        std::string trustFile;
        HRESULT hr;
        const char* message;
    } cases[] = {
        {"wrong password", false, Server().ldapPort, slapdpeer::kBindDn, "wrong", Server().caFile,
         static_cast<HRESULT>(0x8007052Eu), "The user name or password is incorrect."},
        {"wrong password over LDAPS", true, Server().ldapsPort, slapdpeer::kBindDn, "wrong", Server().caFile,
         static_cast<HRESULT>(0x8007052Eu), "The user name or password is incorrect."},
        {"unknown user", false, Server().ldapPort, "cn=nobody,dc=corp,dc=test", "x", Server().caFile,
         static_cast<HRESULT>(0x8007052Eu), "The user name or password is incorrect."},
        {"empty password", false, Server().ldapPort, slapdpeer::kBindDn, "", Server().caFile,
         static_cast<HRESULT>(0x8007052Eu), "empty password"},
        {"nothing listening", false, closed.Port(), slapdpeer::kBindDn, "x", Server().caFile,
         static_cast<HRESULT>(0x8007203Au), "The server is not operational."},
        {"nothing listening, LDAPS", true, closed.Port(), slapdpeer::kBindDn, "x", Server().caFile,
         static_cast<HRESULT>(0x8007203Au), "The server is not operational."},
        {"untrusted certificate, StartTLS", false, Server().ldapPort, slapdpeer::kBindDn, slapdpeer::kBindPassword,
         Server().otherCaFile, directory::kHrUntrustedCert, "could not be verified"},
        {"untrusted certificate, LDAPS", true, Server().ldapsPort, slapdpeer::kBindDn, slapdpeer::kBindPassword,
         Server().otherCaFile, directory::kHrUntrustedCert, "could not be verified"},
        {"no trust file", true, Server().ldapsPort, slapdpeer::kBindDn, slapdpeer::kBindPassword,
         Server().folder + "/missing.pem", directory::kHrTrustFile, "missing.pem"},
        {"LDAPS to the plain port", true, Server().ldapPort, slapdpeer::kBindDn, slapdpeer::kBindPassword,
         Server().caFile, directory::kHrTlsFailed, "secure connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before Connect(), and replaces the trust file that SetUp() chose; each row
        // sets its own, so none inherits the previous one.
        Trust(c.trustFile);
        CADClient client(c.useSSL);
        const HRESULT hr = client.Connect("127.0.0.1", c.port, c.user, c.password);
        EXPECT_EQ(static_cast<uint32_t>(hr), static_cast<uint32_t>(c.hr)) << DirectoryErrorMessage(hr);
        EXPECT_THAT(DirectoryErrorMessage(hr), HasSubstr(c.message));
        // The message has to stay on one line.
        EXPECT_THAT(DirectoryErrorMessage(hr), Not(HasSubstr("\n")));
        ADSearchResult result;
        EXPECT_EQ(client.Search(1, "", 0, result), kHrPointer) << "a failed bind leaves the client unconnected";
    }
}

// A server that refuses StartTLS is never sent the bind, so the password
// does not cross the network in clear.
TEST_F(ADClientTest, NoBindWithoutStartTls) {
    // The callbacks below hold references to both strings. Declared before the peer, they are
    // destroyed after it.
    std::string request, afterwards;
    testpeer::ScriptedPeer peer;
    peer.Custom("StartTLS request",
                [&](testpeer::Connection& connection, std::string& error) {
                    std::string head, body;
                    if (!connection.ReadExact(2, head, std::chrono::seconds(5), error)) return false;
                    // The second byte of the message is taken as its whole length, which holds for
                    // lengths below 128. A StartTLS request with a one-byte message id has 29
                    // bytes after the header.
                    if (!connection.ReadExact(static_cast<unsigned char>(head[1]), body, std::chrono::seconds(5),
                                              error)) {
                        return false;
                    }
                    request = head + body;
                    // ExtendedResponse, protocolError, for the request's message id.
                    const std::string reply = {0x30, 0x0c, 0x02, 0x01, body.size() > 2 ? body[2] : char(1),
                                               0x78, 0x07, 0x0a, 0x01, 0x02, 0x04, 0x00, 0x04, 0x00};
                    return connection.WriteAll(reply, std::chrono::seconds(5), error);
                })
        .Custom("rest", [&](testpeer::Connection& connection, std::string& error) {
            // The outcome of the read is ignored on purpose: after the refusal the client may send
            // something or just close, and the test judges only the bytes that arrived.
            connection.ReadUntilClosed(afterwards, std::chrono::seconds(5), error);
            return true;
        });
    peer.Start();
    {
        // The scope destroys the client before Finish(), which closes its connection and lets the
        // peer's last read end.
        CADClient client(false);
        const HRESULT hr = client.Connect("127.0.0.1", peer.Port(), slapdpeer::kBindDn, "Secret-Not-Sent");
        EXPECT_EQ(static_cast<uint32_t>(hr), 0x80072021u) << DirectoryErrorMessage(hr);
        EXPECT_THAT(DirectoryErrorMessage(hr), HasSubstr("StartTLS refused"));
    }
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    // The object identifier of StartTLS. Finding it shows that the client asked for encryption
    // first, so the missing password is not due to a client that sent nothing.
    EXPECT_THAT(request, HasSubstr("1.3.6.1.4.1.1466.20037"));
    EXPECT_THAT(request + afterwards, Not(HasSubstr("Secret-Not-Sent")));
    EXPECT_THAT(afterwards, Not(HasSubstr("svc-reporter")));
}

TEST_F(ADClientTest, DirectoryClientSeam) {
    CADDirectoryClient client(false);
    ASSERT_EQ(client.Connect("127.0.0.1", Server().ldapPort, slapdpeer::kBindDn, slapdpeer::kBindPassword), 0);
    ADEntryMap entries;
    // Unlike CADClient::FindUsers(), this one stops after the first page, and the caller fetches
    // the rest with ContinueSearch().
    EXPECT_EQ(client.FindUsers(kBulk, entries), kHrAdsPageFull);
    EXPECT_EQ(entries.size(), 2000u);
    EXPECT_EQ(client.ContinueSearch(entries), kHrAdsNoMoreRows);
    EXPECT_EQ(entries.size(), 100u);
    client.Disconnect();
    // The client keeps the running search itself, so after Disconnect() there is nothing left to
    // continue.
    EXPECT_EQ(client.ContinueSearch(entries), kHrPointer);
}

}  // namespace
