// The T-Series channels: request signing and its helpers, the signed REST
// connection and the web-interface session, against the T-Series simulator.

#include "collectors/HTTPSConnection.h"
#include "collectors/RestApiConnection.h"
#include "support/HTTPClient.h"
#include "testpeer/Loopback.h"
#include "TSeriesPeer.h"
#include "../report/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The elements are unsigned, so a byte above 0x7f reaches the format as 128 to 255 and still
// prints as two digits; a signed char would be widened to eight.
std::string Hex(const std::vector<unsigned char>& bytes) {
    std::string text;
    // Room for two digits and the terminating NUL that snprintf writes.
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---- signing

TEST(RestSigning, HmacSha1MatchesTheRfc2202Vectors) {
    struct Case {
        std::string key;
        std::string data;
        const char* digest;
    };
    // HMAC-SHA1 works on 64-byte blocks: the keys of 0, 4 and 20 bytes are padded with zeros up to
    // a block, while the 80-byte key is first hashed to 20 bytes. The rows cover both paths, and
    // the last one has neither key nor data.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const Case& c : cases) {
        // Starting from code 2 proves that the function sets the status itself; a status it left
        // untouched would fail the check for 0.
        CStatus status(2);
        std::vector<unsigned char> digest;
        ComputeHmacSha1(status, digest, c.key, c.data);
        EXPECT_EQ(status.Code(), 0);
        EXPECT_EQ(Hex(digest), c.digest) << c.data;
    }
}

TEST(RestSigning, Base64BothWays) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The encoder leaves out the "=" padding, so two bytes give three characters and one byte
    // gives two. The bytes fb ff split into the six-bit values 62, 63 and 60, which are "+", "/"
    // and "8", so this is the standard alphabet and not the URL variant.
    for (const Case& c : {Case{"abc", "YWJj"}, Case{"ab", "YWI"}, Case{"a", "YQ"}, Case{"", ""},
                          Case{"\xfb\xff", "+/8"}}) {
        EXPECT_EQ(ToBase64(Bytes(c.bytes)), c.text) << c.bytes;
    }
    struct Back {
        std::string text;
        std::string bytes;
    };
    // The decoder takes padded and unpadded text alike and stops at a NUL; that row passes the
    // length 9, because a plain literal would already end at the NUL. Characters outside the
    // alphabet are not reported: the eight characters of "!!!!YWJj" give six bytes, every one
    // zero. Padding on its own gives no bytes.
    for (const Back& c : {Back{"YWI=", "ab"}, Back{"", ""}, Back{"YWJj", "abc"}, Back{"YQ==", "a"},
                          Back{"YWI", "ab"}, Back{std::string("YWJj\0YWJj", 9), "abc"},
                          Back{"!!!!YWJj", std::string(6, '\0')}, Back{"=", ""}, Back{"==", ""}}) {
        EXPECT_EQ(FromBase64(c.text), Bytes(c.bytes)) << c.text;
    }
}

TEST(RestSigning, SignatureAndHeaderOfOneRequest) {
    // No simulator runs in this test, and none is needed: the signature and the header value are
    // computed without a login.
    CRestApiConnection connection("127.0.0.1", "the-key", "tsim-secret");
    // openssl dgst -sha1 -hmac tsim-secret -binary | base64, "=" removed.
    const std::string path = "/restapi/v1/appstat/boxinfo";
    EXPECT_EQ(connection.ComputeSignature(path, 1700000000), "AFfZcJgH8CGaDqo/dVg/xWfSHQY");
    // The fixed value above pins the algorithm from outside; this line ties the simulator's own
    // signer to the same value. Without the first check, a mistake common to both sides would go
    // unnoticed in the connection tests below.
    EXPECT_EQ(connection.ComputeSignature(path, 1700000000), tsim::RestSignature("tsim-secret", 1700000000, path));
    EXPECT_EQ(connection.AuthorizationValue(path, 1700000000),
              "VELTREST apikey=the-key, hash=AFfZcJgH8CGaDqo/dVg/xWfSHQY, timestamp=1700000000");
    // A time before 1970 keeps its minus sign in the header, and the signature is computed over
    // that same negative number.
    const std::string negative = connection.AuthorizationValue(path, -5);
    EXPECT_NE(negative.find(", timestamp=-5"), std::string::npos) << negative;
    EXPECT_EQ(connection.ComputeSignature(path, -5), tsim::RestSignature("tsim-secret", -5, path));
}

TEST(RestSigning, QueryValuesAreEscapedAndLineBreaksRefused) {
    struct Case {
        std::string value;
        bool ok;
        std::string encoded;
    };
    // Slash, comma and dot pass unchanged, because file names and query lists depend on them. A
    // space becomes %20 and not "+", a literal "+" becomes %2B, and UTF-8 text is escaped byte by
    // byte with upper-case digits.
    const Case cases[] = {
        {"files/appid.csv", true, "files/appid.csv"},
        {"stat2,days,0,7,tables,app,10", true, "stat2,days,0,7,tables,app,10"},
        {"a b&c=d+e#f%g?", true, "a%20b%26c%3Dd%2Be%23f%25g%3F"},
        {"\xc3\xa9", true, "%C3%A9"},
        {"x\r\nHost: evil", false, ""},
        {"x\n", false, ""},
    };
    for (const Case& c : cases) {
        std::string encoded;
        EXPECT_EQ(EncodeQueryValue(c.value, encoded), c.ok) << c.value;
        // For a refused value the return value is the whole contract checked here; the content of
        // the output string is left open.
        if (c.ok) {
            EXPECT_EQ(encoded, c.encoded);
        }
    }
}

// ---- REST connection

TEST(RestConn, LoginCheck) {
    struct Case {
        const char* name;
        std::string key;
        std::string secret;
        bool rest;
        int code;
        std::string message;
    };
    // The three refusals share one code and one text, so a caller cannot tell a wrong secret from
    // an unknown key or a switched-off interface.
    const Case cases[] = {
        {"accepted", "tsim-key", "tsim-secret", true, 0, "No error."},
        {"wrong secret", "tsim-key", "other", true, 2, "Authentication FAILED"},
        {"unknown key", "nobody", "tsim-secret", true, 2, "Authentication FAILED"},
        {"REST switched off", "tsim-key", "tsim-secret", false, 2, "Authentication FAILED"},
    };
    for (const Case& c : cases) {
        // A simulator per case keeps the transcripts apart, so that the single request expected
        // below belongs to this login.
        tsim::Scenario scenario;
        scenario.rest = c.rest;
        TSeriesPeer peer(scenario);
        CRestApiConnection connection(peer.Host(), c.key, c.secret);
        const CStatus status = connection.CheckLogin();
        EXPECT_EQ(status.Code(), c.code) << c.name;
        EXPECT_STREQ(status.Text().CStr(), c.message.c_str()) << c.name;
        // The login check is one ordinary signed request for boxinfo, sent once and not repeated
        // after a refusal. The size is asserted first because the next line indexes the
        // transcript.
        ASSERT_EQ(peer.Lines().size(), 1u) << c.name;
        EXPECT_EQ(peer.Server().Transcript()[0].path, "/restapi/v1/appstat/boxinfo");
    }
}

TEST(RestConn, StaleTimestampIsRefusedAndUnreachableApplianceFails) {
    TSeriesPeer peer;
    CRestApiConnection stale(peer.Host(), "tsim-key", "tsim-secret");
    // Key and secret are right here, so the refusal can come only from the timestamp: a clock
    // fixed at second 1000 signs for a moment in January 1970.
    stale.SetClock([] { return int64_t{1000}; });
    EXPECT_EQ(stale.CheckLogin().Code(), 2);

    // With nobody listening there is no HTTP answer at all, which is a different path from the
    // refusal above, although both end in code 2.
    testpeer::ClosedPort closed;
    CRestApiConnection down("127.0.0.1:" + std::to_string(closed.Port()), "tsim-key", "tsim-secret");
    const CStatus status = down.CheckLogin();
    EXPECT_EQ(status.Code(), 2);
    EXPECT_STREQ(status.Text().CStr(), "Unspecified error.");  // no message of its own
    // "not set" is the text that stands while no error is recorded, so anything else shows that
    // the reason for the failure was kept here and not in the status.
    EXPECT_NE(down.GetLastError(), "not set");
}

TEST(RestConn, UntrustedApplianceIsRefused) {
    TSeriesPeer peer;
    const testfiles::TempFolder folder;
    const std::string empty = folder / "no-authorities.pem";
    // The file has to exist but hold no certificate: the trust setting can then be read, yet it
    // vouches for nobody, and the simulator's certificate is rejected.
    std::FILE* file = std::fopen(empty.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    setenv("TABULON_CA_FILE", empty.c_str(), 1);
    CRestApiConnection connection(peer.Host(), "tsim-key", "tsim-secret");
    EXPECT_EQ(connection.CheckLogin().Code(), 2);
    // The simulator saw no request, so the connection ended before the key and the signature were
    // sent.
    EXPECT_TRUE(peer.Lines().empty()) << peer.Text();
}

TEST(RestConn, ResourceRequests) {
    tsim::Scenario scenario;
    scenario.files["files/appid.csv"] = "1001|web|2\n";
    TSeriesPeer peer(scenario);
    CRestApiConnection connection(peer.Host(), "tsim-key", "tsim-secret");

    // The marker text shows whether the reply was written to. Before a successful login, Get()
    // must fail without changing it and without contacting the appliance.
    std::string reply = "untouched";
    EXPECT_FALSE(connection.Get("boxinfo", "", reply, 0));
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(connection.GetLastError(), "Connection not initialized");
    EXPECT_TRUE(peer.Lines().empty());

    ASSERT_EQ(connection.CheckLogin().Code(), 0);
    struct Case {
        std::string word;
        std::string params;
        bool ok;
        std::string reply;
        std::string lastError;
    };
    // The order of the rows matters for the last error: "iconserial" follows two failures and
    // expects "not set" again, so a successful request has to clear the earlier text. On an error
    // page Get() returns false but still hands over the body, here "Not Found".
    const Case cases[] = {
        {"boxinfo", "", true, scenario.boxinfo, "not set"},
        // The parameters are in the URL, not in the signature input.
        {"appfile", "?api_params=files/appid.csv", true, "1001|web|2\n", "not set"},
        {"appfile", "?api_params=files/missing.csv", false, "Not Found", "Received ERROR Page, received:\nNot Found"},
        {"nothing", "", false, "Not Found", "Received ERROR Page, received:\nNot Found"},
        {"iconserial", "", true, "12", "not set"},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_EQ(connection.Get(c.word, c.params, got, 180), c.ok) << c.word << c.params;
        EXPECT_EQ(got, c.reply) << c.word << c.params;
        EXPECT_EQ(connection.GetLastError(), c.lastError) << c.word;
        // The 180 passed to Get() applies to that one request; afterwards the shared client must
        // be back at its default, on success and on an error page alike.
        EXPECT_EQ(connection.HttpClient()->Timeout(), CHTTPClient::kDefaultTimeout);
    }
    // Entry 0 is the login and entry 1 the first case, so entry 2 is the request for
    // files/appid.csv. A row inserted before it would shift the index.
    const auto transcript = peer.Server().Transcript();
    EXPECT_EQ(transcript[2].path, "/restapi/v1/appstat/appfile");
    EXPECT_EQ(transcript[2].query, "api_params=files/appid.csv");
    // A result of 0 from rfind with start position 0 means "begins with". The transcript masks the
    // key and the hash, and the timestamp changes from run to run, so the comparison stops before
    // it.
    EXPECT_EQ(transcript[2].authorization.rfind("VELTREST apikey=***, hash=***, timestamp=", 0), 0u);
}

TEST(RestConn, TimeoutIsRestoredAlsoWhenTheRequestFails) {
    // The simulator is held by pointer so that it can be destroyed in the middle of the test while
    // the logged-in connection lives on.
    auto peer = std::make_unique<TSeriesPeer>();
    CRestApiConnection connection(peer->Host(), "tsim-key", "tsim-secret");
    ASSERT_EQ(connection.CheckLogin().Code(), 0);
    peer.reset();  // the appliance goes away
    std::string reply = "untouched";
    EXPECT_FALSE(connection.Get("boxinfo", "", reply, 180));
    // A transport failure leaves the reply alone, unlike an error page, whose body replaces it.
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(connection.GetLastError().rfind("HTTPClient::get() FAILED, Error ", 0), 0u);
    EXPECT_EQ(connection.HttpClient()->Timeout(), CHTTPClient::kDefaultTimeout);
}

// ---- web-interface session

TEST(WebSession, PasswordEncoding) {
    // Lengths 0 to 4 run through the remainders of a division by three, and with them the possible
    // amounts of padding. The last two entries bring in bytes above 0x7f, which must not be
    // mistaken for negative values.
    for (const std::string password : {"", "a", "ab", "abc", "abcd", "p+w/d=x\xc3\xa9", "\xff\xfe\xfd\x80"}) {
        const std::string encoded = CHTTPSConnection::EncodePassword(password.c_str());
        EXPECT_EQ(encoded, tsim::MaskWebPassword(password)) << password;
        std::string plain;
        // Undoes the escaping to measure the text beneath it. Only "+", "/" and "=" may appear
        // escaped, since they have a meaning of their own in form data; adding 2 here and 1 in the
        // loop header steps over the whole "%2B".
        for (size_t i = 0; i < encoded.size(); ++i) {
            if (encoded[i] == '%') {
                const std::string code = encoded.substr(i + 1, 2);
                EXPECT_TRUE(code == "2B" || code == "2F" || code == "3D") << encoded;
                plain += code == "2B" ? '+' : code == "2F" ? '/' : '=';
                i += 2;
            } else {
                plain += encoded[i];
            }
        }
        // The padding is kept here, unlike in the request signature: 4 characters for each started
        // group of 3 bytes. The 9-byte password gives 12 characters and "abcd" gives 8.
        EXPECT_EQ(plain.size(), 4 * ((password.size() + 2) / 3)) << password;
    }
}

TEST(WebSession, PageParsers) {
    struct Cookie {
        std::string header;
        std::string id;
    };
    // The id ends at a semicolon, at the end of the header line or at the end of the text. A
    // missing cookie and an empty one both give an empty id, not an error.
    for (const Cookie& c :
         {Cookie{"HTTP/1.0 200 OK\r\nSet-Cookie: CGISESSID=abc123; path=/\r\n\r\n", "abc123"},
          Cookie{"HTTP/1.0 200 OK\r\nSet-Cookie: CGISESSID=abc123\r\nX: y\r\n\r\n", "abc123"},
          Cookie{"HTTP/1.0 200 OK\r\n\r\n", ""}, Cookie{"Set-Cookie: CGISESSID=", ""}}) {
        EXPECT_EQ(CHTTPSConnection::FindSessionId(c.header), c.id) << c.header;
    }
    struct Fields {
        std::string page;
        std::string encKey, et, csrf;
    };
    // Values may be quoted or bare, and other attributes may stand between name and value. A bare
    // value runs to the next ">" or, without one, to the end of the page; a field that is absent
    // or has no value comes back empty.
    const Fields pages[] = {
        {"<input name=enc_key value=K1><input name=et value=E1>", "K1", "E1", ""},
        {"<input name=\"enc_key\" type=\"hidden\" value=\"K1\"><input name=\"et\" type=\"hidden\" value=\"E1\">", "K1",
         "E1", ""},
        {"name=enc_key value=K1> name=et value=E1> <input name=\"csrf_token\" id=x value=\"T1\" />", "K1", "E1", "T1"},
        {"<input name=\"csrf_token\">", "", "", ""},
        {"name=enc_key value=runs-to-the-end", "runs-to-the-end", "", ""},
        {"", "", "", ""},
    };
    for (const Fields& f : pages) {
        const auto fields = CHTTPSConnection::FindHiddenFields(f.page);
        EXPECT_EQ(fields.encKey, f.encKey) << f.page;
        EXPECT_EQ(fields.et, f.et) << f.page;
        EXPECT_EQ(fields.csrfToken, f.csrf) << f.page;
    }
    struct Redirect {
        std::string answer;
        bool found;
        std::string base;
    };
    // The match is literal, so a space after the colon means no redirect. Targets such as
    // "@evil.test/x" or "//evil.test/x" are refused because, joined to an address, they can name a
    // different host; a space would break the request line.
    const Redirect answers[] = {
        {R"({"success":"true","redirect":"/cgi-mod/index.cgi?x=1"})", true, "/cgi-mod/index.cgi?x=1"},
        {R"({"success":"true"})", false, "/cgi-mod/index.cgi"},
        {R"({"success":"true","redirect": "/x"})", false, "/cgi-mod/index.cgi"},
        {R"({"redirect":"@evil.test/x"})", false, "/cgi-mod/index.cgi"},
        {R"({"redirect":"//evil.test/x"})", false, "/cgi-mod/index.cgi"},
        {R"({"redirect":"/a b"})", false, "/cgi-mod/index.cgi"},
        {R"({"redirect":)", false, "/cgi-mod/index.cgi"},
    };
    for (const Redirect& r : answers) {
        // The path goes in as the default and is replaced only when a redirect is accepted. It is
        // set again for each case, so that one result cannot hide the next.
        std::string base = "/cgi-mod/index.cgi";
        EXPECT_EQ(CHTTPSConnection::FindRedirect(r.answer, base), r.found) << r.answer;
        EXPECT_EQ(base, r.base) << r.answer;
    }
}

TEST(WebSession, LoginVariantsAndApiCall) {
    struct Case {
        const char* name;
        bool quoted, cookie, attributes, csrf, redirect;
        std::string apiPathAndQuery;
    };
    // The API call goes to wherever the login led. With a redirect, its query is kept and the API
    // parameters follow after "&"; without one, the default path is used and auth_type and et are
    // absent. The " ?" is only the separator with which the comparison below joins path and query.
    const Case cases[] = {
        {"unquoted, all", false, true, true, true, true,
         "/cgi-mod/index.cgi ?auth_type=Local&et=1700000000&ajax_action=appstat_api&api_action=boxinfo"},
        {"quoted, no csrf", true, true, false, false, true,
         "/cgi-mod/index.cgi ?auth_type=Local&et=1700000000&ajax_action=appstat_api&api_action=boxinfo"},
        {"no redirect", false, true, true, true, false,
         "/cgi-mod/index.cgi ?ajax_action=appstat_api&api_action=boxinfo"},
        {"no cookie", true, false, false, true, true,
         "/cgi-mod/index.cgi ?auth_type=Local&et=1700000000&ajax_action=appstat_api&api_action=boxinfo"},
    };
    for (const Case& c : cases) {
        tsim::Scenario scenario;
        scenario.quotedFields = c.quoted;
        scenario.cookie = c.cookie;
        scenario.cookieAttributes = c.attributes;
        scenario.csrf = c.csrf;
        scenario.redirect = c.redirect;
        // This password needs the escapes for form data and holds a two-byte UTF-8 character, so
        // the login succeeds only if both sides agree on the encoding.
        scenario.password = "p+w/d=x\xc3\xa9";
        TSeriesPeer peer(scenario);
        CHTTPSConnection session(peer.Host());
        ASSERT_TRUE(session.Authenticate("admin", "p+w/d=x\xc3\xa9")) << c.name << ": " << session.GetLastError();
        EXPECT_EQ(session.GetLastError(), "not set");
        std::string reply;
        ASSERT_TRUE(session.CallApi(reply, "boxinfo", 15)) << c.name << ": " << session.GetLastError();
        EXPECT_EQ(reply, scenario.boxinfo);
        EXPECT_EQ(session.HttpClient()->Timeout(), CHTTPClient::kDefaultTimeout);

        const auto transcript = peer.Server().Transcript();
        // Entry 0 fetches the login page, entry 1 sends the login with the page's hidden fields,
        // and entry 2 is the API call. No further round trip is allowed.
        ASSERT_EQ(transcript.size(), 3u) << peer.Text();
        EXPECT_EQ(transcript[1].query.find("csrf_token=") != std::string::npos, c.csrf) << c.name;
        // The cookie is returned on both later requests if the server set one. If it did not, the
        // session still has to work without it.
        EXPECT_EQ(transcript[1].cookie, c.cookie) << c.name;
        EXPECT_EQ(transcript[2].cookie, c.cookie) << c.name;
        EXPECT_EQ(transcript[2].path + " ?" + transcript[2].query, c.apiPathAndQuery) << c.name;
        EXPECT_NE(transcript[2].accept.find("application/json; utf-8"), std::string::npos) << transcript[2].accept;
        EXPECT_EQ(transcript[2].requestedWith, "XMLHttpRequest");
    }
}

TEST(WebSession, Failures) {
    tsim::Scenario scenario;
    // The blocks share this simulator but open a session each, so a failed login cannot affect the
    // next block.
    TSeriesPeer peer(scenario);
    {
        CHTTPSConnection session(peer.Host());
        std::string reply = "untouched";
        EXPECT_FALSE(session.CallApi(reply, "boxinfo", 0));
        EXPECT_EQ(reply, "untouched");
        EXPECT_EQ(session.GetLastError(), "Connection not initialized");
    }
    {
        CHTTPSConnection session(peer.Host());
        EXPECT_FALSE(session.Authenticate("admin", "wrong"));
        EXPECT_EQ(session.GetLastError(), "Authentication FAILED, received:\n{\"success\":\"false\",\"error\":\"bad login\"}");
    }
    {
        CHTTPSConnection session(peer.Host());
        ASSERT_TRUE(session.Authenticate("admin", "admin-pw"));
        std::string reply;
        EXPECT_FALSE(session.CallApi(reply, "nothing", 0));
        EXPECT_EQ(reply, "Not Found");
        EXPECT_EQ(session.GetLastError(), "Received ERROR Page, received:\nNot Found");
    }
    {
        // This changes the running simulator for good, so the block has to stay behind those that
        // need a working web interface.
        peer.Server().Update([](tsim::Scenario& s) { s.web = false; });
        CHTTPSConnection session(peer.Host());
        EXPECT_FALSE(session.Authenticate("admin", "admin-pw"));
        EXPECT_EQ(session.GetLastError().rfind("Login page not received, status 404", 0), 0u) << session.GetLastError();
    }
    testpeer::ClosedPort closed;
    CHTTPSConnection down("127.0.0.1:" + std::to_string(closed.Port()));
    EXPECT_FALSE(down.Authenticate("admin", "admin-pw"));
    // No answer at all is reported as a client error, whereas the block above received an answer
    // and reports its status, 404.
    EXPECT_EQ(down.GetLastError().rfind("HTTPClient::get() FAILED, Error ", 0), 0u);
}

}  // namespace
