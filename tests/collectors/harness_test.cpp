/*
 * Checks the helpers that the collector tests rest on: leased loopback addresses, a TLS peer, the
 * rsim simulator run as a process, its scenario parser, the masking and JSON form of its
 * transcript, and the settable clock and time zone. The network tests lease an address first, open
 * a listener or a simulator on it, and then talk to it through the program's own socket classes.
 * In the TLS test a second thread plays the server and is joined before its error text is read.
 * The simulator's transcript is compared after its process has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "mgmsim/MgmChannel.h"
#include "mgmsim/MgmPeer.h"
#include "mp2iolib/Socket.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLPlugin.h"
#include "report/CollectorClock.h"
#include "rsim/RsimProcess.h"
#include "rsim/RsimServer.h"
#include "testpeer/LoopbackAddress.h"
#include "tlspeer/TestPki.h"

namespace {

using namespace std::chrono_literals;
using testpeer::LoopbackAddress;
using tlspeer::ServerCert;

std::string Text(const CStatus& status) { return status.Text().CStr(); }

TEST(HarnessLoopback, LeasesAreExclusive) {
    LoopbackAddress first;
    LoopbackAddress second;
    EXPECT_NE(first.Text(), second.Text());
    EXPECT_EQ(first.Text(), "127.0.0." + std::to_string(first.Host()));
    // Asking for a host number that first still holds must throw; first is in scope until the end
    // of the test, so its lease has not been given back.
    EXPECT_THROW(LoopbackAddress again(first.Host()), std::runtime_error);
    EXPECT_THROW(LoopbackAddress outside(LoopbackAddress::kLastHost + 1), std::runtime_error);
}

// A TLS echo server on 127.0.0.N:807 (a port of the kernel's choice when this
// process may not bind low ports), read by the program's own TLS client: the
// test CA's certificate names every leased address, the self-signed one is
// refused.
TEST(HarnessTls, EchoOnALeasedAddressIsTrustedOnlyWithTheTestCa) {
    struct Case {
        const char* name;
        ServerCert cert;
        bool accepted;
    };
    const Case cases[] = {
        {"test CA", ServerCert::kLoopback, true},
        {"untrusted self-signed", ServerCert::kSelfSigned, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackAddress address;
        mgmsim::LoopbackListener listener;
        std::string error;
        // Port 0 lets the kernel choose, so the rest of the test takes the number from
        // listener.Port() and never from this variable.
        const uint16_t wanted = testpeer::RealPortsUsable(address.Text()) ? 807 : 0;
        ASSERT_TRUE(listener.Open(address.Text(), wanted, error)) << error;
        if (wanted != 0) {
            EXPECT_EQ(listener.Port(), 807);
        }

        // Written by the server thread and read by the test after the join, so no lock is needed.
        // The thread reports through this text and leaves the checks to the test's own thread.
        std::string serverError;
        std::string echoed;
        std::thread server([&] {
            const int accepted = listener.Accept(10s, -1);
            if (accepted < 0) {
                serverError = "no connection";
                return;
            }
            mgmsim::Channel channel(accepted, -1);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // With the self-signed certificate the client breaks off here, so the server may well
            // report an error. That is why serverError is checked for the accepted case alone.
            if (!channel.StartTls(c.cert, deadline, serverError)) return;
            if (channel.ReadLine(echoed, deadline, serverError)) channel.Write(echoed, deadline, serverError);
        });

        // The context is given the test CA's file as its trust setting, so a certificate that
        // signs itself has no issuer the client knows.
        CSSLClientCtx context(tlspeer::TestPki().caFile.c_str());
        CSSLPlugin plugin(&context);
        CStreamSocket socket;
        CSockAddrStorage endpoint((address.Text() + ":" + std::to_string(listener.Port())).c_str());
        ASSERT_TRUE(socket.Connect(&endpoint, 5).IsOk());
        // The handshake runs inside SetPlugin on the connected socket, so its status carries the
        // outcome of the certificate check.
        const CStatus started = socket.SetPlugin(&plugin);
        if (c.accepted) {
            ASSERT_TRUE(started.IsOk()) << Text(started);
            const std::string line = "echo through 127.0.0.N\n";
            int sent = 0;
            ASSERT_TRUE(socket.Send(line.data(), static_cast<int>(line.size()), sent, 0, 5).IsOk());
            std::string back;
            char buffer[256];
            // TCP may hand the line back in pieces, so the parts are gathered until as many bytes
            // are back as were sent. A failed read ends the test instead of looping on.
            while (back.size() < line.size()) {
                int received = 0;
                const CStatus read = socket.Receive(buffer, sizeof buffer, received, 0, 5);
                ASSERT_TRUE(read.IsOk()) << Text(read);
                back.append(buffer, static_cast<size_t>(received));
            }
            EXPECT_EQ(back, line);
        } else {
            EXPECT_FALSE(started.IsOk());
            EXPECT_NE(Text(started).find("certificate verify failed"), std::string::npos) << Text(started);
        }
        (void)socket.Close();
        // The thread uses listener, c, echoed and serverError by reference, so it has to end
        // before this pass of the loop destroys them.
        server.join();
        if (c.accepted) {
            EXPECT_EQ(serverError, "") << serverError;
        }
    }
}

// The simulator as a process: READY with its ports, a plain single point of
// entry exchange, the transcript as JSON lines, and its own end after the
// connection count or the idle time.
TEST(HarnessRsimProcess, StartsReportsPortsRecordsAndEndsByItself) {
    LoopbackAddress address;
    rsim::RsimProcess sim;
    rsim::RsimProcess::Options options;
    options.address = address.Text();
    options.scenario = R"({"spoeReply": "mgmaccessd v9 1"})";
    // One connection is the whole quota: once the exchange below is over the simulator ends by
    // itself, which is what Wait() counts on.
    options.connections = 1;
    std::string error;
    ASSERT_TRUE(sim.Start(TABULON_RSIM, options, error)) << error;
    EXPECT_EQ(sim.Address(), address.Text());
    // The fixed service numbers hold just where this process may bind low ports; elsewhere the
    // simulator reports other ports and there is nothing fixed to compare.
    if (testpeer::RealPortsUsable(address.Text())) {
        EXPECT_EQ(sim.Port(rsim::Service::kSpoe), 807);
        EXPECT_EQ(sim.Port(rsim::Service::kFwl), 688);
        EXPECT_EQ(sim.Port(rsim::Service::kCtl), 801);
        EXPECT_EQ(sim.Port(rsim::Service::kVpn), 814);
        EXPECT_EQ(sim.Port(rsim::Service::kAvd), 850);
    }
    {
        CStreamSocket socket;
        CSockAddrStorage endpoint(sim.Endpoint(rsim::Service::kSpoe).c_str());
        ASSERT_TRUE(socket.Connect(&endpoint, 5).IsOk());
        int sent = 0;
        // Sent as six bytes without a line feed; the transcript further down shows the line as it
        // came, also without one.
        ASSERT_TRUE(socket.Send("CMDVER", 6, sent, 0, 5).IsOk());
        std::string reply;
        char buffer[64];
        while (reply.find('\n') == std::string::npos) {
            int received = 0;
            ASSERT_TRUE(socket.Receive(buffer, sizeof buffer, received, 0, 5).IsOk());
            reply.append(buffer, static_cast<size_t>(received));
        }
        EXPECT_EQ(reply, "mgmaccessd v9 1\n");
        (void)socket.Close();
    }
    EXPECT_EQ(sim.Wait(20s), 0) << sim.Output();
    const std::vector<std::string> transcript = sim.TranscriptLines();
    const std::vector<std::string> expected = {
        R"({"conn":1,"service":"spoe","dir":"event","line":"accepted"})",
        R"({"conn":1,"service":"spoe","dir":"in","line":"CMDVER"})",
        R"({"conn":1,"service":"spoe","dir":"out","line":"mgmaccessd v9 1\n"})",
    };
    // The transcript may go on after these three lines, so just its beginning is compared. The
    // ASSERT keeps the index loop inside the vector.
    ASSERT_GE(transcript.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(transcript[i], expected[i]);

    rsim::RsimProcess idle;
    // With a count of 0 the first limit is off, and one second without a connection has to end the
    // process. The address and the scenario are still those of the first run, which has ended by
    // now.
    options.connections = 0;
    options.idleSeconds = 1;
    ASSERT_TRUE(idle.Start(TABULON_RSIM, options, error)) << error;
    EXPECT_EQ(idle.Wait(20s), 0) << idle.Output();

    rsim::RsimProcess broken;
    options.scenario = R"({"featureLevel": "three"})";
    // A member of the wrong type must fail the start itself, and the error handed back has to name
    // that member.
    EXPECT_FALSE(broken.Start(TABULON_RSIM, options, error));
    EXPECT_NE(error.find("featureLevel"), std::string::npos) << error;
}

// The scenario files shipped for runs by hand parse, and a bad one says where.
TEST(HarnessScenario, ExamplesParseAndMistakesAreNamed) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TABULON_RSIM_EXAMPLES)) {
        std::ifstream file(entry.path());
        std::ostringstream text;
        text << file.rdbuf();
        rsim::Scenario scenario = rsim::DefaultScenario();
        std::string error;
        EXPECT_TRUE(rsim::ParseScenario(text.str(), scenario, error)) << entry.path() << ": " << error;
        ++files;
    }
    // An empty folder would let the loop above pass without parsing anything, hence the lower
    // bound.
    EXPECT_GE(files, 3);
    const struct {
        const char* json;
        const char* error;
    } bad[] = {
        {"[]", "a scenario must be a JSON object"},
        {"{\"x\": 1}", "unknown member \"x\""},
        {"{\"listen\": {\"ssh\": \"on\"}}", "\"listen\": unknown service \"ssh\""},
        {"{\"listen\": {\"fwl\": \"maybe\"}}", "\"listen\": unknown mode \"maybe\""},
        {"{\"rules\": [{\"match\": \"(\"}]}", "rule: bad pattern \"(\""},
        {"{\"tables\": {\"app\": [1]}}", "\"app\" must be a list of texts"},
        {"{\"appStamp\": -1}", "\"appStamp\" must be an unsigned whole number"},
    };
    for (const auto& c : bad) {
        rsim::Scenario scenario = rsim::DefaultScenario();
        std::string error;
        EXPECT_FALSE(rsim::ParseScenario(c.json, scenario, error)) << c.json;
        // rfind with position 0 is a starts-with test: the parser may add detail after the
        // expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << " gave: " << error;
    }
}

TEST(HarnessTranscript, LoginPasswordIsMaskedAndSeparatorsKept) {
    // The mask covers the rest of the line after the separator, so "pass word" becomes a single
    // "***". A login without a password stays as it is, and in a block of several lines just the
    // login line changes.
    const struct {
        const char* line;
        const char* masked;
    } cases[] = {
        {"login admin secret\n", "login admin ***\n"},
        {"login admin  secret\n", "login admin  ***\n"},
        {"login admin pass word\n", "login admin ***\n"},
        {"login admin\n", "login admin\n"},
        {"getfeaturelevel\n", "getfeaturelevel\n"},
        {"dosslcompress\nlogin admin secret\nquit\n", "dosslcompress\nlogin admin ***\nquit\n"},
        {"login admin secret", "login admin ***"},
    };
    for (const auto& c : cases) EXPECT_EQ(rsim::MaskLogin(c.line), c.masked) << c.line;
    EXPECT_EQ(rsim::TranscriptJson({3, "fwl", "in", "a\"b\\\t\x01\n"}),
              R"({"conn":3,"service":"fwl","dir":"in","line":"a\"b\\\t\u0001\n"})");
}

// The clock seam fixes "now" for the collectors; the time zone comes from TZ,
// so a window across a daylight-saving change breaks down the same anywhere.
TEST(HarnessClock, FixedNowAndTimeZone) {
    const int64_t before = CollectorNow();
    {
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        ScopedCollectorClock clock(1774744200);  // 2026-03-29 00:30:00 UTC
        EXPECT_EQ(CollectorNow(), 1774744200);
        const struct {
            int64_t offset;
            int hour;
            int isDst;
        } cases[] = {{0, 1, 0}, {3600, 3, 1}, {-86400, 1, 0}};
        // The fixed time is 01:30 local on the morning of the change. One hour later it is 01:30
        // UTC, half an hour past the switch, so the clock shows 03:30 with daylight saving on; a
        // day earlier it is 01:30 in winter time.
        for (const auto& c : cases) {
            const std::time_t when = static_cast<std::time_t>(CollectorNow() + c.offset);
            struct tm local {};
            localtime_r(&when, &local);
            EXPECT_EQ(local.tm_hour, c.hour) << c.offset;
            EXPECT_EQ(local.tm_min, 30) << c.offset;
            EXPECT_EQ(local.tm_isdst, c.isDst) << c.offset;
        }
    }
    // Both scoped objects are gone here, so the real clock must be back. A clock still fixed at a
    // past moment would fall below the value taken at the start.
    EXPECT_GE(CollectorNow(), before);
    EXPECT_GT(CollectorNow(), 1774744200 - 86400 * 365 * 10);
}

}  // namespace
