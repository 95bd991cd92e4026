/*
 * Tests TLS on stream sockets: contexts, trust files, handshakes, closing, compression, session
 * resumption and accepting. Most tests queue steps on a scripted peer, start it, connect a Client
 * to its endpoint, exchange a few bytes and then ask the peer whether its script succeeded. The
 * handshake runs when the plugin is attached to a connected socket, so host name and session
 * settings must be made before connecting. With the deflate plugin the peer must start deflate
 * right after the handshake, before any data. Environment variables, temporary trust files and the
 * session cache outlive a single step, so the tests that change them restore or clear them.
 */
#include "mp2sslio/SSLCompressPlugin.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLLibrary.h"
#include "mp2sslio/SSLPlugin.h"
#include "mp2sslio/SSLSessionCache.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "mp2iolib/Socket.h"
#include "testpeer/Loopback.h"
#include "tlspeer/TestPki.h"
#include "tlspeer/TlsServer.h"

namespace {

using namespace std::chrono_literals;
using testpeer::Family;
using testpeer::ScriptedPeer;
using tlspeer::ServerCert;
using tlspeer::TlsServer;

enum class Kind { kPlain, kDeflate };

const char* KindName(Kind kind) { return kind == Kind::kDeflate ? "deflate" : "plain"; }

// The context stays owned by the caller and has to outlive the plugin made here.
std::unique_ptr<CSSLPlugin> MakePlugin(Kind kind, CSSLCtx* context) {
    if (kind == Kind::kDeflate) return std::make_unique<CSSLCompressPlugin>(context);
    return std::make_unique<CSSLPlugin>(context);
}

std::string Text(const CStatus& status) { return status.Text().CStr(); }

// The client side of a test: a context that trusts the test CA (or the given
// file), a plugin and a socket. The socket is declared last so that it lets
// the plugin go before the plugin is destroyed.
struct Client {
    explicit Client(Kind kind = Kind::kPlain, const std::string& trustFile = tlspeer::TestPki().caFile)
        : context(trustFile.c_str()), plugin(MakePlugin(kind, &context)) {}

    // Does two things in order: the TCP connect, limited to 5 seconds, and then attaching the
    // plugin, which runs the TLS handshake. The returned status may therefore come from either
    // stage; tests tell them apart by the text, such as "SSL connect failed: ...".
    CStatus Connect(const std::string& endpoint) {
        CSockAddrStorage address(endpoint.c_str());
        CStatus status = socket.Connect(&address, 5);
        if (!status.IsOk()) return status;
        return socket.SetPlugin(plugin.get());
    }

    // Members are built in this order and destroyed in reverse. The plugin is constructed with the
    // address of the context, so the context has to come first and go last.
    CSSLClientCtx context;
    std::unique_ptr<CSSLPlugin> plugin;
    CStreamSocket socket;
};

// Drops the count of bytes sent and returns the status alone; a test that checks the count calls
// Send itself. The size is passed as an int, which bounds how much one call can take.
CStatus SendAll(CStreamSocket& socket, const std::string& bytes) {
    int sent = 0;
    return socket.Send(bytes.data(), static_cast<int>(bytes.size()), sent, 0, 10);
}

// Receives until `count` bytes have arrived; `failure` gets the first failure.
std::string ReceiveExactly(CStreamSocket& socket, size_t count, CStatus& failure, int timeoutSeconds = 5) {
    std::string out;
    std::vector<char> buffer(65536);
    while (out.size() < count) {
        int received = 0;
        // Never asks for more than is still missing, so later bytes stay available for the next
        // receive. For a count of 100000 the first request is for 65536 bytes and, if all of them
        // come, the second is for 34464.
        const size_t want = std::min(buffer.size(), count - out.size());
        failure = socket.Receive(buffer.data(), static_cast<int>(want), received, 0, timeoutSeconds);
        // Bytes received before the failure are still returned, so the caller can see how far the
        // transfer got. With a count of zero the loop is not entered and the caller's status stays
        // as it was.
        if (!failure.IsOk()) break;
        out.append(buffer.data(), static_cast<size_t>(received));
    }
    return out;
}

// For tests that compare the result with an expected string: a failed receive shows up there as a
// string that is too short.
std::string ReceiveExactly(CStreamSocket& socket, size_t count) {
    CStatus ignored(0);
    return ReceiveExactly(socket, count, ignored);
}

// Half pseudo-random bytes (deflate cannot shrink them), half text.
std::string MixedBytes(size_t count) {
    std::string bytes(count, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t state = 0x12345678;
    for (size_t i = 0; i < count; ++i) {
        if (i < count / 2) {
            state = state * 1664525 + 1013904223;
            // Takes the top byte because the low bits of this kind of generator repeat after very
            // short periods, which deflate could exploit.
            bytes[i] = static_cast<char>(state >> 24);
        } else {
            // The line is 30 characters long, newline included. The index counts from the start of
            // the whole string, so the text may begin inside a line: for 40000 bytes it starts at
            // i = 20000, and 20000 % 30 = 20 is the space before "deflater".
            bytes[i] = "line of text for the deflater\n"[i % 30];
        }
    }
    return bytes;
}

// A raw step: reads the client's first TLS record completely, so that a
// following close sends FIN rather than a reset for unread data.
ScriptedPeer::CustomStep ReadClientHello() {
    return [](testpeer::Connection& connection, std::string& error) {
        std::string header;
        // A TLS record header has five bytes: one for the type, two for the version and two for
        // the length of the body.
        if (!connection.ReadExact(5, header, 5s, error)) return false;
        // The length is big-endian, so bytes 0x02 0x00 mean 512. The casts matter where char is
        // signed: without them a byte of 0x80 or more would turn negative and spoil the sum.
        const size_t length = (static_cast<unsigned char>(header[3]) << 8) | static_cast<unsigned char>(header[4]);
        std::string body;
        return connection.ReadExact(length, body, 5s, error);
    };
}

// A context in server mode for the accept side of the plugin.
class CTestServerCtx : public CSSLCtx {
public:
    explicit CTestServerCtx(ServerCert cert) {
        m_pCtx = tlspeer::NewServerContext(cert);
        // Makes the plugin accept a handshake instead of starting one, which is why failures with
        // this context read "SSL accept failed".
        m_server = 1;
    }
};

// ---- contexts and settings

TEST(SSLClientCtx, CipherListHasNoSingleDESAndVerifiesPeers) {
    CSSLClientCtx context(tlspeer::TestPki().caFile.c_str());
    // Stops the test here on a null handle, because the OpenSSL calls below need a real one.
    ASSERT_NE(context.Handle(), nullptr);
    EXPECT_TRUE(context.TrustStatus().IsOk()) << Text(context.TrustStatus());
    EXPECT_STREQ(context.CipherList().CStr(), "HIGH:!aECDH:!ADH:!3DES:!MD5:!DSS:!RC4:!EXP:!eNULL:!NULL:!aNULL");
    EXPECT_EQ(context.CipherList().Find("DES-CBC"), -1);
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context.Handle());
    // Without at least one cipher the loop below would check nothing and still pass.
    ASSERT_GT(sk_SSL_CIPHER_num(ciphers), 0);
    // The string compared above is only a rule; this loop looks at the ciphers OpenSSL actually
    // selects from it. OpenSSL names triple DES ciphers like "DES-CBC3-SHA", so searching for
    // "DES" rules out both the single and the triple kind.
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
        const std::string name = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
        EXPECT_EQ(name.find("DES"), std::string::npos) << name;
        EXPECT_EQ(name.find("NULL"), std::string::npos) << name;
        EXPECT_EQ(name.find("RC4"), std::string::npos) << name;
    }
    // Masks out the peer bit because the verify mode is a set of flags and others may be set
    // beside it.
    EXPECT_EQ(SSL_CTX_get_verify_mode(context.Handle()) & SSL_VERIFY_PEER, SSL_VERIFY_PEER);
    EXPECT_EQ(context.IsServer(), 0);
}

TEST(SSLClientCtx, TrustFileComesFromTheEnvironmentOrTheSetting) {
    struct Case {
        const char* environment;  // null: unset
        const char* expected;
    };
    // An empty variable counts as unset and gives the system store. The last path need not exist,
    // since only the chosen name is compared and the trust status is not looked at.
    const Case cases[] = {
        {nullptr, "/etc/ssl/certs/ca-certificates.crt"},
        {"", "/etc/ssl/certs/ca-certificates.crt"},
        {"/srv/tabulon/ca.pem", "/srv/tabulon/ca.pem"},
    };
    const char* saved = std::getenv("TABULON_CA_FILE");
    // Copies the value because the pointer from getenv may no longer be valid once setenv or
    // unsetenv has run.
    const std::string savedValue = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        if (c.environment == nullptr) {
            unsetenv("TABULON_CA_FILE");
        } else {
            setenv("TABULON_CA_FILE", c.environment, 1);
        }
        // The checks in this loop do not end the test when they fail, so the variable is restored
        // below for the tests that follow.
        EXPECT_STREQ(SSLTrustFile(), c.expected);
        CSSLClientCtx context;
        EXPECT_STREQ(context.TrustFile().CStr(), c.expected);
    }
    if (saved != nullptr) {
        setenv("TABULON_CA_FILE", savedValue.c_str(), 1);
    } else {
        unsetenv("TABULON_CA_FILE");
    }
}

// The process keeps one client context per trust file: asked again, the same
// one; another file, or the same file changed on disk, a new one.
TEST(SSLClientCtx, SharedContextIsOnePerTrustFileUntilTheFileChanges) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const std::string trustFile = testing::TempDir() + "tls-shared-" + std::to_string(getpid()) + ".pem";
    ASSERT_EQ(std::system(("cp '" + tlspeer::TestPki().caFile + "' '" + trustFile + "'").c_str()), 0);
    const std::shared_ptr<CSSLClientCtx> first = CSSLClientCtx::Shared(trustFile.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->TrustStatus().IsOk()) << first->TrustStatus().Text().CStr();
    EXPECT_STREQ(first->TrustFile().CStr(), trustFile.c_str());
    EXPECT_EQ(CSSLClientCtx::Shared(trustFile.c_str()), first);
    const std::shared_ptr<CSSLClientCtx> system = CSSLClientCtx::Shared("/etc/ssl/certs/ca-certificates.crt");
    EXPECT_NE(system, first);
    // Asking for a second file in between must not disturb what is kept: each path has its own
    // context.
    EXPECT_EQ(CSSLClientCtx::Shared("/etc/ssl/certs/ca-certificates.crt"), system);
    // Replaced by another store: a new context that trusts what the file now holds.
    ASSERT_EQ(std::system(("cp /etc/ssl/certs/ca-certificates.crt '" + trustFile + "'").c_str()), 0);
    const std::shared_ptr<CSSLClientCtx> changed = CSSLClientCtx::Shared(trustFile.c_str());
    // The test still holds the first context, so its address cannot have been reused and a
    // different pointer really means a different object.
    EXPECT_NE(changed, first);
    EXPECT_EQ(CSSLClientCtx::Shared(trustFile.c_str()), changed);
    // An unreadable file is never kept: each call tries again.
    std::remove(trustFile.c_str());
    // A file that cannot be read still gives a context, not a null pointer; the reason is found in
    // its trust status.
    const std::shared_ptr<CSSLClientCtx> missing = CSSLClientCtx::Shared(trustFile.c_str());
    EXPECT_FALSE(missing->TrustStatus().IsOk());
    EXPECT_NE(CSSLClientCtx::Shared(trustFile.c_str()), missing);
}

TEST(SSLLibrary, FipsEnforceExitsWhereNoFipsProviderExists) {
    struct Case {
        const char* environment;  // "FIPS=..." or "FIPS" to unset
        int exitCode;
        const char* out;
        const char* errContains;
    };
    const Case cases[] = {
        {"FIPS=enforce", 1, "", "fips"},
        {"FIPS=x", 0, "started\n", ""},
        {"FIPS=", 0, "started\n", ""},
        {"FIPS", 0, "started\n", ""},
    };
    for (const Case& c : cases) {
        // Runs a separate program because enforcing FIPS ends the process, which would take the
        // test runner with it. It also gives each case its own environment.
        const testutil::ProgramResult result = testutil::RunProgram({TABULON_FIPS_PROBE}, {c.environment});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.environment << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.environment;
        // Searching for an empty string succeeds at position 0, so this check has an effect only
        // in the case that names a text.
        EXPECT_NE(result.err.find(c.errContains), std::string::npos) << c.environment << ": " << result.err;
    }
}

// ---- handshake and peer verification

TEST(SSLPlugin, HandshakeVerifiesTheServerAndItsName) {
    const std::string system = "/etc/ssl/certs/ca-certificates.crt";
    const std::string verifyFailed = "SSL connect failed: error:0A000086:SSL routines::certificate verify failed: ";
    struct Case {
        const char* name;
        ServerCert cert;
        Family family;
        std::string trustFile;  // empty: the test CA
        const char* verifyHost;
        std::string expected;  // empty: success
    };
    // Without a host name the certificate is checked against the peer's address. That is why the
    // certificate for another name fails with "IP address mismatch" when nothing is asked for, yet
    // passes when its own name is.
    const Case cases[] = {
        {"IPv4 address in the certificate", ServerCert::kLoopback, Family::kIPv4, "", nullptr, ""},
        {"IPv6 address in the certificate", ServerCert::kLoopback, Family::kIPv6, "", nullptr, ""},
        {"host name asked for", ServerCert::kLoopback, Family::kIPv4, "", "localhost", ""},
        {"other name asked for", ServerCert::kOtherName, Family::kIPv4, "", "other.test", ""},
        {"certificate for another name", ServerCert::kOtherName, Family::kIPv4, "", nullptr,
         verifyFailed + "IP address mismatch"},
        {"wrong name asked for", ServerCert::kLoopback, Family::kIPv4, "", "other.test", verifyFailed + "hostname mismatch"},
        {"self-signed certificate", ServerCert::kSelfSigned, Family::kIPv4, "", nullptr,
         verifyFailed + "self-signed certificate"},
        {"CA not trusted", ServerCert::kLoopback, Family::kIPv4, system, nullptr,
         verifyFailed + "unable to get local issuer certificate"},
        {"trust file missing", ServerCert::kLoopback, Family::kIPv4, "/nonexistent/ca.pem", nullptr,
         "SSL connect failed: SSL: can't load trusted certificates from '/nonexistent/ca.pem': "
         "error:80000002:system library::No such file or directory:calling fopen(/nonexistent/ca.pem, r)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer tls(c.cert, 5s);
        ScriptedPeer peer(c.family);
        // The echo step expects 5 bytes, the length of "ping\n". The two numbers have to change
        // together, or one side waits for bytes that never come.
        peer.Custom("handshake", tls.Handshake()).Custom("echo", tls.Echo(5));
        peer.Start();
        // A trust file that cannot be loaded does not stop the client from being built. The
        // context keeps the error, and it comes back as the reason when the connection is started.
        Client client(Kind::kPlain, c.trustFile.empty() ? tlspeer::TestPki().caFile : c.trustFile);
        // Has to happen before Connect, since the name is checked during the handshake.
        if (c.verifyHost != nullptr) client.plugin->SetVerifyHost(c.verifyHost);
        const CStatus started = client.Connect(peer.Endpoint());
        if (c.expected.empty()) {
            ASSERT_TRUE(started.IsOk()) << Text(started);
            ASSERT_TRUE(SendAll(client.socket, "ping\n").IsOk());
            EXPECT_EQ(ReceiveExactly(client.socket, 5), "ping\n");
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
        } else {
            // In the failing cases the server's handshake may fail as well, so the outcome of its
            // script is not checked; the peer is only finished.
            EXPECT_EQ(started.Code(), 2);
            EXPECT_EQ(Text(started), c.expected);
            (void)client.socket.Close();
            (void)peer.Finish();
        }
    }
}

// Contexts share the certificates read from a trust file; a file that
// changes is read again, so a context never trusts what the file no longer holds.
TEST(SSLPlugin, ChangedTrustFileIsReadAgain) {
    const std::string trustFile = testing::TempDir() + "tls-trust-" + std::to_string(getpid()) + ".pem";
    // A failed assertion here leaves just the lambda: the failure is recorded, but the loop goes
    // on with the file as it is.
    const auto copy = [&](const std::string& from) {
        ASSERT_EQ(std::system(("cp '" + from + "' '" + trustFile + "'").c_str()), 0);
    };
    const std::string verifyFailed =
        "SSL connect failed: error:0A000086:SSL routines::certificate verify failed: unable to get local issuer "
        "certificate";
    struct Step {
        const char* what;
        std::string contents;  // copied into the trust file first; empty: left as it is
        std::string expected;  // empty: success
    };
    // The order matters, because each step starts from the file the one before it left. The second
    // checks that an unchanged file still works, and the last that a store once replaced can come
    // back.
    const Step steps[] = {
        {"the test CA", tlspeer::TestPki().caFile, ""},
        {"the same file again", "", ""},
        {"replaced by another store", "/etc/ssl/certs/ca-certificates.crt", verifyFailed},
        {"the test CA back", tlspeer::TestPki().caFile, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.contents.empty()) copy(step.contents);
        TlsServer tls(ServerCert::kLoopback, 5s);
        ScriptedPeer peer(Family::kIPv4);
        peer.Custom("handshake", tls.Handshake()).Custom("echo", tls.Echo(5));
        peer.Start();
        // Built after the copy, because the context takes its certificates from the file when it
        // is constructed.
        Client client(Kind::kPlain, trustFile);
        const CStatus started = client.Connect(peer.Endpoint());
        if (step.expected.empty()) {
            EXPECT_TRUE(started.IsOk()) << Text(started);
            ASSERT_TRUE(SendAll(client.socket, "ping\n").IsOk());
            EXPECT_EQ(ReceiveExactly(client.socket, 5), "ping\n");
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
        } else {
            EXPECT_EQ(Text(started), step.expected);
            (void)client.socket.Close();
            (void)peer.Finish();
        }
    }
    std::remove(trustFile.c_str());
}

TEST(SSLPlugin, HandshakeCutShortByTheServer) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPeer&)> script;
        const char* expected;
    };
    // In each case the peer reads the whole client hello first, so the outcome depends only on
    // what it does next. In the last one OpenSSL takes the start of the HTTP line for a TLS record
    // header, hence the complaint about the version.
    const Case cases[] = {
        {"closed after the client hello", [](ScriptedPeer& p) { p.Custom("hello", ReadClientHello()).Close(); },
         "SSL connect failed: Unexpected EOF observed"},
        {"reset after the client hello", [](ScriptedPeer& p) { p.Custom("hello", ReadClientHello()).CloseAbortive(); },
         "SSL connect failed: connection reset by peer"},
        {"answered in plain text",
         [](ScriptedPeer& p) { p.Custom("hello", ReadClientHello()).SendLine("HTTP/1.0 400 Bad Request").Close(); },
         "SSL connect failed: error:0A00010B:SSL routines::wrong version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        peer.Start();
        Client client;
        const CStatus started = client.Connect(peer.Endpoint());
        EXPECT_EQ(started.Code(), 2);
        EXPECT_EQ(Text(started), c.expected);
        // A failed start leaves the plugin attached until the socket closes.
        EXPECT_EQ(client.socket.GetPlugin(), client.plugin.get());
        (void)client.socket.Close();
        // Closing the socket detaches the plugin even though its handshake never succeeded.
        EXPECT_EQ(client.socket.GetPlugin(), nullptr);
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST(SSLPlugin, StartFailuresBeforeTheHandshake) {
    CSSLCtx noContext;
    CSSLClientCtx context(tlspeer::TestPki().caFile.c_str());
    struct Case {
        const char* name;
        CSSLCtx* context;
        int descriptor;
        const char* expected;
    };
    // Each case breaks one thing. The descriptor 5 in the first is just a non-negative number,
    // because the missing OpenSSL context is reported before it matters.
    const Case cases[] = {
        {"context without OpenSSL context", &noContext, 5, "SSLPlugin: Can't create SSL handle"},
        {"no descriptor", &context, -1, "SSL Plugin: no initialized descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Kind kind : {Kind::kPlain, Kind::kDeflate}) {
            std::unique_ptr<CSSLPlugin> plugin = MakePlugin(kind, c.context);
            // Starts the plugin directly, with no socket around it, so the status is the plugin's
            // own.
            const CStatus started = plugin->Start(nullptr, c.descriptor);
            EXPECT_EQ(started.Code(), 2);
            EXPECT_EQ(Text(started), c.expected);
            char buffer[4];
            // A read after a failed start must return an error, not use an SSL handle that was
            // never set up.
            EXPECT_EQ(plugin->Read(buffer, 4, 0), -1);
        }
    }
}

// Silent after accept: the handshake gives up after 10 seconds.
TEST(SSLPluginSlow, SilentServerTimesOutAfterTenSeconds) {
    ScriptedPeer peer;
    // The peer's step limit has to be well above the ten seconds being measured, or the peer could
    // give up first and the client would see a close instead of a timeout.
    peer.SetStepLimit(30s).ReadUntilClosed();
    peer.Start();
    Client client;
    const auto begin = std::chrono::steady_clock::now();
    const CStatus started = client.Connect(peer.Endpoint());
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(started.Code(), 2);
    EXPECT_EQ(Text(started), "SSL connect failed: Timeout");
    // The lower bound leaves half a second for timer inaccuracy, and the upper one allows for a
    // slow machine. The 5 seconds in Connect limit only the TCP part, which succeeds here.
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 15s);
    (void)client.socket.Close();
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

// A record that never completes cannot hold a read on a blocking socket.
TEST(SSLPluginSlow, IncompleteRecordEndsTheReadAfterTenSeconds) {
    TlsServer tls;
    ScriptedPeer peer;
    // After a real handshake the peer sends a bare record header announcing 0x0040 = 64 bytes,
    // followed by only 16, so 48 never arrive. The string needs its explicit length of 5 because
    // the header contains a zero byte.
    peer.SetStepLimit(30s)
        .Custom("handshake", tls.Handshake())
        .Send(std::string("\x17\x03\x03\x00\x40", 5) + std::string(16, 'x'))
        .ReadUntilClosed();
    peer.Start();
    Client client;
    ASSERT_TRUE(client.Connect(peer.Endpoint()).IsOk());
    const auto begin = std::chrono::steady_clock::now();
    char buffer[64];
    int received = 0;
    // The caller allows 30 seconds, so an end after about ten shows that the plugin's own limit
    // stopped the read.
    const CStatus status = client.socket.Receive(buffer, sizeof buffer, received, 0, 30);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(status.Code(), 11);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() Timeout occured");
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 15s);
    (void)client.socket.Close();
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

// ---- data and closing

TEST(SSLPlugin, PeerCloseIsReportedByHowItHappened) {
    struct Case {
        Kind kind;
        const char* how;
        int code;
        const char* text;
    };
    // Only a close_notify counts as an orderly end and gives code 15. A bare FIN could be a cut
    // connection, so it is reported as a failure with code 11, just like a reset.
    const Case cases[] = {
        {Kind::kPlain, "close_notify", 15, "IOStreamSock: Receive() peer closed connection"},
        {Kind::kDeflate, "close_notify", 15, "IOStreamSock: Receive() peer closed connection"},
        {Kind::kPlain, "fin", 11, "IOStreamSock: Receive() Unexpected EOF observed"},
        {Kind::kDeflate, "fin", 11, "IOStreamSock: Receive() Unexpected EOF observed"},
        {Kind::kPlain, "reset", 11, "IOStreamSock: Receive() connection reset by peer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " " + c.how);
        TlsServer tls;
        ScriptedPeer peer;
        peer.Custom("handshake", tls.Handshake());
        if (c.kind == Kind::kDeflate) peer.Custom("deflate", tls.StartDeflate());
        // The peer waits for "ok\n" before it closes. The client has then already read "bye\n",
        // which a reset could otherwise discard.
        peer.Custom("send", tls.Send("bye\n")).Custom("expect", tls.Expect("ok\n"));
        // After close_notify the peer keeps the TCP connection open until the client closes, so
        // the alert alone has to end the read.
        if (std::string(c.how) == "close_notify") peer.Custom("close_notify", tls.CloseNotify()).ReadUntilClosed();
        if (std::string(c.how) == "fin") peer.Close();
        if (std::string(c.how) == "reset") peer.CloseAbortive();
        peer.Start();
        Client client(c.kind);
        ASSERT_TRUE(client.Connect(peer.Endpoint()).IsOk());
        EXPECT_EQ(ReceiveExactly(client.socket, 4), "bye\n");
        ASSERT_TRUE(SendAll(client.socket, "ok\n").IsOk());
        char buffer[16];
        // Starts at -1 so that the zero checked below must have been written by the call.
        int received = -1;
        const CStatus status = client.socket.Receive(buffer, sizeof buffer, received, 0, 5);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_EQ(Text(status), c.text);
        EXPECT_EQ(received, 0);
        (void)client.socket.Close();
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST(SSLPlugin, EchoesOneMebibyteBothWays) {
    const std::string data = MixedBytes(1 << 20);
    for (Kind kind : {Kind::kPlain, Kind::kDeflate}) {
        SCOPED_TRACE(KindName(kind));
        TlsServer tls;
        ScriptedPeer peer;
        peer.Custom("handshake", tls.Handshake());
        if (kind == Kind::kDeflate) peer.Custom("deflate", tls.StartDeflate());
        peer.Custom("echo", tls.Echo(data.size()));
        peer.Start();
        Client client(kind);
        ASSERT_TRUE(client.Connect(peer.Endpoint()).IsOk());
        // The whole mebibyte is written before the client reads anything back.
        const CStatus sent = SendAll(client.socket, data);
        ASSERT_TRUE(sent.IsOk()) << Text(sent);
        CStatus failure(0);
        const std::string echoed = ReceiveExactly(client.socket, data.size(), failure);
        EXPECT_TRUE(failure.IsOk()) << Text(failure);
        // Compares inside EXPECT_TRUE so that a mismatch prints only the size, not two strings of
        // a mebibyte each.
        EXPECT_TRUE(echoed == data) << "echoed " << echoed.size() << " bytes";
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// Bytes the plugin already holds are read without waiting for the network.
TEST(SSLPlugin, HeldBytesAreReadWithoutWaiting) {
    const std::string record(100, 'r');
    for (Kind kind : {Kind::kPlain, Kind::kDeflate}) {
        SCOPED_TRACE(KindName(kind));
        TlsServer tls;
        ScriptedPeer peer;
        peer.Custom("handshake", tls.Handshake());
        if (kind == Kind::kDeflate) peer.Custom("deflate", tls.StartDeflate());
        peer.Custom("send", tls.Send(record)).Custom("expect", tls.Expect("done\n"));
        peer.Start();
        Client client(kind);
        ASSERT_TRUE(client.Connect(peer.Endpoint()).IsOk());
        char buffer[200];
        int received = 0;
        // Takes 10 of the 100 bytes, which leaves 90 inside the plugin. The peer now waits for
        // "done\n" and sends nothing more.
        ASSERT_TRUE(client.socket.Receive(buffer, 10, received, 0, 5).IsOk());
        EXPECT_EQ(received, 10);
        EXPECT_GT(client.plugin->Pending(), 0);
        // Nothing more comes over the network: a wait would time out.
        const CStatus rest = client.socket.Receive(buffer, sizeof buffer, received, 0, 1);
        ASSERT_TRUE(rest.IsOk()) << Text(rest);
        // The buffer has room for 200, so this also shows that a read returns what is held and
        // does not wait to fill the buffer.
        EXPECT_EQ(received, 90);
        EXPECT_EQ(std::string(buffer, 90), record.substr(10));
        ASSERT_TRUE(SendAll(client.socket, "done\n").IsOk());
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// Every write of the compressing plugin is a unit the peer can inflate at
// once; the peer answers each before the client writes the next.
TEST(SSLCompressPlugin, EachWriteInflatesOnItsOwn) {
    // The sizes cover different paths: a single byte, a long run that shrinks to almost nothing,
    // and 40000 bytes whose first 20000 do not shrink and so need more than one TLS record of at
    // most 16384 bytes.
    const std::string units[] = {"first unit\n", "x", std::string(70000, 'z') + "\n", MixedBytes(40000)};
    for (int nonBlocking : {0, 1}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking socket" : "blocking socket");
        TlsServer tls;
        ScriptedPeer peer;
        peer.Custom("handshake", tls.Handshake()).Custom("deflate", tls.StartDeflate());
        for (const std::string& unit : units) peer.Custom("unit", tls.ExpectUnit(unit)).Custom("ack", tls.Send("ack\n"));
        peer.Start();
        Client client(Kind::kDeflate);
        ASSERT_TRUE(client.Connect(peer.Endpoint()).IsOk());
        // Switched only after connecting, so the handshake itself runs on a blocking socket in
        // both rounds.
        client.socket.SetNonBlock(nonBlocking);
        for (const std::string& unit : units) {
            int sent = 0;
            const CStatus status = client.socket.Send(unit.data(), static_cast<int>(unit.size()), sent, 0, 10);
            ASSERT_TRUE(status.IsOk()) << Text(status);
            EXPECT_EQ(sent, static_cast<int>(unit.size()));
            EXPECT_EQ(client.plugin->Flush(), 1);
            // Waiting for the answer keeps two units from reaching the peer together, which would
            // hide a unit that cannot be inflated without the next one.
            EXPECT_EQ(ReceiveExactly(client.socket, 4), "ack\n");
        }
        client.socket.SetNonBlock(0);
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// A plugin is made once and started again on each new connection.
TEST(SSLPlugin, StartsAgainOnANewConnection) {
    for (Kind kind : {Kind::kPlain, Kind::kDeflate}) {
        SCOPED_TRACE(KindName(kind));
        // Lives outside the inner loop on purpose: the same context, plugin and socket serve both
        // connections, while the server is new each time.
        Client client(kind);
        for (int round = 0; round < 2; ++round) {
            TlsServer tls;
            ScriptedPeer peer;
            peer.Custom("handshake", tls.Handshake());
            if (kind == Kind::kDeflate) peer.Custom("deflate", tls.StartDeflate());
            peer.Custom("echo", tls.Echo(6));
            peer.Start();
            const CStatus started = client.Connect(peer.Endpoint());
            ASSERT_TRUE(started.IsOk()) << Text(started);
            ASSERT_TRUE(SendAll(client.socket, "again\n").IsOk());
            EXPECT_EQ(ReceiveExactly(client.socket, 6), "again\n");
            ASSERT_TRUE(client.socket.Close().IsOk());
            // Closing releases the SSL handle, so nothing of the old connection is left when the
            // plugin starts again.
            EXPECT_EQ(client.plugin->Handle(), nullptr);
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
        }
    }
}

// Sessions are resumed only where the certificate check would be the same:
// the same scope, host check, address and port, and trust file; and a kept
// session whose certificate no longer verifies is never offered.
TEST(SSLPlugin, ResumesOnlyWhereTheCertificateCheckIsTheSame) {
    // The cache is shared by the whole process; sessions kept by earlier tests must not affect the
    // first step.
    sslsessions::Clear();
    const std::string trustFile = testing::TempDir() + "tls-resume-" + std::to_string(getpid()) + ".pem";
    const std::string otherTrustFile = testing::TempDir() + "tls-resume-other-" + std::to_string(getpid()) + ".pem";
    const auto copy = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(std::system(("cp '" + from + "' '" + to + "'").c_str()), 0);
    };
    copy(tlspeer::TestPki().caFile, trustFile);
    // Both files have the same contents, so the step with the other trust file shows that the path
    // alone is enough to prevent a resumption.
    copy(tlspeer::TestPki().caFile, otherTrustFile);
    // The listeners stay open across all steps because address and port decide whether a session
    // fits; a new listener for each step would get a new port.
    testpeer::Listener first(Family::kIPv4);
    testpeer::Listener otherPort(Family::kIPv4);
    testpeer::Listener otherAddress(Family::kIPv6);
    const std::string verifyFailed =
        "SSL connect failed: error:0A000086:SSL routines::certificate verify failed: unable to get local issuer "
        "certificate";
    struct Step {
        const char* what;
        testpeer::Listener* peer;
        const char* scope;
        const char* verifyHost;        // null: the peer address
        const std::string* trust;      // the trust file used
        std::string replaceTrustWith;  // copied over `trustFile` first; empty: left as it is
        bool resumed;
        std::string expected;  // empty: success
    };
    // The steps depend on each other through the cache. "reuse again" resumes although several
    // non-matching connections came in between, so those did not push out the session. After the
    // failed verification the old session is not used again: the next connection does a full
    // handshake, and only the one after it resumes.
    const Step steps[] = {
        {"first connection", &first, "FWL", nullptr, &trustFile, "", false, ""},
        {"second connection to the same peer", &first, "FWL", nullptr, &trustFile, "", true, ""},
        {"and a third", &first, "FWL", nullptr, &trustFile, "", true, ""},
        {"another scope", &first, "CTL", nullptr, &trustFile, "", false, ""},
        {"another host check", &first, "FWL", "localhost", &trustFile, "", false, ""},
        {"another port", &otherPort, "FWL", nullptr, &trustFile, "", false, ""},
        {"another address", &otherAddress, "FWL", nullptr, &trustFile, "", false, ""},
        {"another trust file", &first, "FWL", nullptr, &otherTrustFile, "", false, ""},
        {"no reuse asked for", &first, "", nullptr, &trustFile, "", false, ""},
        {"reuse again", &first, "FWL", nullptr, &trustFile, "", true, ""},
        {"the trust file no longer holds the CA", &first, "FWL", nullptr, &trustFile,
         "/etc/ssl/certs/ca-certificates.crt", false, verifyFailed},
        {"the CA back: a full handshake", &first, "FWL", nullptr, &trustFile, tlspeer::TestPki().caFile, false, ""},
        {"and resumed after it", &first, "FWL", nullptr, &trustFile, "", true, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.replaceTrustWith.empty()) copy(step.replaceTrustWith, trustFile);
        std::string serverError;
        // The server needs its own thread because both sides of a handshake wait for each other.
        // It captures locals by reference, so it has to be joined before the step ends.
        std::thread server([&] {
            const int accepted = step.peer->Accept(5s);
            if (accepted < 0) {
                serverError = "nothing accepted";
                return;
            }
            TlsServer tls(ServerCert::kLoopback, 5s);
            testpeer::Connection connection(accepted);
            if (tls.Handshake()(connection, serverError)) (void)tls.Echo(5)(connection, serverError);
        });
        Client client(Kind::kPlain, *step.trust);
        if (step.verifyHost != nullptr) client.plugin->SetVerifyHost(step.verifyHost);
        client.plugin->SetSessionReuse(step.scope);
        const CStatus started = client.Connect(step.peer->Endpoint());
        if (step.expected.empty()) {
            EXPECT_TRUE(started.IsOk()) << Text(started);
            EXPECT_EQ(client.plugin->Resumed(), step.resumed);
            // The server's session tickets arrive with its first data.
            EXPECT_TRUE(SendAll(client.socket, "ping\n").IsOk());
            EXPECT_EQ(ReceiveExactly(client.socket, 5), "ping\n");
        } else {
            EXPECT_EQ(Text(started), step.expected);
        }
        (void)client.socket.Close();
        // The client socket is closed first, so a server still waiting for data sees the end and
        // the join cannot hang on it. After the join the error string can be read without a race.
        server.join();
        if (step.expected.empty()) { EXPECT_EQ(serverError, ""); }
    }
    sslsessions::Clear();
    std::remove(trustFile.c_str());
    std::remove(otherTrustFile.c_str());
}

// ---- server mode

// A raw OpenSSL client for the accept side; no verification.
void RawClient(uint16_t port, bool handshake, std::string& reply) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without a handshake the connection is closed at once, which the server sees as an end of
    // file in the middle of its accept. The reply then stays empty.
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !handshake) {
        close(descriptor);
        return;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, descriptor);
    // Writes first and reads second, mirroring the server side of the test, which receives
    // "hello\n" before it answers.
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, "hello\n", 6) == 6) {
        char buffer[16];
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) reply.assign(buffer, static_cast<size_t>(n));
        SSL_shutdown(ssl);
    }
    // SSL_free does not close a descriptor given through SSL_set_fd, so it is closed separately
    // below.
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(descriptor);
}

TEST(SSLPlugin, AcceptsInServerMode) {
    struct Case {
        const char* name;
        bool handshake;
        const char* expected;  // empty: success
    };
    const Case cases[] = {
        {"client completes the handshake", true, ""},
        {"client closes at once", false, "SSL accept failed: Unexpected EOF observed"},
    };
    CTestServerCtx context(ServerCert::kLoopback);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::Listener listener;
        std::string reply;
        // std::thread copies its arguments, so std::ref is needed for the reply to reach this
        // variable. The listener is already listening, so the client can connect before Accept is
        // called.
        std::thread client(RawClient, listener.Port(), c.handshake, std::ref(reply));
        const int accepted = listener.Accept(5s);
        // Not an assertion that returns: leaving the test before the join would destroy a running
        // thread and end the whole process.
        EXPECT_GE(accepted, 0);
        if (accepted >= 0) {
            // Declared before the socket so that it is destroyed after it, the same order the
            // Client type keeps.
            CSSLPlugin plugin(&context);
            CStreamSocket socket;
            // Hands the accepted descriptor to the socket, which closes it at the end of this
            // block.
            EXPECT_TRUE(socket.SetDescriptor(accepted).IsOk());
            const CStatus started = socket.SetPlugin(&plugin);
            if (*c.expected != '\0') {
                EXPECT_EQ(Text(started), c.expected);
            } else if (started.IsOk()) {
                EXPECT_EQ(ReceiveExactly(socket, 6), "hello\n");
                EXPECT_TRUE(SendAll(socket, "world\n").IsOk());
            } else {
                ADD_FAILURE() << Text(started);
            }
        }
        // The socket is closed by now, so a client left waiting sees the end.
        client.join();
        // Read only after the join, when the client thread can no longer write to it.
        EXPECT_EQ(reply, c.handshake ? "world\n" : "");
    }
}

}  // namespace
