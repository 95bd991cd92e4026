/*
 * Runs CHTTPClient against small servers on the loopback address and checks both ends of the
 * exchange. A test gives an Origin its routes, sends a request through a TestClient, then compares
 * the bytes the server recorded with the status, header, body and error text the client reports.
 * Those results describe the latest request, so several tests reuse one client to show that
 * nothing old survives. Request and connection counts prove that something was answered locally or
 * refused before any traffic. Cases that wait for a time-out set a short one first, to keep the
 * run brief.
 */
#include "support/HTTPClient.h"

#include <openssl/x509.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "httpsim/HttpSim.h"
#include "support/HTTPCache.h"
#include "testpeer/Loopback.h"
#include "tlspeer/TestPki.h"

namespace {

using httpsim::Origin;
using httpsim::Reply;
using httpsim::Request;
using tlspeer::ServerCert;

// The general text for a connection given up before the request, here after a rejected certificate
// check or a refused proxy tunnel. Other failures must bring a text of their own.
constexpr const char* kConnectivity = "Please check connectivity and license.";

const std::string& CaFile() { return tlspeer::TestPki().caFile; }

// A path-only client as the collectors make it, trusting the test CA.
struct TestClient : CHTTPClient {
    // With pathOnly the request line carries the path alone; without it, the full URL.
    explicit TestClient(bool pathOnly = true) : CHTTPClient(pathOnly) {
        // The test servers' certificates come from this CA. Tests that need another trust file or
        // time-out set it afterwards and replace these values.
        SetTrustFile(CaFile());
        (void)SetTimeout(5);
    }
};

// The lines the client sends first, in their exact order. The closing blank line is left out so
// that a test can append the headers it expects next.
std::string FixedHead(const std::string& requestLine, const std::string& host) {
    return requestLine + "\r\n" +
           "Connection: Close\r\n"
           "User-Agent: Mozilla/5.0 (compatible; Konqueror/3.5; Linux) KHTML/3.5.0 (like Gecko)\r\n"
           "Accept: text/html, text/plain, */*\r\n"
           "Accept-Encoding: identity\r\n"
           "Accept-Charset: iso-8859-15, utf-8;q=0.5, *;q=0.5\r\n"
           "Accept-Language: de, DE, en, EN\r\n"
           "Host: " +
           host + "\r\n";
}

// A missing file yields an empty string, just as an empty one does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Owns a directory for the length of one test and removes it with its content, also when an ASSERT
// leaves the test early.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name into its argument, so this is an array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tabulon-http-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() {
        // The overload with an error code does not throw for a failed removal, which matters
        // inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// ---- Request text

TEST(HTTPClientTest, GoldenRequestBytes) {
    // Compares the complete request head byte for byte, so a change in the order, spelling or
    // number of the headers shows up here.
    Origin origin;
    origin.Route("/api/v1/items", Reply(200, "OK", {}, "x"));
    origin.Route("/", Reply(200, "OK", {}, "root"));
    const std::string port = std::to_string(origin.Port());
    const std::string hostPort = "127.0.0.1:" + port;

    // One resource is asked for in different forms. An empty path is sent as "/", and
    // hostWithoutPort shortens the Host header without changing where the client connects.
    const struct {
        const char* name;
        bool pathOnly;
        std::string url;
        bool hostWithoutPort;
        std::string requestLine;
        std::string host;
    } cases[] = {
        {"path only", true, origin.Url("/api/v1/items?q=1&r=2"), false, "GET /api/v1/items?q=1&r=2 HTTP/1.0",
         hostPort},
        {"empty path", true, origin.Url(""), false, "GET / HTTP/1.0", hostPort},
        {"full URL", false, origin.Url("/api/v1/items"), false,
         "GET http://" + hostPort + "/api/v1/items HTTP/1.0", hostPort},
        {"host without port", true, origin.Url("/"), true, "GET / HTTP/1.0", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        TestClient client(c.pathOnly);
        // The map sorts by name: X-B is given first but is sent after Authorization and X-A. The
        // extra text is sent as it stands, ahead of the Content-Type line and the map's headers.
        client.SetHeaders({{"X-B", "2"}, {"Authorization", "VELTREST apikey=k1, hash=h, timestamp=7"}, {"X-A", "1"}});
        client.SetExtraHeaderText("X-Extra: verbatim\r\n");
        // The origin serves all the rows, so the test looks at the increase and not at the total.
        const size_t before = origin.RequestCount();
        // After the URL and the output file come three switches: deliver the raw response, leave
        // the port out of the Host header, and print the request.
        ASSERT_TRUE(client.get(c.url, "", false, c.hostWithoutPort, false)) << c.name << ": " << client.GetErrorText();
        ASSERT_EQ(origin.RequestCount(), before + 1) << c.name;
        const std::string expected = FixedHead(c.requestLine, c.host) +
                                     "X-Extra: verbatim\r\n"
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Authorization: VELTREST apikey=k1, hash=h, timestamp=7\r\n"
                                     "X-A: 1\r\n"
                                     "X-B: 2\r\n"
                                     "\r\n";
        const Request request = origin.Requests().back();
        EXPECT_EQ(request.head, expected) << c.name;
        EXPECT_EQ(request.body, "") << c.name;
    }
}

TEST(HTTPClientTest, FormPostEscapesEveryValueWhateverItsLength) {
    Origin origin;
    origin.Route("/form", Reply(200, "OK", {}, "posted"));
    TestClient client;
    // Each '&' grows to three characters, so this value alone takes 9000 bytes once escaped, which
    // would expose a fixed buffer for values.
    const std::string longValue(3000, '&');
    // Given as b, a, c but sent in the map's order a, b, c. The four characters ~-._ stay as they
    // are, a space becomes %20 and not '+', and the slash becomes %2F.
    const CHTTPClient::HeaderMap form = {{"b", "x&y=z ~-._/"}, {"a", "plain"}, {"c", longValue}};
    ASSERT_TRUE(client.Request(origin.Url("/form"), "", form, CHTTPClient::kPostForm, false, false, false))
        << client.GetErrorText();
    std::string escapedLong;
    for (size_t i = 0; i < longValue.size(); ++i) escapedLong += "%26";
    const std::string body = "a=plain&b=x%26y%3Dz%20~-._%2F&c=" + escapedLong;
    const Request request = origin.Requests().at(0);
    // The length counts the escaped body: 7 bytes for a, 1 for the separator, 21 for b, 3 for
    // "&c=" and 9000 for the long value, 9032 in all.
    EXPECT_EQ(request.head, FixedHead("POST /form HTTP/1.0", "127.0.0.1:" + std::to_string(origin.Port())) +
                                "Content-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(client.GetResponseContent(), "posted");
}

TEST(HTTPClientTest, SoapPost) {
    Origin origin;
    origin.Route("/soap", Reply(200, "OK", {}, "<ok/>"));
    TestClient client;
    // For a SOAP post the single form entry is split: its name becomes the quoted SOAPAction
    // header, and its value becomes the body without escaping, here 11 bytes.
    const CHTTPClient::HeaderMap form = {{"urn:Get", "<Envelope/>"}};
    ASSERT_TRUE(client.Request(origin.Url("/soap"), "", form, CHTTPClient::kPostSoap, false, false, false));
    const Request request = origin.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.Header("Content-Type"), "text/xml");
    EXPECT_EQ(request.Header("SOAPAction"), "\"urn:Get\"");
    EXPECT_EQ(request.Header("Content-Length"), "11");
    EXPECT_EQ(request.body, "<Envelope/>");
}

TEST(HTTPClientTest, RequestsThatCannotBeFormedAreRefusedBeforeConnecting) {
    Origin origin;
    // A line break inside a name or value would start a header line of its own, so the whole
    // request is refused. The SOAP action comes from the form but ends up in a header, so the same
    // rule holds for it.
    const struct {
        const char* name;
        CHTTPClient::HeaderMap headers;
        CHTTPClient::HeaderMap form;
        int method;
        const char* error;
    } cases[] = {
        {"line break in a value", {{"Cookie", "a=b\r\nEvil: 1"}}, {}, CHTTPClient::kGet, "Invalid request header"},
        {"line break in a name", {{"X\nY", "v"}}, {}, CHTTPClient::kGet, "Invalid request header"},
        {"line break in a SOAP action", {}, {{"a\r\nb", "<x/>"}}, CHTTPClient::kPostSoap, "Invalid request header"},
        {"unknown method", {}, {}, 7, "Unknown request method"},
    };
    for (const auto& c : cases) {
        TestClient client;
        client.SetHeaders(c.headers);
        EXPECT_FALSE(client.Request(origin.Url("/ok"), "", c.form, c.method, false, false, false)) << c.name;
        EXPECT_EQ(client.GetErrorText(), c.error) << c.name;
    }
    // Counts connections and not requests, so even a connection that was opened and dropped again
    // would fail the test.
    EXPECT_EQ(origin.ConnectionCount(), 0u);
}

TEST(HTTPClientTest, DebugPrintHidesHeaderValues) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TestClient client;
    client.SetHeaders({{"Authorization", "VELTREST apikey=secret-key"}});
    client.SetExtraHeaderText("Cookie: CGISESSID=secret-session\r\n");
    // The client prints to standard output, so this is captured around the request and compared
    // below.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(client.get(origin.Url("/ok"), "", false, false, true));
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 asks whether the text starts this way.
    EXPECT_EQ(printed.rfind("request is\n'GET /ok HTTP/1.0\r\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Authorization: ***\r\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Cookie: ***\r\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
    // The masking concerns the printed copy; the server still receives the real value.
    EXPECT_EQ(origin.Requests().at(0).Header("Authorization"), "VELTREST apikey=secret-key");
}

// ---- URL split

TEST(HTTPClientTest, SplitURL) {
    // The scheme is matched without regard to case, and it sets the default port: 443 for https,
    // 80 otherwise. The port stays text, so "80x" passes, but 65536 is above the highest port
    // number and fails. A blank or a line break makes the URL invalid as a whole.
    const struct {
        const char* url;
        bool ok;
        bool https;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"HTTPS://h/p", true, true, "h", "443", "/p"},
        {"https://h:8443/a/b?x=1&y=/z", true, true, "h", "8443", "/a/b?x=1&y=/z"},
        {"http://h", true, false, "h", "80", ""},
        {"http://h:80x/", true, false, "h", "80x", "/"},
        {"ftp://h/x", true, false, "h", "80", "/x"},
        {"http://h:65535/", true, false, "h", "65535", "/"},
        {"h/p", false, false, "", "", ""},
        {"http:///p", false, false, "", "", "/p"},
        {"http://:8080/p", false, false, "", "8080", "/p"},
        {"http://h:65536/", false, false, "h", "65536", "/"},
        {"http://h /x", false, false, "", "", ""},
        {"http://h/x\r\nEvil: 1", false, false, "", "", ""},
        {"", false, false, "", "", ""},
    };
    for (const auto& c : cases) {
        CHTTPClient client(true);
        EXPECT_EQ(client.SplitURL(c.url), c.ok) << c.url;
        if (!c.ok && std::string(c.host).empty() && std::string(c.port).empty()) continue;
        EXPECT_EQ(client.IsHttps(), c.https) << c.url;
        EXPECT_EQ(client.Host(), c.host) << c.url;
        EXPECT_EQ(client.Port(), c.port) << c.url;
        EXPECT_EQ(client.Path(), c.path) << c.url;
    }
}

TEST(HTTPClientTest, UndecodableURLFailsWithoutTraffic) {
    TestClient client;
    // Without a scheme the URL cannot be split, so the request ends before a connection and the
    // status stays at kNoStatus.
    EXPECT_FALSE(client.get("127.0.0.1/ok", ""));
    EXPECT_EQ(client.GetErrorText(), "Error decoding URL");
    EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus);
}

// ---- Responses

TEST(HTTPClientTest, ResponsesAreDeliveredAndTheStatusIsNeverStale) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    // The header is expected without the blank line that ends it; nullptr means that it is not
    // compared. Responses without a valid status line count as delivered but leave kNoStatus and
    // an empty reason.
    const struct {
        const char* path;
        uint16_t status;
        const char* reason;
        const char* body;
        const char* header;
    } cases[] = {
        // The reason keeps the carriage return of its line.
        {"/ok", 200, "OK\r", "hello", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5"},
        {"/nonauth", 203, "Non-Authoritative Information\r", "copy", nullptr},
        {"/missing", 404, "Not Found\r", "no such page", "HTTP/1.0 404 Not Found\r\nContent-Length: 12"},
        {"/noheader", CHTTPClient::kNoStatus, "", "just a body, no header at all", ""},
        {"/empty", CHTTPClient::kNoStatus, "", "", ""},
        {"/garbage", CHTTPClient::kNoStatus, "", "body after garbage", "garbage"},
    };
    // One client for all the rows, since a status left over from the previous request is what the
    // test looks for.
    TestClient client;
    for (const auto& c : cases) {
        // A 200 first: a response without a status line must not inherit it.
        ASSERT_TRUE(client.get(origin.Url("/ok"), ""));
        ASSERT_EQ(client.StatusCode(), 200);
        // Success means that a response was delivered. A 404 and a response without any header
        // return true as well, so a caller has to look at the status too.
        ASSERT_TRUE(client.get(origin.Url(c.path), "")) << c.path << ": " << client.GetErrorText();
        EXPECT_EQ(client.StatusCode(), c.status) << c.path;
        EXPECT_EQ(client.GetStatusText(), c.reason) << c.path;
        EXPECT_EQ(client.GetResponseContent(), c.body) << c.path;
        EXPECT_EQ(client.GetErrorText(), "") << c.path;
        if (c.header != nullptr) {
            EXPECT_EQ(client.GetResponseHeader(), c.header) << c.path;
        }
    }
}

TEST(HTTPClientTest, ResponseArrivingInSmallPieces) {
    Origin origin;
    // The body holds 13 + 4 + 10 = 27 bytes, and the four in the middle are a blank line like the
    // one that ends the header. The client must split at the first one and keep the second as
    // data.
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 27\r\nETag: \"d\"";
    // Pieces of one byte and of three bytes tear the four-byte header end apart in different
    // places, so the search for it has to work across reads.
    origin.Route("/drip", httpsim::Drip(httpsim::Raw(header + "\r\n\r\nabcdefghijklm\r\n\r\nnopqrstuvw"), 1));
    origin.Route("/drip3", httpsim::Drip(httpsim::Raw(header + "\r\n\r\nabcdefghijklm\r\n\r\nnopqrstuvw"), 3));
    for (const char* path : {"/drip", "/drip3"}) {
        TestClient client;
        ASSERT_TRUE(client.get(origin.Url(path), "")) << path << ": " << client.GetErrorText();
        EXPECT_EQ(client.GetResponseHeader(), header) << path;
        EXPECT_EQ(client.GetResponseContent(), "abcdefghijklm\r\n\r\nnopqrstuvw") << path;
        EXPECT_EQ(client.StatusCode(), 200) << path;
    }
}

TEST(HTTPClientTest, RawDeliversTheWholeResponse) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TestClient client;
    // In raw mode the header remains part of the content and is not parsed, which is why the
    // status and the header come back unset.
    ASSERT_TRUE(client.get(origin.Url("/ok"), "", true, false, false));
    EXPECT_EQ(client.GetResponseContent(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus);
    EXPECT_EQ(client.GetResponseHeader(), "");
}

TEST(HTTPClientTest, FailuresReportNoStatus) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    // Supplies an endpoint that refuses connections.
    testpeer::ClosedPort closed;
    // The host "a..b" has an empty label, which no valid name can have, so it fails to resolve
    // whatever network the test runs on.
    const struct {
        const char* name;
        std::string url;
        int timeout;
        std::string error;  // exact, or a prefix when it ends in '*'
    } cases[] = {
        {"silent server", origin.Url("/silent"), 1, "no complete reply within 1 second"},
        {"truncated body", origin.Url("/truncated"), 5, "Reading error"},
        {"refused connection", "http://" + closed.Endpoint() + "/", 5, "*"},
        {"unresolvable host", "http://a..b/", 5, "HTTP-server a..b could not be resolved. Please configure DNS!"},
    };
    for (const auto& c : cases) {
        TestClient client;
        (void)client.SetTimeout(c.timeout);
        // A success first, so that the status 200 and its reason would show if the failure did not
        // clear them.
        ASSERT_TRUE(client.get(origin.Url("/ok"), ""));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.get(c.url, "")) << c.name;
        // The longest time-out here is 5 seconds; the 8 leave room for a slow machine and still
        // catch a request that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.name;
        EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus) << c.name;
        EXPECT_EQ(client.GetStatusText(), "") << c.name;
        // The text for a refused connection is not fixed here. The test asks for some text that
        // differs from the general one.
        if (c.error == "*") {
            EXPECT_NE(client.GetErrorText(), "") << c.name;
            EXPECT_NE(client.GetErrorText(), kConnectivity) << c.name;
        } else {
            EXPECT_EQ(client.GetErrorText(), c.error) << c.name;
        }
    }
}

TEST(HTTPClientTest, LargeBodyArrivesIntact) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TestClient client;
    ASSERT_TRUE(client.get(origin.Url("/big"), "")) << client.GetErrorText();
    const std::string body = client.GetResponseContent();
    ASSERT_EQ(body.size(), httpsim::kBigBodySize);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print the whole body.
    EXPECT_TRUE(body == httpsim::Pattern(0, body.size()));
}

TEST(HTTPClientTest, BodyToOutputFile) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TempDir dir;
    const std::string file = dir.Path() + "/out.txt";
    {
        // Longer than the new body, so that leftovers would show if the file were overwritten in
        // place without being cut. The braces close the stream before the client writes.
        std::ofstream old(file);
        old << "an older and longer content";
    }
    TestClient client;
    ASSERT_TRUE(client.get(origin.Url("/ok"), file)) << client.GetErrorText();
    EXPECT_EQ(ReadFile(file), "hello");
    // A body goes either to the file or to the response content, not to both.
    EXPECT_EQ(client.GetResponseContent(), "");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));

    // Its parent folders do not exist, and the client does not create them; the error names the
    // file.
    const std::string missing = dir.Path() + "/no/such/folder/out.txt";
    EXPECT_FALSE(client.get(origin.Url("/ok"), missing));
    EXPECT_EQ(client.GetErrorText(), "Could not write outfile " + missing);
}

// ---- Redirects

TEST(HTTPClientTest, ResolveReference) {
    // RFC 3986, 5.4.1 and 5.4.2.
    const std::string base = "http://a/b/c/d;p?q";
    // Relative references replace the part of the base after its last slash. Surplus ".." steps
    // stop at the root, so "../../../g" gives /g. The fragment is dropped, because it is not sent
    // to a server. In "g;x=1/../y" the first segment is removed together with its parameter.
    const struct {
        const char* reference;
        const char* target;
    } cases[] = {
        {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},       {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},            {"//g", "http://g"},             {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},     {"#s", "http://a/b/c/d;p?q"},    {"g#s", "http://a/b/c/g"},
        {"", "http://a/b/c/d;p?q"},      {".", "http://a/b/c/"},          {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},        {"../..", "http://a/"},          {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},          {"/../g", "http://a/g"},         {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},     {"./../g", "http://a/b/g"},      {"g;x=1/../y", "http://a/b/c/y"},
        {"https://x:8/p/../q", "https://x:8/q"},
    };
    for (const auto& c : cases) EXPECT_EQ(CHTTPClient::ResolveReference(base, c.reference), c.target) << c.reference;
    // A base without a path has no slash to resolve against, so one is inserted.
    EXPECT_EQ(CHTTPClient::ResolveReference("http://h:81", "x"), "http://h:81/x");
}

TEST(HTTPClientTest, RedirectsAreFollowed) {
    Origin origin;
    origin.Route("/final", Reply(200, "OK", {}, "final"));
    origin.Route("/x", Reply(200, "OK", {}, "x"));
    origin.Route("/dir/b/c", Reply(200, "OK", {}, "dir b c"));
    origin.Route("/dir/x", Reply(200, "OK", {}, "dir x"));
    origin.Route("/dir/a", Reply(200, "OK", {}, "dir a"));
    // The location may be absolute or relative to the URL that sent it: "b/c" from /dir/a2 leads
    // to /dir/b/c, and "../x" from /dir/sub/a3 leads to /dir/x. For "?new" the path stays and the
    // query is replaced; the route with the query gives the redirect, and the one without it
    // answers the second request.
    const struct {
        const char* name;
        int code;
        std::string from;
        std::string location;
        std::string finalPath;
        const char* body;
    } cases[] = {
        {"absolute", 302, "/abs", origin.Url("/final"), "/final", "final"},
        {"301", 301, "/moved", origin.Url("/final"), "/final", "final"},
        {"303", 303, "/other", "/final", "/final", "final"},
        {"absolute path", 302, "/dir/a1", "/x", "/x", "x"},
        {"relative path", 302, "/dir/a2", "b/c", "/dir/b/c", "dir b c"},
        {"dot segments", 302, "/dir/sub/a3", "../x", "/dir/x", "dir x"},
        {"query only", 302, "/dir/a?old", "?new", "/dir/a?new", "dir a"},
    };
    for (const auto& c : cases) {
        origin.Route(c.from, httpsim::Redirect(c.code, c.location));
        TestClient client;
        const size_t before = origin.RequestCount();
        ASSERT_TRUE(client.get(origin.Url(c.from), "")) << c.name << ": " << client.GetErrorText();
        EXPECT_EQ(client.StatusCode(), 200) << c.name;
        EXPECT_EQ(client.GetResponseContent(), c.body) << c.name;
        const std::vector<Request> requests = origin.Requests();
        // One request for the redirect and one for its target: nothing is sent twice.
        ASSERT_EQ(requests.size(), before + 2) << c.name;
        EXPECT_EQ(requests.back().target, c.finalPath) << c.name;
    }
}

TEST(HTTPClientTest, RedirectsAreBounded) {
    Origin origin;
    // Hops 0 to 9 redirect and hop 10 answers, so ten redirects are followed with eleven requests.
    // This is the longest chain the client accepts.
    for (int i = 0; i < 10; ++i) {
        origin.Route("/hop/" + std::to_string(i), httpsim::Redirect(302, "/hop/" + std::to_string(i + 1)));
    }
    origin.Route("/hop/10", Reply(200, "OK", {}, "arrived"));
    origin.Route("/loop", httpsim::Redirect(302, "/loop"));

    TestClient client;
    ASSERT_TRUE(client.get(origin.Url("/hop/0"), "")) << client.GetErrorText();
    EXPECT_EQ(client.GetResponseContent(), "arrived");
    EXPECT_EQ(origin.RequestCount(), 11u);

    EXPECT_FALSE(client.get(origin.Url("/loop"), ""));
    EXPECT_EQ(client.GetErrorText(), "Too many redirects");
    EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus);
    // The loop also takes eleven requests: the first, plus ten followed redirects. The redirect in
    // the eleventh answer is then refused.
    EXPECT_EQ(origin.RequestCount(), 11u + 11u);
}

TEST(HTTPClientTest, ExtraHeadersStayWithTheirOrigin) {
    // Both servers share one address and differ in their ports, which is enough to make them
    // separate origins.
    Origin first;
    Origin second;
    second.Route("/landing", Reply(200, "OK", {}, "landed"));
    first.Route("/same", httpsim::Redirect(302, "/landing"));
    first.Route("/landing", httpsim::Redirect(302, second.Url("/landing")));
    // Leads back to the same server under another host name. The names are compared, not the
    // addresses they stand for.
    first.Route("/byname", httpsim::Redirect(302, "http://localhost:" + std::to_string(first.Port()) + "/back"));
    first.Route("/back", Reply(200, "OK", {}, "back"));

    TestClient client;
    client.SetHeaders({{"Authorization", "VELTREST apikey=k"}});
    client.SetExtraHeaderText("X-Session: s\r\n");
    // Same origin, then another port: the second origin sees neither header.
    ASSERT_TRUE(client.get(first.Url("/same"), "")) << client.GetErrorText();
    EXPECT_EQ(client.GetResponseContent(), "landed");
    // A copy taken now, before the next request adds to the record. Both requests to the first
    // server, the original and the redirect within it, must carry the headers.
    const std::vector<Request> atFirst = first.Requests();
    ASSERT_EQ(atFirst.size(), 2u);
    for (const Request& request : atFirst) {
        EXPECT_EQ(request.Header("Authorization"), "VELTREST apikey=k") << request.target;
        EXPECT_EQ(request.Header("X-Session"), "s") << request.target;
    }
    ASSERT_EQ(second.RequestCount(), 1u);
    // Authorization comes from the header map and X-Session from the extra text; both have to be
    // dropped when the origin changes.
    EXPECT_FALSE(second.Requests()[0].HasHeader("Authorization"));
    EXPECT_FALSE(second.Requests()[0].HasHeader("X-Session"));

    // Another host name for the same address is another origin too.
    ASSERT_TRUE(client.get(first.Url("/byname"), "")) << client.GetErrorText();
    const Request back = first.Requests().back();
    EXPECT_EQ(back.target, "/back");
    EXPECT_FALSE(back.HasHeader("Authorization"));

    // The client keeps its headers for the next request.
    ASSERT_TRUE(client.get(second.Url("/landing"), ""));
    // The headers were left out of the redirected request, not deleted from the client, and a
    // request made directly to the second server carries them.
    EXPECT_TRUE(second.Requests().back().HasHeader("Authorization"));
}

TEST(HTTPClientTest, NoRedirectFromHttpsToHttp) {
    Origin plain;
    httpsim::AddStandardRoutes(plain);
    Origin secure(true);
    // Following this redirect would move a protected request to a plain connection.
    secure.Route("/down", httpsim::Redirect(302, plain.Url("/ok")));
    // A scheme other than http is refused as well, with the same text, although the port would
    // answer.
    secure.Route("/scheme", httpsim::Redirect(302, "ftp://127.0.0.1:" + std::to_string(plain.Port()) + "/ok"));
    for (const char* path : {"/down", "/scheme"}) {
        TestClient client;
        EXPECT_FALSE(client.get(secure.Url(path), "")) << path;
        EXPECT_EQ(client.GetErrorText(), "Redirect from https to http refused") << path;
    }
    // The refusal has to come before connecting, so the plain server must not see even an empty
    // connection.
    EXPECT_EQ(plain.ConnectionCount(), 0u);
}

// ---- Cache

TEST(HTTPClientTest, FreshCacheEntryAnswersWithoutTheNetwork) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    // The client is given a pointer to the cache. Declared first, the cache is destroyed last and
    // outlives the client.
    CHTTPCache cache;
    TestClient client;
    client.SetCache(&cache);
    ASSERT_TRUE(client.get(origin.Url("/cached"), ""));
    // The entity tag is stored with its quotation marks, so it can be sent back unchanged.
    EXPECT_EQ(cache.GetETag(origin.Url("/cached")), "\"c1\"");
    ASSERT_TRUE(client.get(origin.Url("/cached"), ""));
    EXPECT_EQ(client.GetResponseContent(), "cached body");
    EXPECT_EQ(client.StatusCode(), 200);
    // The second get returned the same body and status 200 while the count stayed at 1, so the
    // stored entry answered it.
    EXPECT_EQ(origin.RequestCount(), 1u);

    // A POST is always sent and never stored.
    ASSERT_TRUE(client.Request(origin.Url("/cached"), "", {}, CHTTPClient::kPostForm, false, false, false));
    EXPECT_EQ(origin.RequestCount(), 2u);
}

TEST(HTTPClientTest, ConditionalRequestAndNotModified) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    // Answers 304 when the client repeats the date it was given, otherwise 200 with that date. The
    // 304 also grants 30 seconds of freshness, which the 200 does not.
    origin.Route("/lm", [](const Request& request) {
        if (request.Header("If-Modified-Since") == "Sun, 06 Nov 1994 08:49:37 GMT") {
            return Reply(304, "Not Modified", {"Cache-Control: max-age=30"}, "");
        }
        return Reply(200, "OK", {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}, "lm body");
    });
    // Answers 304 even to a client that has nothing stored.
    origin.Route("/always304", Reply(304, "Not Modified", {}, ""));
    origin.Route("/nocache", Reply(200, "OK", {"Cache-Control: no-cache", "ETag: \"n\""}, "not kept"));
    CHTTPCache cache;
    TestClient client;
    client.SetCache(&cache);
    // An entry stored 100 seconds ago with a lifetime of 10 expired 90 seconds ago, so the client
    // has to ask the server again.
    const int64_t past = static_cast<int64_t>(std::time(nullptr)) - 100;

    // Entity tag: a stale entry is revalidated, and the 304 delivers the stored body.
    const std::string etagUrl = origin.Url("/etag");
    ASSERT_TRUE(cache.Store(etagUrl, "\"e1\"", "", past, 10, "stored etag body"));
    ASSERT_TRUE(client.get(etagUrl, "")) << client.GetErrorText();
    EXPECT_EQ(client.StatusCode(), 304);
    // The status stays 304 while the content is the stored body, so a caller must accept 304 as a
    // delivered document.
    EXPECT_EQ(client.GetResponseContent(), "stored etag body");
    Request sent = origin.Requests().back();
    EXPECT_EQ(sent.Header("If-None-Match"), "\"e1\"");
    // The entry has a tag but no date, so the tag alone is sent as the condition.
    EXPECT_FALSE(sent.HasHeader("If-Modified-Since"));

    // Last-Modified: the 304's lifetime is stored with the body.
    const std::string lmUrl = origin.Url("/lm");
    ASSERT_TRUE(client.get(lmUrl, ""));
    EXPECT_EQ(cache.GetLastModified(lmUrl), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Replaces what the first get stored with an expired entry that has a date and no tag, to
    // force a conditional request by date.
    ASSERT_TRUE(cache.Store(lmUrl, "", "Sun, 06 Nov 1994 08:49:37 GMT", past, 10, "lm body"));
    ASSERT_TRUE(client.get(lmUrl, ""));
    EXPECT_EQ(client.StatusCode(), 304);
    EXPECT_EQ(client.GetResponseContent(), "lm body");
    EXPECT_EQ(origin.Requests().back().Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    // The lifetime of 30 seconds came with the 304, so the stored entry must have been renewed by
    // it.
    EXPECT_TRUE(cache.IsFresh(lmUrl));
    const size_t count = origin.RequestCount();
    ASSERT_TRUE(client.get(lmUrl, ""));
    // The count did not move, so the renewed entry answered without the server.
    EXPECT_EQ(origin.RequestCount(), count);

    // Without a stored body the 304's own (empty) body is delivered.
    ASSERT_TRUE(client.get(origin.Url("/always304"), ""));
    EXPECT_EQ(client.StatusCode(), 304);
    EXPECT_EQ(client.GetResponseContent(), "");

    // "no-cache" is never stored.
    ASSERT_TRUE(client.get(origin.Url("/nocache"), ""));
    // An empty string is what the cache returns for a URL it has no body for.
    EXPECT_EQ(cache.GetBody(origin.Url("/nocache")), "");
}

TEST(HTTPClientTest, FreshEntryWithoutBodyIsACacheMiss) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    CHTTPCache cache;
    // Stored now with a lifetime of 60 seconds, so the entry counts as fresh, but it has nothing
    // to deliver.
    ASSERT_TRUE(cache.Store(origin.Url("/ok"), "\"e\"", "", static_cast<int64_t>(std::time(nullptr)), 60, ""));
    TestClient client;
    client.SetCache(&cache);
    // The client reports a failure here and does not fall back to the server, as the connection
    // count shows.
    EXPECT_FALSE(client.get(origin.Url("/ok"), ""));
    EXPECT_EQ(client.GetErrorText(), "Unexpected cache miss");
    EXPECT_EQ(origin.ConnectionCount(), 0u);
}

// ---- TLS

int g_checkCalls = 0;
// Globals, because the callback is a plain function that cannot capture the test's variables.
std::string g_checkedName;

// Records the call and the common name, then returns the number its data points to. For this hook,
// 0 accepts the certificate and another value rejects it.
int RejectingCheck(X509* certificate, void* data) {
    ++g_checkCalls;
    // Starts empty, so that a certificate without a common name gives an empty string and not
    // stray bytes.
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
    g_checkedName = name;
    return *static_cast<int*>(data);
}

// These follow the OpenSSL rule for verify callbacks, where 1 accepts and 0 rejects: the reverse
// of the check hook above.
int VerifyNothing(int /*preverifyOk*/, X509_STORE_CTX* /*store*/) { return 0; }
int VerifyEverything(int /*preverifyOk*/, X509_STORE_CTX* /*store*/) { return 1; }

// The second way to reject a certificate: a derived class overrides the check instead of setting a
// callback.
struct RejectingClient : TestClient {
    int CheckCertificate(X509* /*certificate*/, void* /*data*/) override { return 1; }
};

TEST(HTTPClientTest, HttpsChecksChainAndName) {
    // A verify callback can only add a refusal. Answering 1 does not rescue an untrusted
    // certificate, while answering 0 stops a valid one. The name must match in addition to the
    // chain, and a trust file that cannot be read fails the request; it does not switch the check
    // off.
    const struct {
        const char* name;
        ServerCert cert;
        const char* host;
        std::string trustFile;
        CHTTPClient::VerifyCallback verify;
        bool ok;
        const char* errorPart;
    } cases[] = {
        {"trusted", ServerCert::kLoopback, "127.0.0.1", CaFile(), nullptr, true, ""},
        {"trusted by name", ServerCert::kLoopback, "localhost", CaFile(), nullptr, true, ""},
        {"accepting verify callback", ServerCert::kLoopback, "127.0.0.1", CaFile(), VerifyEverything, true, ""},
        {"untrusted", ServerCert::kSelfSigned, "127.0.0.1", CaFile(), nullptr, false, "certificate verify failed"},
        {"untrusted, callback says yes", ServerCert::kSelfSigned, "127.0.0.1", CaFile(), VerifyEverything, false,
         "certificate verify failed"},
        {"name mismatch", ServerCert::kOtherName, "127.0.0.1", CaFile(), nullptr, false, "certificate verify failed"},
        {"rejecting verify callback", ServerCert::kLoopback, "127.0.0.1", CaFile(), VerifyNothing, false,
         "certificate verify failed"},
        {"unreadable trust file", ServerCert::kLoopback, "127.0.0.1", "/nonexistent/ca.pem", nullptr, false,
         "can't load trusted certificates"},
    };
    for (const auto& c : cases) {
        // A new server for each row, because its certificate is chosen when it is made.
        Origin origin(true, c.cert);
        httpsim::AddStandardRoutes(origin);
        TestClient client;
        client.SetTrustFile(c.trustFile);
        client.SetVerifyCallback(c.verify);
        // Put together by hand, so that one server can be addressed by number or by name.
        const std::string url = std::string("https://") + c.host + ":" + std::to_string(origin.Port()) + "/ok";
        EXPECT_EQ(client.get(url, ""), c.ok) << c.name << ": " << client.GetErrorText();
        if (c.ok) {
            EXPECT_EQ(client.GetResponseContent(), "hello") << c.name;
            EXPECT_EQ(origin.Requests().at(0).Header("Host"), std::string(c.host) + ":" + std::to_string(origin.Port()));
        } else {
            EXPECT_NE(client.GetErrorText().find(c.errorPart), std::string::npos) << c.name << ": " << client.GetErrorText();
            // The handshake failed before the request was written, so the server has not seen its
            // headers.
            EXPECT_EQ(origin.RequestCount(), 0u) << c.name;
        }
    }
}

TEST(HTTPClientTest, CertificateCheckHook) {
    Origin origin(true);
    httpsim::AddStandardRoutes(origin);
    const std::string url = origin.Url("/ok");

    // The callback receives the address of this variable, so changing it later changes the answer
    // without setting the callback again.
    int verdict = 1;
    TestClient client;
    client.SetCheckCallback(RejectingCheck, &verdict);
    g_checkCalls = 0;
    EXPECT_FALSE(client.get(url, ""));
    EXPECT_EQ(client.GetErrorText(), kConnectivity);
    EXPECT_EQ(g_checkCalls, 1);
    EXPECT_EQ(g_checkedName, "127.0.0.1");

    verdict = 0;
    EXPECT_TRUE(client.get(url, "")) << client.GetErrorText();
    // One more call for the second request, hence one check per connection.
    EXPECT_EQ(g_checkCalls, 2);

    RejectingClient overridden;
    EXPECT_FALSE(overridden.get(url, ""));
    EXPECT_EQ(overridden.GetErrorText(), kConnectivity);
    // The server works beside the test, so the test waits for its three connections to end before
    // counting. Of these, only the accepted one carried a request.
    ASSERT_TRUE(origin.WaitServed(3));
    EXPECT_EQ(origin.RequestCount(), 1u);
}

TEST(HTTPClientTest, HttpsLargeBody) {
    Origin origin(true);
    // 8 MiB, so that the body spans a large number of TLS records.
    origin.Route("/big", httpsim::PatternBody(8 << 20));
    TestClient client;
    ASSERT_TRUE(client.get(origin.Url("/big"), "")) << client.GetErrorText();
    const std::string body = client.GetResponseContent();
    ASSERT_EQ(body.size(), 8u << 20);
    EXPECT_TRUE(body == httpsim::Pattern(0, body.size()));
}

// ---- Proxy

TEST(HTTPClientTest, HttpsThroughConnectProxy) {
    Origin origin(true);
    httpsim::AddStandardRoutes(origin);
    httpsim::ConnectProxy proxy;
    TestClient client;
    // The third argument is ready-made header text for the proxy, with its line end included.
    client.SetProxy("127.0.0.1", proxy.Port(), "Proxy-Authorization: Basic cDpx\r\n");
    ASSERT_TRUE(client.get(origin.Url("/ok"), "")) << client.GetErrorText();
    EXPECT_EQ(client.GetResponseContent(), "hello");

    const std::string hostPort = "127.0.0.1:" + std::to_string(origin.Port());
    const std::vector<Request> connects = proxy.Requests();
    ASSERT_EQ(connects.size(), 1u);
    // The tunnel request names host and port instead of a URL and carries the proxy header. The
    // proxy needs no more than this, since the real request travels encrypted inside the tunnel.
    EXPECT_EQ(connects[0].head, "CONNECT " + hostPort + " HTTP/1.0\r\n" +
                                    "User-Agent: Mozilla/5.0 (compatible; Konqueror/3.5; Linux) KHTML/3.5.0 (like Gecko)\r\n"
                                    "Host: " + hostPort + "\r\n"
                                    "Proxy-Authorization: Basic cDpx\r\n\r\n");
    // Through the tunnel the origin sees the path and no proxy header.
    const Request request = origin.Requests().at(0);
    EXPECT_EQ(request.target, "/ok");
    EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
}

TEST(HTTPClientTest, ProxyRefusingTheTunnel) {
    Origin origin(true);
    // This proxy answers the tunnel request with 407 and opens no connection to the origin.
    httpsim::ConnectProxy proxy(407);
    TestClient client;
    client.SetProxy("127.0.0.1", proxy.Port(), "");
    EXPECT_FALSE(client.get(origin.Url("/ok"), ""));
    EXPECT_EQ(client.GetErrorText(), kConnectivity);
    EXPECT_EQ(origin.ConnectionCount(), 0u);
}

TEST(HTTPClientTest, PlainHttpThroughProxyUsesTheFullURL) {
    // The origin stands in for the proxy: it records what a proxy receives.
    Origin proxy;
    proxy.Route("/ok", Reply(200, "OK", {}, "via proxy"));
    TestClient client;
    client.SetProxy("127.0.0.1", proxy.Port(), "Proxy-Authorization: Basic cDpx\r\n");
    // Names under .invalid are reserved and do not resolve, so success shows that the client
    // contacted the proxy without looking up the host itself.
    ASSERT_TRUE(client.get("http://origin.invalid:8080/ok", "")) << client.GetErrorText();
    EXPECT_EQ(client.GetResponseContent(), "via proxy");
    const Request request = proxy.Requests().at(0);
    // The client was made as path-only, but a proxy needs the full URL to know where to go. There
    // is no separate tunnel request here, so the proxy header travels in the request itself.
    EXPECT_EQ(request.target, "http://origin.invalid:8080/ok");
    EXPECT_EQ(request.Header("Host"), "origin.invalid:8080");
    EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic cDpx");
}

// ---- Framing: when a response is complete

TEST(HTTPClientTest, ResponseEndsWhereItsFramingSays) {
    using httpsim::KeepOpen;
    using httpsim::NoCloseNotify;
    using httpsim::Raw;
    // The announced length decides where a body ends, and bytes beyond it are ignored. Without a
    // length, the end of the connection is the end of the body. Over TLS that counts only with a
    // proper close message, since a cut connection would look the same otherwise.
    const struct {
        const char* name;
        bool tls;
        httpsim::Response response;
        bool ok;
        const char* body;   // when ok
        const char* error;  // when not
    } cases[] = {
        // The length is reached: what the server does afterwards does not matter.
        {"TLS, no close message", true, NoCloseNotify(Reply(200, "OK", {}, "hello")), true, "hello", ""},
        {"TLS, open afterwards", true, KeepOpen(Reply(200, "OK", {}, "hello")), true, "hello", ""},
        {"open afterwards", false, KeepOpen(Reply(200, "OK", {}, "hello")), true, "hello", ""},
        {"empty body, open afterwards", false, KeepOpen(Reply(200, "OK", {}, "")), true, "", ""},
        {"204, open afterwards", false, KeepOpen(Raw("HTTP/1.0 204 No Content\r\n\r\n")), true, "", ""},
        {"longer than announced", false, httpsim::Overlong(5, "hello, and more"), true, "hello", ""},
        {"TLS, longer than announced", true, httpsim::Overlong(5, "hello, and more"), true, "hello", ""},
        // Shorter than announced, or no length and no clean close: cut off.
        {"TLS, truncated, no close message", true, NoCloseNotify(httpsim::Truncated(1000, 100)), false, "",
         "Reading error"},
        {"TLS, no length, no close message", true, NoCloseNotify(Raw("HTTP/1.0 200 OK\r\n\r\nhello")), false, "",
         "Reading error"},
        {"TLS, no length, clean close", true, Raw("HTTP/1.0 200 OK\r\n\r\nhello"), true, "hello", ""},
        {"no length, open afterwards", false, KeepOpen(Raw("HTTP/1.0 200 OK\r\n\r\nhello")), false, "",
         "no complete reply within 2 seconds"},
    };
    for (const auto& c : cases) {
        Origin origin(c.tls);
        origin.Route("/r", c.response);
        TestClient client;
        // A short time-out: only the "no length, open" case waits for it.
        (void)client.SetTimeout(2);
        EXPECT_EQ(client.get(origin.Url("/r"), ""), c.ok) << c.name << ": " << client.GetErrorText();
        if (c.ok) {
            EXPECT_EQ(client.GetResponseContent(), c.body) << c.name;
            EXPECT_EQ(client.GetErrorText(), "") << c.name;
        } else {
            EXPECT_EQ(client.GetErrorText(), c.error) << c.name;
            // A valid status line had arrived in these cases, yet the status is reset, so a cut
            // response cannot be mistaken for a complete one.
            EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus) << c.name;
        }
        // The client closed its end: the server's wait is over.
        EXPECT_TRUE(origin.WaitServed(1)) << c.name;
    }
}

TEST(HTTPClientTest, ChunkedBodiesAreDecoded) {
    using httpsim::Chunked;
    using httpsim::Raw;
    // Sent below in pieces of 70000 and 230000 bytes, so that a chunk is longer than a typical
    // single read.
    const std::string big = httpsim::Pattern(0, 300000);
    // Sizes are hexadecimal: "A" announces 10 bytes. Seventeen digits, 10000000000000005, make
    // 2^64 + 5; cut to 64 bits that would be 5 and fit "hello", so the overflow itself must be
    // noticed. 40000001 is one byte more than 1 GiB and is refused from the size line. With size
    // 3, "hel" is followed by "lo" where a line end belongs.
    const struct {
        const char* name;
        bool tls;
        httpsim::Response response;
        std::string body;   // when it succeeds
        const char* error;  // nullptr: succeeds
    } cases[] = {
        {"pieces", false, Chunked(200, "OK", {}, {"hello", ", chunked", " world"}), "hello, chunked world", nullptr},
        {"large pieces", false, Chunked(200, "OK", {}, {big.substr(0, 70000), big.substr(70000)}), big, nullptr},
        {"extensions, trailer, upper-case hex, LF only", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
             "A;name=value\r\n0123456789\r\n1 \nx\n0\r\nX-Checksum: 1\r\n\r\n"),
         "0123456789x", nullptr},
        {"length ignored beside chunked", false,
         Raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
         "hello", nullptr},
        {"open afterwards", false, httpsim::KeepOpen(Chunked(200, "OK", {}, {"kept"})), "kept", nullptr},
        {"TLS, no close message", true, httpsim::NoCloseNotify(Chunked(200, "OK", {}, {"tls"})), "tls", nullptr},
        {"drip", false, httpsim::Drip(Chunked(200, "OK", {}, {"ab", "cd"}, {"T: 1"}), 1), "abcd", nullptr},
        {"bad size", false, Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"), "",
         "Chunked body: bad chunk size line"},
        {"negative size", false, Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n"),
         "", "Chunked body: bad chunk size line"},
        {"data longer than its size", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n"), "",
         "Chunked body: no line end after chunk data"},
        {"chunk over the limit", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40000001\r\nhello\r\n"), "",
         "Chunked body: chunk over the size limit"},
        {"size beyond 64 bits", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000005\r\nhello\r\n"), "",
         "Chunked body: bad chunk size line"},
        {"closed before the last chunk", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"), "",
         "Chunked body: the connection closed before its last chunk"},
        {"closed inside the trailer", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"), "",
         "Chunked body: the connection closed before its last chunk"},
        {"TLS, cut without close message", true,
         httpsim::NoCloseNotify(Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")), "",
         "Reading error"},
        {"unknown transfer coding", false,
         Raw("HTTP/1.0 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"), "",
         "Unsupported Transfer-Encoding: gzip, chunked"},
    };
    for (const auto& c : cases) {
        Origin origin(c.tls);
        origin.Route("/c", c.response);
        TestClient client;
        (void)client.SetTimeout(2);
        // In the cases that leave the connection open, the last chunk must end the reading, or the
        // request would run into its time-out.
        const bool ok = client.get(origin.Url("/c"), "");
        if (c.error == nullptr) {
            ASSERT_TRUE(ok) << c.name << ": " << client.GetErrorText();
            EXPECT_TRUE(client.GetResponseContent() == c.body) << c.name << ": " << client.GetResponseContent().size();
            EXPECT_EQ(client.StatusCode(), 200) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(client.GetErrorText(), c.error) << c.name;
            // Data decoded before the error is not handed out.
            EXPECT_EQ(client.GetResponseContent(), "") << c.name;
        }
    }
}

TEST(HTTPClientTest, GzipBodiesAreInflated) {
    using httpsim::GzipReply;
    using httpsim::Raw;
    const std::string text = "hello, gzip world";
    const std::string packed = httpsim::Gzip(text);
    const std::string big = httpsim::Pattern(0, 1 << 20);
    std::string corrupt = packed;
    // Flips bits of one byte in the middle. The exclusive or is calculated as int, hence the cast
    // back to char.
    corrupt[packed.size() / 2] = static_cast<char>(corrupt[packed.size() / 2] ^ 0x55);
    // Builds a response whose length counts the bytes as sent, that is, the compressed size.
    auto withHeader = [](const std::string& headerLine, const std::string& body) {
        return Raw("HTTP/1.0 200 OK\r\n" + headerLine + "\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
    };
    // Chunks are joined before inflating: the split after 7 bytes falls inside the 10-byte gzip
    // header. Two members in a row give their texts in a row. The cut case loses 6 of the 8
    // trailer bytes, so the text is complete but its checksum is not, and that must fail.
    const struct {
        const char* name;
        httpsim::Response response;
        std::string body;
        const char* error;  // nullptr: succeeds; else the start of the error text
    } cases[] = {
        {"gzip", GzipReply(200, "OK", {}, text), text, nullptr},
        {"x-gzip", withHeader("Content-Encoding: x-gzip", packed), text, nullptr},
        {"large, pattern", GzipReply(200, "OK", {}, big), big, nullptr},
        {"two members", withHeader("Content-Encoding: gzip", packed + httpsim::Gzip("!")), text + "!", nullptr},
        {"chunked and gzip", httpsim::Chunked(200, "OK", {"Content-Encoding: gzip"},
                                              {packed.substr(0, 7), packed.substr(7)}),
         text, nullptr},
        {"identity", withHeader("Content-Encoding: identity", text), text, nullptr},
        {"corrupt", withHeader("Content-Encoding: gzip", corrupt), "", "Compressed body: cannot be inflated"},
        {"cut", withHeader("Content-Encoding: gzip", packed.substr(0, packed.size() - 6)), "",
         "Compressed body: ends before the end of its data"},
        {"not compressed at all", withHeader("Content-Encoding: gzip", text), "",
         "Compressed body: cannot be inflated"},
        {"unknown coding", withHeader("Content-Encoding: br", text), "", "Unsupported Content-Encoding: br"},
    };
    for (const auto& c : cases) {
        Origin origin;
        origin.Route("/g", c.response);
        TestClient client;
        const bool ok = client.get(origin.Url("/g"), "");
        if (c.error == nullptr) {
            ASSERT_TRUE(ok) << c.name << ": " << client.GetErrorText();
            EXPECT_TRUE(client.GetResponseContent() == c.body) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            // Only the start of the text is compared; the rest may describe the error in more
            // detail.
            EXPECT_EQ(client.GetErrorText().rfind(c.error, 0), 0u) << c.name << ": " << client.GetErrorText();
        }
    }
}

// ---- The method across redirects

TEST(HTTPClientTest, RedirectedPostKeepsOrDropsItsBody) {
    // After a 303 the client switches to GET and sends no body. After 301, 302, 307 and 308 it
    // repeats the method it used, so a POST is sent again with its body.
    const struct {
        const char* name;
        int code;
        int method;
        const char* secondMethod;
    } cases[] = {
        {"303 after a form POST", 303, CHTTPClient::kPostForm, "GET"},
        {"303 after a SOAP POST", 303, CHTTPClient::kPostSoap, "GET"},
        {"301 after a form POST", 301, CHTTPClient::kPostForm, "POST"},
        {"302 after a form POST", 302, CHTTPClient::kPostForm, "POST"},
        {"302 after a SOAP POST", 302, CHTTPClient::kPostSoap, "POST"},
        {"307 after a form POST", 307, CHTTPClient::kPostForm, "POST"},
        {"307 after a SOAP POST", 307, CHTTPClient::kPostSoap, "POST"},
        {"308 after a form POST", 308, CHTTPClient::kPostForm, "POST"},
        {"307 after a GET", 307, CHTTPClient::kGet, "GET"},
        {"308 after a GET", 308, CHTTPClient::kGet, "GET"},
    };
    for (const auto& c : cases) {
        Origin origin;
        origin.Route("/done", Reply(200, "OK", {}, "done"));
        // A redirect with a body of its own, which is never delivered.
        origin.Route("/post", Reply(c.code, "Redirect", {"Location: /done"}, "again"));
        TestClient client;
        // One map serves the form and the SOAP rows: as a form it is escaped into name and value,
        // as SOAP it gives an action and a body.
        const CHTTPClient::HeaderMap form = {{"urn:a", "<x/>"}};
        ASSERT_TRUE(client.Request(origin.Url("/post"), "", form, c.method, false, false, false))
            << c.name << ": " << client.GetErrorText();
        const std::vector<Request> requests = origin.Requests();
        ASSERT_EQ(requests.size(), 2u) << c.name;
        const Request& first = requests[0];
        EXPECT_EQ(first.method, c.method == CHTTPClient::kGet ? "GET" : "POST") << c.name;
        EXPECT_EQ(client.StatusCode(), 200) << c.name;
        EXPECT_EQ(client.GetResponseContent(), "done") << c.name;
        const Request& second = requests[1];
        EXPECT_EQ(second.method, c.secondMethod) << c.name;
        EXPECT_EQ(second.target, "/done") << c.name;
        // Selects the rows in which a POST turned into a GET. The headers that describe a body
        // have to go along with it.
        if (c.method != CHTTPClient::kGet && std::string(c.secondMethod) == "GET") {
            EXPECT_EQ(second.body, "") << c.name;
            for (const char* name : {"Content-Type", "Content-Length", "SOAPAction"}) {
                EXPECT_FALSE(second.HasHeader(name)) << c.name << ": " << name;
            }
        } else {
            // Compared with the first request and not with fixed text, so the same check fits the
            // form and the SOAP rows.
            EXPECT_EQ(second.body, first.body) << c.name;
            EXPECT_EQ(second.Header("Content-Type"), first.Header("Content-Type")) << c.name;
            EXPECT_EQ(second.Header("Content-Length"), first.Header("Content-Length")) << c.name;
            EXPECT_EQ(second.Header("SOAPAction"), first.Header("SOAPAction")) << c.name;
        }
    }
}

// The caller's Accept line replaces the client's own one: a server sees one.
TEST(HTTPClientTest, OneAcceptHeader) {
    Origin origin;
    origin.Route("/a", Reply(200, "OK", {}, "a"));
    // The client adds its own Accept line only if neither the header map nor the extra text has
    // one. Header names ignore case, so "accept" and "ACCEPT" count too.
    const struct {
        const char* name;
        CHTTPClient::HeaderMap headers;
        std::string extraText;
        std::string accept;
    } cases[] = {
        {"the client's own", {{"X-A", "1"}}, "", "text/html, text/plain, */*"},
        {"from the headers", {{"Accept", "application/json; utf-8"}}, "", "application/json; utf-8"},
        {"named in lower case", {{"accept", "application/json"}}, "", "application/json"},
        {"from the extra text", {}, "ACCEPT: text/csv\r\n", "text/csv"},
    };
    for (const auto& c : cases) {
        TestClient client;
        client.SetHeaders(c.headers);
        client.SetExtraHeaderText(c.extraText);
        ASSERT_TRUE(client.get(origin.Url("/a"), "")) << c.name << ": " << client.GetErrorText();
        const Request request = origin.Requests().back();
        int count = 0;
        std::string value;
        // Walks through all the headers, because looking one up by name would not reveal a second
        // line. Names are compared in full, so Accept-Encoding and Accept-Language are not
        // counted.
        for (const auto& [name, text] : request.headers) {
            if (name.size() == 6 && strcasecmp(name.c_str(), "Accept") == 0) {
                ++count;
                value = text;
            }
        }
        EXPECT_EQ(count, 1) << c.name << "\n" << request.head;
        EXPECT_EQ(value, c.accept) << c.name;
    }
}

// ---- Bodies written to a file

TEST(HTTPClientTest, BodyIsWrittenToTheFileAsItArrives) {
    constexpr uint64_t kSize = 8 << 20;
    constexpr uint64_t kHalf = kSize / 2;
    TempDir dir;
    const std::string file = dir.Path() + "/download.bin";
    {
        // A finished file from before, so that the new data has something to replace.
        std::ofstream old(file);
        old << "previous content";
    }
    // While the server holds back the second half, the first is on disk.
    uint64_t seenMidway = 0;
    httpsim::Response response = httpsim::PatternBody(kSize);
    // The server sends 4 MiB, calls the function below, and sends the rest once it returns.
    response.pauseAt = kHalf;
    response.pause = [&] {
        // The wait ends after 4 seconds, inside the client's time-out of 5. If the data never
        // shows up on disk, the size check below reports it, not a failed request.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path(), ignored)) {
                // The client may still be changing the directory, so errors are collected and not
                // thrown. A failed call returns a huge number, which the next line leaves out.
                const uintmax_t size = entry.file_size(ignored);
                // Looks at files other than the target: the download grows under another name, and
                // the target is not written until it is complete.
                if (entry.path() != file && !ignored) seenMidway = std::max<uint64_t>(seenMidway, size);
            }
            if (seenMidway >= kHalf) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    Origin origin;
    origin.Route("/big", response);
    TestClient client;
    ASSERT_TRUE(client.get(origin.Url("/big"), file)) << client.GetErrorText();
    // Exactly half: everything sent so far had been written, and nothing was kept in memory until
    // the end.
    EXPECT_EQ(seenMidway, kHalf);
    const std::string written = ReadFile(file);
    ASSERT_EQ(written.size(), kSize);
    EXPECT_TRUE(written == httpsim::Pattern(0, kSize));
    EXPECT_EQ(client.GetResponseContent(), "");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.exists() ? 1 : 0;
    // The temporary file has taken the place of the target, so one entry is left.
    EXPECT_EQ(entries, 1u);
}

TEST(HTTPClientTest, FileDownloads) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TempDir dir;
    const std::string file = dir.Path() + "/out.txt";
    // The file receives the decoded body without chunk sizes or compression, and no more than the
    // announced length. An error page is a delivered response, so a 404 replaces the file too.
    const struct {
        const char* name;
        const char* path;
        bool ok;
        const char* content;  // the file afterwards
    } cases[] = {
        {"plain", "/ok", true, "hello"},
        {"chunked", "/chunked", true, "hello, chunked world"},
        {"gzip", "/gzip", true, "hello, gzip world"},
        {"longer than announced", "/overlong", true, "hello"},
        {"redirected", "/redirect/abs", true, "hello"},
        {"error page", "/missing", true, "no such page"},
        // A failed download leaves the file as it was.
        {"truncated", "/truncated", false, "previous"},
    };
    for (const auto& c : cases) {
        {
            // Written anew for each row, so the failed download can be checked against known
            // content.
            std::ofstream old(file);
            old << "previous";
        }
        TestClient client;
        EXPECT_EQ(client.get(origin.Url(c.path), file), c.ok) << c.name << ": " << client.GetErrorText();
        EXPECT_EQ(ReadFile(file), c.content) << c.name;
        size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) entries += entry.exists() ? 1 : 0;
        EXPECT_EQ(entries, 1u) << c.name << ": a temporary file was left";
    }
}

TEST(HTTPClientTest, CacheWorksWithAFile) {
    Origin origin;
    httpsim::AddStandardRoutes(origin);
    TempDir dir;
    const std::string file = dir.Path() + "/out.txt";
    CHTTPCache cache;
    TestClient client;
    // A download to a file fills the cache as well, so the body has to be collected for both.
    client.SetCache(&cache);

    // Stored while it goes to the file, then answered from the cache into the file.
    ASSERT_TRUE(client.get(origin.Url("/cached"), file)) << client.GetErrorText();
    EXPECT_EQ(cache.GetBody(origin.Url("/cached")), "cached body");
    // Removed so that the second request has to create the file again, this time from the stored
    // body.
    std::filesystem::remove(file);
    ASSERT_TRUE(client.get(origin.Url("/cached"), file)) << client.GetErrorText();
    EXPECT_EQ(ReadFile(file), "cached body");
    EXPECT_EQ(origin.RequestCount(), 1u);

    // A 304 puts the stored body into the file.
    const int64_t past = static_cast<int64_t>(std::time(nullptr)) - 100;
    // Expired 90 seconds ago, as 100 seconds of age exceed the lifetime of 10, which forces a
    // conditional request.
    ASSERT_TRUE(cache.Store(origin.Url("/etag"), "\"e1\"", "", past, 10, "stored etag body"));
    ASSERT_TRUE(client.get(origin.Url("/etag"), file)) << client.GetErrorText();
    EXPECT_EQ(client.StatusCode(), 304);
    EXPECT_EQ(ReadFile(file), "stored etag body");
}

// The time-out bounds the whole request, counted from its start and across
// redirects, not each wait: a server that sends a byte now and then fails it.
TEST(HTTPClientTest, ADrippedResponseFailsAtTheRequestsDeadline) {
    // Sends the response one byte at a time with the given pause between bytes, so its duration is
    // about its length times the interval.
    const auto slowly = [](httpsim::Response response, int intervalMs) {
        response = httpsim::Drip(std::move(response), 1);
        response.dripIntervalMs = intervalMs;
        return response;
    };
    const std::string body(40, 'b');
    const struct {
        const char* name;
        bool tls;
        const char* path;
        bool ok;
    } cases[] = {
        {"in time", false, "/quick", true},
        {"dripped", false, "/drip", false},
        {"dripped over TLS", true, "/drip", false},
        {"each hop in time, both together too late", false, "/hop", false},
    };
    for (const auto& c : cases) {
        Origin origin(c.tls);
        origin.Route("/quick", slowly(Reply(200, "OK", {}, "quick"), 5));
        // The 40 body bytes alone take about 4 seconds, four times the limit, yet a byte arrives
        // every 100 ms. A time-out that restarts with each read would not trigger.
        origin.Route("/drip", slowly(Reply(200, "OK", {}, body), 100));
        // About 0.6 s each: a redirect, then the body.
        origin.Route("/hop", slowly(httpsim::Raw("HTTP/1.0 302 Found\r\nLocation: /end\r\n\r\n"), 15));
        // The redirect has 38 bytes and takes about 570 ms, this response has 59 and takes about
        // 885 ms. Each fits into one second, but their sum of 1455 ms does not, so the clock must
        // not restart at the redirect.
        origin.Route("/end", slowly(httpsim::Raw("HTTP/1.0 200 OK\r\n\r\n" + body), 15));
        TestClient client;
        (void)client.SetTimeout(1);
        const auto begin = std::chrono::steady_clock::now();
        const bool delivered = client.get(origin.Url(c.path), "");
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(delivered, c.ok) << c.name << ": " << client.GetErrorText();
        // Twice the limit leaves room for a slow machine and is still well below the 4 seconds a
        // full drip would need.
        EXPECT_LT(elapsed, std::chrono::seconds(2)) << c.name;
        if (!c.ok) {
            EXPECT_EQ(client.GetErrorText(), "no complete reply within 1 second") << c.name;
            EXPECT_EQ(client.StatusCode(), CHTTPClient::kNoStatus) << c.name;
        }
    }
}

}  // namespace
