/*
 * Drives CMgmAccessSession against scripted peers and checks both sides of the exchange. A typical
 * test writes down a Script of what the peer expects and sends, starts a Peer with it, connects
 * the session, and compares the returned status, the reply's status chain and the body. Finish
 * then tells whether the peer saw what its script asked for, and it comes before the peer's
 * recorded text is read. The tests go from reply parsing through connection state, greeting, TLS
 * and compression to getpub, and end with the simulator run as a separate program, its script
 * parser and the time limits. The trusted CA is passed through an environment variable, which is
 * process-wide and therefore restored after each test.
 */
#include "config/MgmAccessSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mgmsim/MgmPeer.h"
#include "mgmsim/MgmScript.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "testpeer/Loopback.h"
#include "tlspeer/TestPki.h"

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawn so that the
// child gets the current environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using mgmsim::Peer;
using mgmsim::Script;
using tlspeer::ServerCert;

std::string Text(const CStatus& status) { return status.Text().CStr(); }

// The chain of a status, newest first, as "code:message" ("code:-" without message).
std::vector<std::string> Chain(const CStatus& status) {
    std::vector<std::string> entries;
    for (const CStatusEntry* e = status.Newest(); e != nullptr; e = e->next) {
        // The "-" tells an entry without a message from one with text. It should not be confused
        // with a message that begins with the error marker: "2:-" has no text, while "2:- a" has
        // the text "- a".
        entries.push_back(std::to_string(e->code) + ":" + (e->message != nullptr ? e->message->CStr() : "-"));
    }
    return entries;
}

// Tests that speak TLS make their sessions trust the test CA (made on first
// use, which takes a moment); the trust setting is restored afterwards.
class MgmSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned. The flag keeps an unset variable apart from an empty one.
        const char* saved = std::getenv("TABULON_CA_FILE");
        m_hadCaFile = saved != nullptr;
        if (m_hadCaFile) m_savedCaFile = saved;
    }
    // Has to run before the session connects with TLS. The last argument makes setenv replace a
    // value that is already there.
    static void TrustTestCA() { setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1); }
    void TearDown() override {
        if (m_hadCaFile) {
            setenv("TABULON_CA_FILE", m_savedCaFile.c_str(), 1);
        } else {
            // A variable that was not set before is removed again instead of being left empty. The
            // restoring also covers tests that call setenv themselves.
            unsetenv("TABULON_CA_FILE");
        }
    }

private:
    bool m_hadCaFile = false;
    std::string m_savedCaFile;
};

// Two settings belong together here: the plugin works on the session's own TLS context, and the
// flag makes Connect ask for compression. A test that set only one of them would not exercise the
// path it means to.
void UseCompression(CMgmAccessSession& session) {
    session.SetPlugin(std::make_unique<CSSLCompressPlugin>(&session.TlsContext()));
    session.SetCompress(1);
}

// ---- replies

TEST_F(MgmSession, EveryReplyMarker) {
    const std::string line32767 = "+ " + std::string(32764, 'x');  // with its line feed: 32767 bytes
    const std::string line32768 = "+ " + std::string(32765, 'y');  // 32768 bytes: two reads of the line stream
    // With its line feed this line has 32768 bytes, one more than the line stream returns in a
    // single read, so the session has to join two pieces before it can judge the line or add it to
    // the body.
    const std::string body32768(32767, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // sent with a line feed each
        // What SendCommand returns: 0 means that a well-formed reply was read, even if that reply
        // is a refusal. The peer's own verdict is in the reply status, so "- no such command"
        // gives 0 here and code 2 there.
        int status;
        std::vector<std::string> reply;  // the reply status's chain
        std::string body;
    };
    // A success drops its first two characters, so "+OK" leaves "K"; an error keeps them, as in "-
    // first". Bars split an error into chain entries, and "- a||b|" gives four, two of them
    // without text. Body lines are joined with CR LF whatever they were sent with, and only a line
    // that is a single dot, apart from its line end, finishes the body.
    const Case cases[] = {
        {"success", {"+ OK"}, 0, {"0:OK"}, ""},
        {"success without text", {"+"}, 0, {"0:-"}, ""},
        {"text from the third character on", {"+OK"}, 0, {"0:K"}, ""},
        {"trimmed first", {" \t+ padded \t\r"}, 0, {"0:padded"}, ""},
        {"peer text is never a format", {"+ 100%s %n %d"}, 0, {"0:100%s %n %d"}, ""},
        {"body", {"= list", "a", "b", "."}, 0, {"0:list"}, "a\r\nb\r\n"},
        {"body lines with CR LF", {"= crlf\r", "a\r", " b \r", ".\r"}, 0, {"0:crlf"}, "a\r\n b \r\n"},
        {"only a lone dot ends a body", {"= dots", "..", ". ", ".x", "", "."}, 0, {"0:dots"}, "..\r\n. \r\n.x\r\n\r\n"},
        {"empty body", {"= none", "."}, 0, {"0:none"}, ""},
        {"body then error", {"$ partial|older", "row", "."}, 0, {"2:$ partial", "2:older"}, "row\r\n"},
        {"error chain, newest first", {"- first|second|third"}, 0, {"2:- first", "2:second", "2:third"}, ""},
        {"error without chain", {"- no such command"}, 0, {"2:- no such command"}, ""},
        {"empty parts of a chain", {"- a||b|"}, 0, {"2:- a", "2:-", "2:b", "2:-"}, ""},
        {"unknown marker", {"* what"}, 2, {"2:Protocol Error: (* what)"}, ""},
        {"empty line", {""}, 2, {"2:Protocol Error: ()"}, ""},
        {"blank line", {" \t\r"}, 2, {"2:Protocol Error: ()"}, ""},
        {"reply line of 32767 bytes", {line32767}, 0, {"0:" + line32767.substr(2)}, ""},
        {"reply line of 32768 bytes", {line32768}, 0, {"0:" + line32768.substr(2)}, ""},
        {"body line of 32768 bytes", {"= long", body32768, "."}, 0, {"0:long"}, body32768 + "\r\n"},
    };
    Script script;
    // All cases run over one connection and each has its own command name, so a reply that was
    // read too short or too far makes a later case fail.
    for (size_t i = 0; i < std::size(cases); ++i) script.Command("cmd" + std::to_string(i), cases[i].lines);
    script.Command("quit", {"+ bye"}).ExpectClose();
    Peer peer(script);
    peer.Start();

    CMgmAccessSession session;
    ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Starts with a code other than 0, so a success has to be written by SendCommand and
        // cannot be left over from the initial value.
        CStatus reply(1);
        const CStatus sent = session.SendCommand(("cmd" + std::to_string(i)).c_str(), reply);
        EXPECT_EQ(sent.Code(), c.status) << Text(sent);
        EXPECT_EQ(Chain(reply), c.reply);
        EXPECT_EQ(std::string(session.ReplyBody().CStr()), c.body);
        // A reply, good or bad, leaves the session in step with its peer.
        EXPECT_TRUE(session.IsConnected());
    }
    // Disconnect returns the reply to its "quit", so the peer's "bye" arrives as the text of a
    // status with code 0.
    const CStatus quit = session.Disconnect();
    EXPECT_EQ(Chain(quit), std::vector<std::string>{"0:bye"});
    EXPECT_STREQ(session.Marker().CStr(), "0");
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

// Replies that leave the rest of themselves on the line close the connection.
TEST_F(MgmSession, BrokenRepliesCloseTheConnection) {
    struct Case {
        const char* name;
        std::function<void(Script&)> script;
        int code;
        std::string text;
    };
    // The sizes include the line feed: 2 + 39997 + 1 and 39999 + 1 both make 40000 bytes, beyond
    // the line stream's maximum of 32768. In the second case "+ forged" follows inside the body; a
    // session that carried on after the overflow could take it for a reply. A close inside a body
    // gives 14, a close before the reply 15.
    const Case cases[] = {
        {"reply line of 40000 bytes", [](Script& s) { s.Command("cmd", {"+ " + std::string(39997, 'z')}).Drain(); },
         2, "IOPassStream: Buffer overflow (max size=32768)"},
        {"body line of 40000 bytes",
         [](Script& s) { s.Command("cmd", {"= big", std::string(39999, 'z'), "+ forged", "."}).Drain(); }, 2,
         "IOPassStream: Buffer overflow (max size=32768)"},
        {"closed inside a body", [](Script& s) { s.Command("cmd", {"= rows", "a"}).Close(); }, 14,
         "IOStreamSock: Receive() peer closed connection"},
        {"closed before the reply", [](Script& s) { s.ExpectLine("cmd").Close(); }, 15,
         "IOStreamSock: Receive() peer closed connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.script(script);
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
        CStatus reply(0);
        const CStatus sent = session.SendCommand("cmd", reply);
        EXPECT_EQ(sent.Code(), c.code);
        EXPECT_EQ(Text(sent), c.text);
        // The failure is put into the reply as well, so a caller that looks only at the reply does
        // not take its initial 0 for a success.
        EXPECT_EQ(reply.Code(), c.code);
        EXPECT_FALSE(session.IsConnected());
        // With the connection gone, the remains of the broken reply cannot be taken for the answer
        // to this command.
        const CStatus next = session.SendCommand("next", reply);
        EXPECT_EQ(Text(next), "Not connected");
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST_F(MgmSession, BodyLinesAndFollowingRepliesReadOneByOne) {
    Script script;
    // The first reply carries the marker "+" and not "=", so SendCommand returns at once and
    // leaves the lines after it to the caller, who fetches them with ReadBodyLine.
    script.Command("list", {"+ list follows", "one", "..", "two\r", ".", "+ done"})
        .Command("twice", {"+ first", "+ second"})
        .Command("rows", {"+ rows", "r1"})
        .Close();
    Peer peer(script);
    peer.Start();
    CMgmAccessSession session;
    ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
    CStatus reply(0);
    ASSERT_TRUE(session.SendCommand("list", reply).IsOk());
    EXPECT_EQ(Text(reply), "list follows");
    struct Line {
        const char* text;
        int code;
    };
    // Lines read singly keep the ending they were sent with, unlike those in ReplyBody. The line
    // with the lone dot is handed out too, and its code 15 marks the regular end of the body; ".."
    // is an ordinary line.
    const Line lines[] = {{"one\n", 0}, {"..\n", 0}, {"two\r\n", 0}, {".\n", 15}};
    for (const Line& l : lines) {
        CBasicString line;
        EXPECT_EQ(session.ReadBodyLine(line).Code(), l.code) << l.text;
        EXPECT_STREQ(line.CStr(), l.text);
    }
    // The closing reply can be read only after the dot line has been consumed; called earlier,
    // ReadReply would meet a body line.
    ASSERT_TRUE(session.ReadReply(reply).IsOk());
    EXPECT_EQ(Text(reply), "done");
    ASSERT_TRUE(session.SendCommand("twice", reply).IsOk());
    EXPECT_EQ(Text(reply), "first");
    ASSERT_TRUE(session.ReadReply(reply).IsOk());
    EXPECT_EQ(Text(reply), "second");

    // A body that breaks off is no end of body.
    ASSERT_TRUE(session.SendCommand("rows", reply).IsOk());
    CBasicString line;
    EXPECT_EQ(session.ReadBodyLine(line).Code(), 0);
    const CStatus cut = session.ReadBodyLine(line);
    // Code 14 and not 15, so that a loop which stops at the end of the body can tell a complete
    // body from one that was cut off.
    EXPECT_EQ(cut.Code(), 14);
    EXPECT_EQ(Text(cut), "IOStreamSock: Receive() peer closed connection");
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

// ---- commands and connection state

TEST_F(MgmSession, NotConnectedWritesNothing) {
    CMgmAccessSession session;
    // The values a session has before its first connection. The marker is back at "0" after a
    // disconnect as well, which other tests check.
    EXPECT_STREQ(session.Marker().CStr(), "0");
    EXPECT_EQ(session.Plugin(), nullptr);
    EXPECT_EQ(session.Compress(), 0);
    EXPECT_EQ(session.GreetingMode(), 0);
    CStatus reply(0);
    const CStatus sent = session.SendCommand("show", reply);
    EXPECT_EQ(sent.Code(), 2);
    EXPECT_EQ(Text(sent), "Not connected");
    EXPECT_EQ(Text(reply), "Not connected");
    EXPECT_EQ(Text(session.ReadReply(reply)), "Not connected");
    CBasicString line;
    EXPECT_EQ(Text(session.ReadBodyLine(line)), "Not connected");
    EXPECT_EQ(Text(session.Disconnect()), "Not connected");
    // Closing a socket that is not open counts as a success, unlike Disconnect, which needs a
    // connection for its "quit".
    EXPECT_TRUE(session.CloseSocket().IsOk());
    // A plugin is set first, so that the two failures below come from the missing connection and
    // not from a missing plugin.
    session.UsePlainSSL();
    EXPECT_EQ(Text(session.StartSSL()), "Not connected");
    EXPECT_EQ(Text(session.StartSSLCompress()), "Not connected");

    // After a disconnect nothing more reaches the peer.
    Peer peer(Script().Command("quit", {"+ bye"}).ExpectClose());
    peer.Start();
    CMgmAccessSession plain;
    ASSERT_TRUE(plain.Connect(peer.Endpoint().c_str()).IsOk());
    ASSERT_TRUE(plain.Disconnect().IsOk());
    EXPECT_EQ(Text(plain.SendCommand("show", reply)), "Not connected");
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    // The session's refusal alone would not prove silence; the peer's record shows that "quit" was
    // the last thing it got.
    EXPECT_EQ(peer.ClientText(), "quit\n");
}

TEST_F(MgmSession, CommandsAreTrimmedToOneLine) {
    Peer peer(Script().Command("show all", {"+ ok"}).Command("quit", {"+ bye"}));
    peer.Start();
    CMgmAccessSession session;
    ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
    CStatus reply(0);
    // Blanks and line ends around the command are removed before it is checked, so this becomes
    // "show all" and its trailing CR LF is no reason to refuse it.
    EXPECT_TRUE(session.SendCommand(" \tshow all \r\n", reply).IsOk());
    // A line break inside would make a second command: refused, nothing sent.
    for (const char* command : {"login a\nquit", "a\rb"}) {
        // A carriage return inside is refused just like a line feed. The check comes before
        // anything is written, so the connection remains usable.
        const CStatus refused = session.SendCommand(command, reply);
        EXPECT_EQ(refused.Code(), 7);
        EXPECT_EQ(Text(refused), "Command contains a line break");
        EXPECT_TRUE(session.IsConnected());
    }
    EXPECT_TRUE(session.Disconnect().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    EXPECT_EQ(peer.ClientText(), "show all\nquit\n");
}

TEST_F(MgmSession, Disconnect) {
    struct Case {
        const char* name;
        std::function<void(Script&)> script;
        int code;
        std::string text;
    };
    // The result is the peer's answer to "quit" where there is one, and otherwise the failure to
    // read it. "bye" without a marker is a protocol error, as for other commands.
    const Case cases[] = {
        {"quit answered", [](Script& s) { s.Command("quit", {"+ bye"}).ExpectClose(); }, 0, "bye"},
        {"quit refused", [](Script& s) { s.Command("quit", {"- busy|try later"}).ExpectClose(); }, 2, "- busy"},
        {"no reply: the session still closes", [](Script& s) { s.ExpectLine("quit").Close(); }, 15,
         "IOStreamSock: Receive() peer closed connection"},
        {"garbage reply", [](Script& s) { s.Command("quit", {"bye"}).ExpectClose(); }, 2, "Protocol Error: (bye)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.script(script);
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
        const CStatus result = session.Disconnect();
        EXPECT_EQ(result.Code(), c.code);
        EXPECT_EQ(Text(result), c.text);
        // Holds for all four cases: an error returned by Disconnect does not mean that the
        // connection is still open.
        EXPECT_FALSE(session.IsConnected());
        EXPECT_STREQ(session.Marker().CStr(), "0");
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST_F(MgmSession, DestructorSaysQuit) {
    TrustTestCA();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        Script script;
        // The TLS steps have to stand in the script before "quit", because the script is played in
        // order.
        if (tls) script.AcceptSsl();
        Peer peer(script.Command("quit", {"+ bye"}).ExpectClose());
        peer.Start();
        {
            // The inner block ends the session's life before Finish is called. The peer waits for
            // "quit" and the close, and both come from the destructor.
            CMgmAccessSession session;
            if (tls) session.UsePlainSSL();
            ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
        }
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST_F(MgmSession, ConnectFailures) {
    testpeer::ClosedPort closed;
    struct Case {
        const char* name;
        std::string remote;
        int code;
        std::string textStart;
    };
    // Host names are not looked up: "appliance.example:810" is refused as an address. For the
    // refused connection only the start of the text is compared, because what follows it depends
    // on the system.
    const Case cases[] = {
        {"not an address", "appliance.example:810", 2, "Invalid IP-Address: 'appliance.example:810'"},
        {"empty", "", 2, "Invalid IP-Address: ''"},
        {"refused", closed.Endpoint(), 2, "IOStreamSock: Connect(" + closed.Endpoint() + ") "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMgmAccessSession session;
        session.UsePlainSSL();
        const CStatus connected = session.Connect(c.remote.c_str());
        EXPECT_EQ(connected.Code(), c.code);
        // rfind with position 0 can match only at the beginning, so the comparison with 0 means
        // "starts with".
        EXPECT_EQ(Text(connected).rfind(c.textStart, 0), 0u) << Text(connected);
        EXPECT_FALSE(session.IsConnected());
    }
}

TEST_F(MgmSession, AddressesAndLocalBinding) {
    TrustTestCA();
    struct Case {
        const char* name;
        bool ipv6;
        const char* local;
    };
    // A local address that does not parse, here "nowhere", does not stop the connection. A caller
    // therefore gets no sign that the binding did not take place.
    const Case cases[] = {
        {"IPv4", false, nullptr},
        {"IPv6", true, nullptr},
        {"bound to a local address", false, "127.0.0.1"},
        {"a local address that does not parse is ignored", false, "nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(Script().AcceptSsl().Command("quit", {"+ bye"}), c.ipv6);
        peer.Start();
        CMgmAccessSession session;
        session.UsePlainSSL();
        const CStatus connected = session.Connect(peer.Endpoint().c_str(), c.local);
        ASSERT_TRUE(connected.IsOk()) << Text(connected);
        EXPECT_TRUE(session.Disconnect().IsOk());
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// ---- greeting

TEST_F(MgmSession, Greeting) {
    TrustTestCA();
    struct Case {
        const char* name;
        int mode;
        std::string greeting;  // empty: the peer closes instead
        bool tls;
        int code;
        std::string text;
    };
    // The number after the "v" has to be a number above 0: "v0" and "vX" are protocol errors. The
    // second number may be missing, as "mgmaccessd v1" shows in mode 2, and a trailing carriage
    // return does no harm.
    const Case cases[] = {
        {"mode 1", 1, "mgmaccessd v3 1", false, 0, ""},
        {"mode 2, second number missing", 2, "mgmaccessd v1", false, 0, ""},
        {"mode 2, then TLS", 2, "mgmaccessd v12 7\r", true, 0, ""},
        {"version 0", 1, "mgmaccessd v0 1", false, 2, "Protocol Error: (mgmaccessd v0 1)"},
        {"no version", 1, "mgmaccessd vX", false, 2, "Protocol Error: (mgmaccessd vX)"},
        {"another program", 2, "SSH-2.0-OpenSSH_9.2", false, 2, "Protocol Error: (SSH-2.0-OpenSSH_9.2)"},
        {"closed before the greeting", 1, "", false, 15, "IOStreamSock: Receive() peer closed connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        // Has to be tested before the code: the case without a greeting also has a code other than
        // 0 and would otherwise get a peer that sends an empty line.
        if (c.greeting.empty()) {
            script.Expect("CMDVER").Close();
        } else if (c.code != 0) {
            script.Expect("CMDVER").SendLine(c.greeting).ExpectClose();
        } else {
            // The text that goes with the greeting depends on the mode, "CFB" for mode 1 and "CFC"
            // for mode 2, so a session that mixed up the modes would not match the script.
            script.Greeting(c.greeting, c.mode == 1 ? "CFB" : "CFC");
            if (c.tls) script.AcceptSsl();
            script.Command("quit", {"+ bye"});
        }
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        // Both settings have to be made before Connect, which runs the greeting first and the TLS
        // start after it.
        session.SetGreetingMode(c.mode);
        if (c.tls) session.UsePlainSSL();
        const CStatus connected = session.Connect(peer.Endpoint().c_str());
        EXPECT_EQ(connected.Code(), c.code);
        if (c.code == 0) {
            EXPECT_TRUE(session.Disconnect().IsOk());
        } else {
            EXPECT_EQ(Text(connected), c.text);
            EXPECT_FALSE(session.IsConnected());
        }
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// ---- TLS

TEST_F(MgmSession, StartSSL) {
    TrustTestCA();
    // The common start of the verification failures; the cases append the reason, which shows
    // which check turned the certificate down.
    const std::string verifyFailed = "SSL connect failed: error:0A000086:SSL routines::certificate verify failed: ";
    struct Case {
        const char* name;
        std::function<void(Script&)> script;
        int code;
        std::string text;  // on failure
    };
    // The order is "ssl", a plain "+" answer, the handshake, and a second reply inside TLS; each
    // failing case breaks off at another point. Bytes that follow the plain answer directly are
    // refused, as they could otherwise pass for data that came through TLS. After the handshake a
    // bare close gives code 11, while a proper end of TLS gives 15.
    const Case cases[] = {
        {"accepted", [](Script& s) { s.AcceptSsl().Command("show", {"= rows", "r1", "..", "."}); }, 0, ""},
        {"refused", [](Script& s) { s.ExpectLine("ssl").SendLine("- refused|no TLS here").ExpectClose(); }, 2,
         "- refused"},
        {"refused after the handshake", [](Script& s) { s.AcceptSsl("+ go", "- not now").ExpectClose(); }, 2,
         "- not now"},
        {"answer of another kind", [](Script& s) { s.ExpectLine("ssl").SendLine("ok").ExpectClose(); }, 2,
         "Protocol Error: (ok)"},
        {"closed before the answer", [](Script& s) { s.ExpectLine("ssl").Close(); }, 15,
         "IOStreamSock: Receive() peer closed connection"},
        {"plain bytes behind the answer", [](Script& s) { s.ExpectLine("ssl").Send("+ go\nHELLO").ExpectClose(); }, 2,
         "Protocol Error: (data received before the TLS handshake)"},
        {"certificate no one trusts",
         [](Script& s) { s.ExpectLine("ssl").SendLine("+ go").HandshakeFails(ServerCert::kSelfSigned); }, 2,
         verifyFailed + "self-signed certificate"},
        {"certificate for another host",
         [](Script& s) { s.ExpectLine("ssl").SendLine("+ go").HandshakeFails(ServerCert::kOtherName); }, 2,
         verifyFailed + "IP address mismatch"},
        {"closed during the handshake", [](Script& s) { s.ExpectLine("ssl").SendLine("+ go").HelloThenClose(); }, 2,
         "SSL connect failed: Unexpected EOF observed"},
        {"cut off before the TLS reply", [](Script& s) { s.ExpectLine("ssl").SendLine("+ go").Handshake().Close(); },
         11, "IOStreamSock: Receive() Unexpected EOF observed"},
        {"TLS ended before its reply",
         [](Script& s) { s.ExpectLine("ssl").SendLine("+ go").Handshake().CloseNotify().Close(); }, 15,
         "IOStreamSock: Receive() peer closed connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.script(script);
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        // Choosing a plugin is enough: Connect starts TLS by itself, so the errors of the TLS
        // start come back as the result of Connect.
        session.UsePlainSSL();
        const CStatus connected = session.Connect(peer.Endpoint().c_str());
        EXPECT_EQ(connected.Code(), c.code) << Text(connected);
        if (c.code == 0) {
            CStatus reply(0);
            ASSERT_TRUE(session.SendCommand("show", reply).IsOk());
            EXPECT_STREQ(session.ReplyBody().CStr(), "r1\r\n..\r\n");
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
            // The peer's record holds the plain "ssl" and the encrypted "show" alike. There is no
            // "quit" yet, because the session is still open here.
            EXPECT_EQ(peer.ClientText(), "ssl\nshow\n");
        } else {
            EXPECT_EQ(Text(connected), c.text);
            EXPECT_FALSE(session.IsConnected());
            CStatus reply(0);
            // After a failed TLS start the session must not fall back to sending the command in
            // plain text.
            EXPECT_EQ(Text(session.SendCommand("show", reply)), "Not connected");
            EXPECT_TRUE(peer.Finish()) << peer.Failures();
        }
    }
}

TEST_F(MgmSession, StartSSLCompress) {
    TrustTestCA();
    // The 3000 rows add up to a body of 109890 bytes with their line ends, so the reply spans many
    // reads and cannot fit into one buffer of 32768 bytes.
    std::vector<std::string> manyRows = {"= many"};
    std::string expectedBody;
    for (int i = 0; i < 3000; ++i) {
        manyRows.push_back("row " + std::to_string(i) + " of a compressed reply body");
        expectedBody += manyRows.back() + "\r\n";
    }
    manyRows.push_back(".");
    struct Case {
        const char* name;
        std::function<void(Script&)> script;
        int code;
        std::string text;
        // Expected value of Compress() after Connect. It falls to 0 once "sslcompress" is refused
        // and stays 1 if the refusal comes after the handshake, when the connection fails instead.
        int compressAfter;
    };
    const Case cases[] = {
        {"accepted",
         [&](Script& s) { s.AcceptSslCompress().Command("many", manyRows).Command("quit", {"+ bye"}); }, 0, "", 1},
        {"refused: plain TLS instead",
         [&](Script& s) {
             // After the refusal the session asks for plain "ssl" on the same connection. The same
             // large reply is then used to show that the replaced plugin works.
             s.ExpectLine("sslcompress").SendLine("- no compression").AcceptSsl().Command("many", manyRows).Command(
                 "quit", {"+ bye"});
         },
         0, "", 0},
        {"refused, and plain TLS refused too",
         [](Script& s) { s.ExpectLine("sslcompress").SendLine("- no").ExpectLine("ssl").SendLine("- never").ExpectClose(); },
         2, "- never", 0},
        {"refused after the handshake",
         [](Script& s) { s.AcceptSslCompress("+ go", "- compression failed").ExpectClose(); }, 2,
         "- compression failed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.script(script);
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        UseCompression(session);
        const CStatus connected = session.Connect(peer.Endpoint().c_str());
        EXPECT_EQ(connected.Code(), c.code) << Text(connected);
        EXPECT_EQ(session.Compress(), c.compressAfter);
        // The plugin has to match the flag: after the fallback no compressing plugin may be left
        // in the session.
        EXPECT_EQ(dynamic_cast<CSSLCompressPlugin*>(session.Plugin()) != nullptr, c.compressAfter == 1);
        if (c.code == 0) {
            CStatus reply(0);
            ASSERT_TRUE(session.SendCommand("many", reply).IsOk());
            EXPECT_EQ(Text(reply), "many");
            EXPECT_EQ(std::string(session.ReplyBody().CStr()), expectedBody);
            EXPECT_TRUE(session.Disconnect().IsOk());
        } else {
            EXPECT_EQ(Text(connected), c.text);
            EXPECT_FALSE(session.IsConnected());
        }
        // The peer checks that every command came as one sync-flushed unit.
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

TEST_F(MgmSession, UsePlainSSLReplacesOnlyACompressingPlugin) {
    CMgmAccessSession session;
    session.UsePlainSSL();
    // A plain pointer to an object that the session owns. It is compared only until UseCompression
    // puts another plugin in its place.
    CSSLPlugin* plain = session.Plugin();
    ASSERT_NE(plain, nullptr);
    session.UsePlainSSL();
    // A second call keeps the existing plugin, so calling it as a precaution does not throw away
    // the one in use.
    EXPECT_EQ(session.Plugin(), plain);
    UseCompression(session);
    session.UsePlainSSL();
    EXPECT_EQ(session.Compress(), 0);
    EXPECT_EQ(dynamic_cast<CSSLCompressPlugin*>(session.Plugin()), nullptr);
    EXPECT_NE(session.Plugin(), nullptr);
}

// What the peer checks were given, for the test to look at.
struct CheckLog {
    // The check functions take no context argument, so their planned results and their records
    // have to be static. PeerChecks sets the results, the counters and the handle flag before each
    // case; address and host keep old values and are looked at only if a call was counted.
    static inline int addressResult = 1;
    static inline int hostResult = 1;
    static inline int addressCalls = 0;
    static inline int hostCalls = 0;
    static inline uint32_t address = 0;
    static inline std::string host;
    // Collects over all calls of a case: once a check was given a null TLS handle it stays false,
    // whatever later calls bring.
    static inline bool handles = true;
};

int RecordAddress(SSL* tls, uint32_t address) {
    ++CheckLog::addressCalls;
    // Kept as it was passed in, in network byte order, which is why the test compares it with
    // htonl(INADDR_LOOPBACK).
    CheckLog::address = address;
    CheckLog::handles = CheckLog::handles && tls != nullptr;
    return CheckLog::addressResult;
}

int RecordHost(SSL* tls, const char* host) {
    ++CheckLog::hostCalls;
    // Copies the text into the string, so the record does not depend on how long the caller's
    // pointer stays valid.
    CheckLog::host = host;
    CheckLog::handles = CheckLog::handles && tls != nullptr;
    return CheckLog::hostResult;
}

TEST_F(MgmSession, PeerChecks) {
    TrustTestCA();
    struct Case {
        const char* name;
        bool tls;
        bool addressCheck;
        bool hostCheck;
        int addressResult;
        int hostResult;
        std::string text;  // empty: accepted
        int addressCalls;
        int hostCalls;
    };
    // The address check comes first, and its refusal spares the host check: the counts are 1 and
    // 0. Only a result of 1 accepts, so 2 is a refusal too. Without TLS neither check is called,
    // and the connection succeeds although both would have said 0.
    const Case cases[] = {
        {"both accept", true, true, true, 1, 1, "", 1, 1},
        {"address rejected", true, true, true, 0, 1, "Connection rejected by administrator", 1, 0},
        {"host rejected", true, true, true, 1, 0, "Connection rejected by administrator", 1, 1},
        {"only 1 accepts", true, false, true, 1, 2, "Connection rejected by administrator", 0, 1},
        {"no TLS, no checks", false, true, true, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckLog::addressResult = c.addressResult;
        CheckLog::hostResult = c.hostResult;
        CheckLog::addressCalls = CheckLog::hostCalls = 0;
        CheckLog::handles = true;
        Script script;
        if (c.tls) script.AcceptSsl();
        // An accepted session says "quit", a rejected one just closes. The script has to differ,
        // or Finish would report the missing command.
        if (c.text.empty()) {
            script.Command("quit", {"+ bye"});
        } else {
            script.ExpectClose();
        }
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        if (c.tls) session.UsePlainSSL();
        if (c.addressCheck) session.SetAddressCheck(RecordAddress);
        if (c.hostCheck) session.SetHostCheck(RecordHost);
        const CStatus connected = session.Connect(peer.Endpoint().c_str());
        if (c.text.empty()) {
            EXPECT_TRUE(connected.IsOk()) << Text(connected);
            EXPECT_TRUE(session.Disconnect().IsOk());
        } else {
            EXPECT_EQ(connected.Code(), 2);
            EXPECT_EQ(Text(connected), c.text);
            EXPECT_FALSE(session.IsConnected());
        }
        EXPECT_EQ(CheckLog::addressCalls, c.addressCalls);
        EXPECT_EQ(CheckLog::hostCalls, c.hostCalls);
        if (c.addressCalls > 0) {
            EXPECT_EQ(CheckLog::address, htonl(INADDR_LOOPBACK));
        }
        if (c.hostCalls > 0) {
            // The host check gets the address as text, without the port that was part of the
            // endpoint.
            EXPECT_EQ(CheckLog::host, "127.0.0.1");
        }
        EXPECT_TRUE(CheckLog::handles);
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
    }
}

// ---- getpub

TEST_F(MgmSession, GetPub) {
    TrustTestCA();
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n";
    // The complete answer to "getpub": a first reply, the entries up to the lone dot, and a
    // closing reply. The certificate is a block over three lines, and the comment after "lic-42"
    // is not part of the value.
    const std::vector<std::string> entries = {"+ here",
                                              "mastername = fd1",
                                              "mastercert = -----BEGIN CERTIFICATE-----",
                                              "MIIBfake",
                                              "-----END CERTIFICATE-----",
                                              "liccert = lic-42 # licence",
                                              ".",
                                              "+ OK"};
    // How the connection ends after the reply: the client says quit, the client closes because of
    // an error, the peer closes without ending TLS, or the peer ends TLS properly.
    enum class End { kQuit, kClientCloses, kCutOff, kTlsEnds };
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        End end;
        int code;
        std::string text;
        std::string masterName, cert, lic;
    };
    // A refusal and missing entries both give code 0 with empty values, so a caller has to look at
    // the values as well. Names are matched without regard to case, and a section line does not
    // hide the entries after it. If the closing reply is an error, even a master name that was
    // already received is not returned. The two kinds of break give 11 and 14, as the end of TLS
    // differs.
    const Case cases[] = {
        {"all three entries", entries, End::kQuit, 0, "", "fd1", pem, "lic-42"},
        {"refused", {"- denied"}, End::kQuit, 0, "", "", "", ""},
        {"entries missing", {"+ here", "other = 1", ".", "+ OK"}, End::kQuit, 0, "", "", "", ""},
        {"CR LF, dots and a section line",
         {"+ here\r", "MasterName = fd2\r", "..\r", "[extra]\r", "liccert = l\r", ".\r", "+ OK\r"}, End::kQuit, 0, "",
         "fd2", "", "l"},
        {"closing reply refuses", {"+ here", "mastername = fd1", ".", "- fail|inner"}, End::kClientCloses, 2, "- fail",
         "", "", ""},
        {"cut off before the end line", {"+ here", "mastername = fd1"}, End::kCutOff, 11,
         "IOStreamSock: Receive() Unexpected EOF observed", "", "", ""},
        {"TLS ended before the end line", {"+ here", "mastername = fd1"}, End::kTlsEnds, 14,
         "Protocol Error: (connection closed inside the reply)", "", "", ""},
        {"block without its end", {"+ here", "mastercert = -----BEGIN CERTIFICATE-----", "MIIB", ".", "+ OK"},
         End::kTlsEnds, 2, "Unterminated -----BEGIN", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.AcceptSsl().Command("getpub", c.reply);
        switch (c.end) {
            case End::kQuit: script.Command("quit", {"+ bye"}); break;
            case End::kClientCloses: script.ExpectClose(); break;
            case End::kCutOff: script.Close(); break;
            case End::kTlsEnds: script.CloseNotify().Drain(); break;
        }
        Peer peer(script);
        peer.Start();
        // As the import client does it: the session connects for getpub.
        CMgmAccessSession session;
        session.UsePlainSSL();
        // Filled with "x" to prove that all three are overwritten, on failure as well as on
        // success.
        CBasicString name("x"), cert("x"), lic("x");
        const CStatus got = session.GetPub(peer.Endpoint().c_str(), name, cert, lic);
        EXPECT_EQ(got.Code(), c.code) << Text(got);
        if (c.code != 0) {
            EXPECT_EQ(Text(got), c.text);
        }
        EXPECT_EQ(std::string(name.CStr()), c.masterName);
        EXPECT_EQ(std::string(cert.CStr()), c.cert);
        EXPECT_EQ(std::string(lic.CStr()), c.lic);
        // Each failure in the table closes the connection; a refusal by the peer does not, as that
        // reply was complete.
        EXPECT_EQ(session.IsConnected(), c.end == End::kQuit);
        if (c.end == End::kQuit) {
            EXPECT_TRUE(session.Disconnect().IsOk());
        }
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
        // Only the beginning is compared, because "quit" follows in some of the cases.
        EXPECT_EQ(peer.ClientText().rfind("ssl\ngetpub\n", 0), 0u);
    }
}

TEST_F(MgmSession, GetPubUsesAnOpenConnection) {
    Peer peer(Script().Command("getpub", {"+ here", "mastername = fd1", ".", "+ OK"}).Command("quit", {"+ bye"}));
    peer.Start();
    CMgmAccessSession session;
    ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
    CBasicString name, cert, lic;
    // The address is not used while connected.
    ASSERT_TRUE(session.GetPub("192.0.2.1:810", name, cert, lic).IsOk());
    // No plugin was set here, so this also shows that getpub works over a plain connection that is
    // already open.
    EXPECT_STREQ(name.CStr(), "fd1");
    EXPECT_TRUE(session.Disconnect().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();

    testpeer::ClosedPort closed;
    CMgmAccessSession unreachable;
    unreachable.UsePlainSSL();
    // An old value must not survive a failed connection, or the caller could take it for the
    // answer of this peer.
    name = "stale";
    EXPECT_EQ(unreachable.GetPub(closed.Endpoint().c_str(), name, cert, lic).Code(), 2);
    EXPECT_STREQ(name.CStr(), "");
    CStatus reply(0);
    EXPECT_EQ(Text(unreachable.SendCommand("login root secret", reply)), "Not connected");
}

// ---- the program, run as by hand

// Starts a program with its standard output on a pipe.
class Program {
public:
    explicit Program(std::vector<std::string> arguments) {
        int out[2];
        // The close-on-exec flag keeps both pipe ends out of the child, apart from the copy made
        // as descriptor 1, since dup2 does not pass the flag on. If no pipe can be made, both
        // members stay -1 and the other methods cope with that.
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // posix_spawn wants writable strings and a null pointer at the end. The arguments are
        // taken by value, so the pointers refer to copies that live until the constructor returns.
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The first argument is used as a path as it stands, without a search. After a failure the
        // pid is not usable, so it is set back to -1.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // As long as the parent held its writing end open, a read would not see the end of the
        // output after the child has exited.
        close(out[1]);
        m_out = out[0];
    }
    ~Program() {
        // The test for a positive pid matters, because kill with -1 would signal all processes the
        // user may reach. The wait afterwards collects the child so that it does not stay behind
        // as a zombie.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            (void)Wait();
        }
        if (m_out >= 0) close(m_out);
    }
    // One line of the program's output without its line feed; empty after 10 s.
    std::string ReadLine() {
        std::string line;
        char c;
        // The loop reads single bytes, so nothing of the next line is taken and lost between
        // calls. The ten seconds apply to each byte; a line that stalls comes back as far as it
        // got. With a descriptor of -1 poll just waits and the result is empty.
        pollfd entry{m_out, POLLIN, 0};
        while (poll(&entry, 1, 10000) > 0 && read(m_out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid) return -1;
        // Once collected, the pid may be given to another process, so it is forgotten and the
        // destructor sends no signal.
        m_pid = -1;
        // The result is -1 as well when the program was ended by a signal, so a crash cannot pass
        // for exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

TEST_F(MgmSession, SimulatorProgramRunsTheExampleScript) {
    // Port 0 lets the program pick a free one, so its address has to be taken from its output. The
    // first two lines have a fixed order: the CA file, then the listening address.
    Program sim({TABULON_MGMSIM, "--port", "0", "--script", TABULON_MGMSIM_EXAMPLES "/getpub.mgm", "--wait", "20"});
    const std::string ca = sim.ReadLine();
    const std::string listening = sim.ReadLine();
    ASSERT_EQ(ca.rfind("ca ", 0), 0u) << ca;
    ASSERT_EQ(listening.rfind("listening 127.0.0.1:", 0), 0u) << listening;
    // The program made its own test CA; the client trusts that one.
    setenv("TABULON_CA_FILE", ca.substr(3).c_str(), 1);
    CMgmAccessSession session;
    session.SetGreetingMode(1);
    session.UsePlainSSL();
    CBasicString name, cert, lic;
    // Skips the 10 characters of "listening " and leaves the address with its port; the 3 skipped
    // for the CA file are "ca ".
    const CStatus got = session.GetPub(listening.substr(10).c_str(), name, cert, lic);
    ASSERT_TRUE(got.IsOk()) << Text(got);
    EXPECT_STREQ(name.CStr(), "fd1");
    EXPECT_STREQ(cert.CStr(), "-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n");
    EXPECT_STREQ(lic.CStr(), "lic-42");
    EXPECT_EQ(Text(session.Disconnect()), "bye");
    // The program reports on the connection only after the session has ended, so Disconnect has to
    // come first, and Wait last to get the exit code.
    EXPECT_EQ(sim.ReadLine(), "connection 1: passed");
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(MgmSimScript, ParsesScriptFiles) {
    struct Case {
        const char* text;
        std::string error;  // empty: parses
        size_t steps;
    };
    // The first text has six lines but four steps, as the comment and the empty line do not count;
    // its CR LF ending is accepted. "expect-line" may stand without text, meaning an empty line,
    // but "send" and "expect-line-prefix" may not. Errors carry the number of the line, which is 2
    // for the "send" after a good "close".
    const Case cases[] = {
        {"# comment\n\nsend-line a\\x41\\tb\\\\\r\nexpect CMDVER\nhandshake other-name\nstep-limit 200\n", "", 4},
        {"expect-line\n", "", 1},
        {"bogus\n", "line 1: cannot read \"bogus\"", 0},
        {"close\nsend\n", "line 2: cannot read \"send\"", 0},
        {"sleep soon\n", "line 1: cannot read \"sleep soon\"", 0},
        {"handshake weird\n", "line 1: cannot read \"handshake weird\"", 0},
        {"send \\q\n", "line 1: unknown escape \\q", 0},
        {"send \\x4\n", "line 1: \\x needs two hex digits", 0},
        {"close now\n", "line 1: cannot read \"close now\"", 0},
        {"drop-tls\nexpect-line-prefix challenge \n", "", 2},
        {"drop-tls now\n", "line 1: cannot read \"drop-tls now\"", 0},
        {"expect-line-prefix\n", "line 1: cannot read \"expect-line-prefix\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Script script;
        std::string error;
        EXPECT_EQ(mgmsim::ParseScript(c.text, script, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(script.Steps().size(), c.steps);
        }
    }
    Script script;
    std::string error;
    ASSERT_TRUE(mgmsim::ParseScript("send-line a\\x41\\tb\\\\\n", script, error));
    // The escapes are decoded and a line feed is added, which makes six bytes: a, A, a tab, b, one
    // backslash and the line feed.
    EXPECT_EQ(script.Steps()[0].text, "aA\tb\\\n");
}

// A service that leaves TLS after a reply: the session lets its plugin go
// without a close message and speaks plain text from the next byte; a
// client that goes on inside TLS is caught by the peer.
TEST_F(MgmSession, LeavingTlsWithoutCloseNotify) {
    TrustTestCA();
    for (const bool staysInTls : {false, true}) {
        SCOPED_TRACE(staysInTls ? "client stays in TLS" : "client leaves TLS");
        Script script;
        // The limit is short because a client that stays in TLS sends bytes the peer cannot match,
        // and the peer should give up on them soon.
        script.AcceptSsl().Command("login", {"+ OK"}).DropTls().StepLimit(std::chrono::milliseconds(500));
        script.Command("list", {"+ plain"}).ExpectClose();
        Peer peer(script);
        peer.Start();
        CMgmAccessSession session;
        session.UsePlainSSL();
        ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
        CStatus reply(0);
        ASSERT_TRUE(session.SendCommand("login", reply).IsOk());
        if (!staysInTls) {
            // The socket lets go of the plugin before the session does. The session owns it, so in
            // the other order the socket could be left pointing at a plugin that is gone.
            ASSERT_TRUE(session.Socket().SetPlugin(nullptr).IsOk());
            session.SetPlugin(nullptr);
        }
        // Shortens the wait in the run that stays in TLS, where no usable reply comes.
        ASSERT_TRUE(session.Socket().SetReceiveTimeout(1).IsOk());
        const CStatus listed = session.SendCommand("list", reply);
        EXPECT_EQ(listed.IsOk(), !staysInTls) << Text(listed);
        if (!staysInTls) {
            EXPECT_STREQ(reply.Text().CStr(), "plain");
        }
        (void)session.CloseSocket();
        // In the run that stays in TLS the peer has to report a failure; this checks the peer's
        // own ability to notice the mistake.
        EXPECT_EQ(peer.Finish(), !staysInTls) << peer.Failures();
        if (!staysInTls) {
            EXPECT_EQ(peer.ClientText(), "ssl\nlogin\nlist\n");
            // The order in the transcript counts: the reply to "login" is followed at once by the
            // drop of TLS, and "list" is then read in plain text.
            EXPECT_NE(peer.Transcript().find("S: + OK\n-- TLS dropped without close_notify\nC: list\n"), std::string::npos)
                << peer.Transcript();
        }
    }
}

// ---- slow: the one wait for the TLS handshake time-out

TEST_F(MgmSession, SlowSilentTlsPeerTimesOut) {
    TrustTestCA();
    // The peer's step limit of 30 s is well above the client's time-out, so it is the client that
    // gives up first.
    Peer peer(Script().ExpectLine("ssl").SendLine("+ go").StepLimit(30s).Drain());
    peer.Start();
    CMgmAccessSession session;
    session.UsePlainSSL();
    const auto begin = std::chrono::steady_clock::now();
    const CStatus connected = session.Connect(peer.Endpoint().c_str());
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(Text(connected), "SSL connect failed: Timeout");
    // The bounds enclose a time-out of about ten seconds: the session may neither give up early
    // nor wait much longer.
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 15s);
    EXPECT_FALSE(session.IsConnected());
    EXPECT_TRUE(peer.Finish(20s)) << peer.Failures();
}

// Every exchange must end within the receive time-out counted from its
// start: a reply dripped a byte at a time fails it, in time, and the session
// lets the connection go (the rest of that reply is no one's).
TEST_F(MgmSession, ADrippedReplyFailsAtTheExchangesDeadline) {
    Script script;
    script.ExpectLine("list");
    // The reply has 22 bytes, each sent after a pause of 100 ms, so it would take about 2.2 s. The
    // deadline of one second falls inside the body, when the reply line has long been complete.
    for (const char byte : std::string("= list\nfirst\nsecond\n.\n")) script.Sleep(100ms).Send(std::string(1, byte));
    Peer peer(script.Drain());
    peer.Start();
    CMgmAccessSession session;
    ASSERT_TRUE(session.Connect(peer.Endpoint().c_str()).IsOk());
    // Set after Connect, so the short limit applies to the command alone. The same value serves as
    // the limit for the whole exchange, which the error text names.
    ASSERT_TRUE(session.Socket().SetReceiveTimeout(1).IsOk());
    CStatus reply(0);
    const auto begin = std::chrono::steady_clock::now();
    const CStatus status = session.SendCommand("list", reply);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(status.Code(), 12);
    EXPECT_EQ(Text(status), "IOStreamSock: no complete reply within 1 second");
    EXPECT_GE(elapsed, 900ms);
    // Less than the time the full reply needs, so the session cannot have waited for the rest of
    // it.
    EXPECT_LT(elapsed, 2s);
    EXPECT_FALSE(session.IsConnected());
    // The result is not checked: the session closed the connection while the peer still had bytes
    // to send, so its script may not run to the end.
    peer.Finish(10s);
}

}  // namespace
