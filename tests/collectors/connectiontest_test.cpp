// The appliance connection test (TestApplianceConnection) against the
// simulators, and the collectors' abort: another thread ends a connect that
// hangs in the TCP connect, the greeting or the TLS handshake at once.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "CollectorFixture.h"
#include "TSeriesPeer.h"
#include "collectors/ConnectionTest.h"
#include "collectors/KVFNetworkDataCollector.h"
#include "collectors/VFWNetworkDataCollector.h"
#include "core/ApplianceConfigItem.h"
#include "core/Logger.h"
#include "testpeer/Loopback.h"

namespace {

using namespace std::chrono_literals;

// Fixture for both model lines: the R-Series cases run against the inherited simulator, the
// T-Series cases start a TSeriesPeer of their own. PointAtSim reads the ports of the running
// simulator, so StartSim has to come first, and the settings of a case follow ResetAppliance.
class ConnectionTestTest : public RSeriesSimTest {
protected:
    ConnectionTestTest() : RSeriesSimTest("connectiontest") {}

    // The appliance at the simulator's single point of entry (or its status
    // service), with the port in the address as an administrator would write
    // it: both attempts go to that port.
    void PointAtSim(bool statusPort = false) {
        const uint16_t port = statusPort ? Ports().status : Ports().spoe;
        m_appliance->SetAddress((m_address.Text() + ":" + std::to_string(port)).c_str());
    }
    // Counts login attempts, not successes: an incoming transcript line that starts with "login "
    // counts even when the simulator refuses it. The simulator's own answers, such as "- login
    // failed", are left out by direction and by prefix.
    int LoginsSeen() const {
        int logins = 0;
        for (const RsimLine& line : RsimTranscript(*m_sim)) {
            if (line.direction == "in" && line.line.rfind("login ", 0) == 0) ++logins;
        }
        return logins;
    }
};

// The connection kind decides first: kinds 0 and 2 end with code 2 and no login, whatever the
// type. With kind 1, the types 0 and 5 still log in to the R-Series simulator.
TEST_F(ConnectionTestTest, ConnectsWithTheCollectorOfTheTypeOnlyOverTheNetwork) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t connection;
        const char* password;
        bool statusPort;
        int code;
        const char* text;  // the start of the status text
        int logins;
    };
    const Case cases[] = {
        {"no connection kind", 1, 0, "secret", false, 2, "not set", 0},
        {"database", 1, 2, "secret", false, 2, "not set", 0},
        {"R-Series", 1, 1, "secret", false, 0, "", 1},
        {"R-Series, status port", 1, 1, "secret", true, 0, "", 1},
        {"no type is tested as R-Series", 0, 1, "secret", false, 0, "", 1},
        {"unknown type is tested as R-Series", 5, 1, "secret", false, 0, "", 1},
        {"refused login", 1, 1, "wrong", true, 2, "Connection to Firewall Control REFUSED", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Started anew for each case, so that the login count below belongs to this case alone.
        StartSim("{}");
        ResetAppliance();
        PointAtSim(c.statusPort);
        m_appliance->SetType(c.type);
        m_appliance->SetConnection(c.connection);
        (void)m_appliance->SetPassword(c.password);
        const CStatus status = TestApplianceConnection(*m_appliance);
        EXPECT_EQ(status.Code(), c.code) << Text(status);
        // Only the start is compared, because a refusal also carries the appliance's answer; the
        // next test checks the whole text.
        if (c.code != 0) {
            EXPECT_EQ(Text(status).rfind(c.text, 0), 0u) << Text(status);
        }
        // The refused login expects 1, not 2: although a connect can make two attempts on this
        // port, a wrong password is sent only once.
        EXPECT_EQ(LoginsSeen(), c.logins);
    }
}

// A failed test keeps its text and adds what the administrator can act on:
// the appliance's own answer, or that none came within the time-out.
TEST_F(ConnectionTestTest, FailuresSayWhyTheAppliancesAnswerOrItsSilence) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* password;
        std::string text;
    };
    const Case cases[] = {
        {"wrong password", "{}", "wrong", "Connection to Firewall Control REFUSED: the appliance answered \"- login failed\""},
        {"login refused", R"({"loginReply": {"ctl": "- denied"}})", "secret",
         "Connection to Firewall Control REFUSED: the appliance answered \"- denied\""},
        {"TLS refused", R"({"sslReply": {"ctl": "- no"}})", "secret",
         "SSL Handshake failed: the appliance answered \"- no\""},
        // Accepts the connection and never says a word: the short time-out is 2 s.
        {"silent peer", R"({"listen": {"spoe": "off", "ctl": "silent"}})", "secret",
         "SSL Handshake failed: no answer within 2 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSim(c.scenario);
        ResetAppliance();
        // The scenarios script the ctl replies, and the last one switches spoe off, so the status
        // port is the one to reach.
        PointAtSim(true);
        m_appliance->SetType(1);
        m_appliance->SetConnection(1);
        (void)m_appliance->SetPassword(c.password);
        const CStatus status = TestApplianceConnection(*m_appliance);
        EXPECT_EQ(status.Code(), 2);
        // Compared in full, so the quoted answer and the "2 s" taken from the short time-out are
        // part of what is checked.
        EXPECT_EQ(Text(status), c.text);
    }
}

TEST_F(ConnectionTestTest, ClosedPortFailsWithTheAddress) {
    testpeer::ClosedPort closed;
    m_appliance->SetAddress(closed.Endpoint().c_str());
    m_appliance->SetType(1);
    m_appliance->SetConnection(1);
    const CStatus status = TestApplianceConnection(*m_appliance);
    EXPECT_EQ(status.Code(), 2);
    // What follows the address and colon is left open, since the system's wording of the reason
    // can differ.
    EXPECT_EQ(Text(status).rfind("Could not connect to " + closed.Endpoint() + ": ", 0), 0u) << Text(status);
}

TEST_F(ConnectionTestTest, TSeriesLogsInOnTheSimulator) {
    TSeriesPeer peer;
    struct Case {
        const char* name;
        const char* secret;
        bool ok;
    };
    const Case cases[] = {{"right key", "tsim-secret", true}, {"wrong secret", "wrong", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        m_appliance->SetAddress(peer.Host().c_str());
        m_appliance->SetType(2);
        m_appliance->SetConnection(1);
        (void)m_appliance->SetUsername("tsim-key");
        (void)m_appliance->SetPassword(c.secret);
        const CStatus status = TestApplianceConnection(*m_appliance);
        EXPECT_EQ(status.IsOk(), c.ok) << Text(status);
        // A failed login must explain itself, but its wording is not fixed here.
        if (!c.ok) {
            EXPECT_FALSE(Text(status).empty());
        }
    }
}

// The peers a connect can hang on, each for long time-outs (20 s): the abort
// must end it long before.
enum class EHang { SilentRsim, FullBacklog, NeverAccepts };

TEST_F(ConnectionTestTest, AbortFromAnotherThreadEndsAHangingConnectAtOnce) {
    struct Case {
        const char* name;
        int32_t type;
        EHang hang;
    };
    const Case cases[] = {
        {"R-Series, silent simulator", 1, EHang::SilentRsim},
        {"R-Series, TCP connect", 1, EHang::FullBacklog},
        {"T-Series, TCP connect", 2, EHang::FullBacklog},
        {"T-Series, TLS handshake", 2, EHang::NeverAccepts},
    };
    TSeriesPeer trust;  // the test CA as the trust setting
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        m_appliance->SetType(c.type);
        m_appliance->SetConnection(1);
        // Both time-outs are far above the 5 s allowed after the abort, so a connect that ends in
        // that time was ended by the abort and not by its own time-out.
        m_appliance->SetShortTimeout(20);
        m_appliance->SetLongTimeout(20);
        // Declared outside the switch so that the peer stays up while the connect hangs on it.
        std::unique_ptr<testpeer::FullBacklogListener> backlog;
        std::unique_ptr<testpeer::Listener> listener;
        switch (c.hang) {
            case EHang::SilentRsim:
                StartSim(R"({"listen": {"spoe": "silent", "ctl": "silent"}})");
                PointAtSim();
                break;
            case EHang::FullBacklog:
                backlog = std::make_unique<testpeer::FullBacklogListener>();
                // With room left in the backlog the system would complete the TCP connect by
                // itself, and the case would hang at a later stage than the one it is meant for.
                ASSERT_TRUE(backlog->IsFull());
                m_appliance->SetAddress(backlog->Endpoint().c_str());
                break;
            case EHang::NeverAccepts:
                // A listening socket completes TCP connects without an accept, so the client gets
                // as far as its TLS handshake and waits there for an answer.
                listener = std::make_unique<testpeer::Listener>();
                m_appliance->SetAddress(listener->Endpoint().c_str());
                break;
        }
        auto abort = std::make_shared<CSocketAbort>();
        // The async policy forces a second thread; a deferred call would not start before get().
        // The lambda refers to abort, which is declared earlier and so outlives the future, whose
        // destructor waits for the thread even when an assertion leaves the test.
        auto result = std::async(std::launch::async, [&] { return TestApplianceConnection(*m_appliance, abort); });
        // Still running after 300 ms means that the abort meets a connect already waiting, not one
        // yet to begin.
        EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout) << "the connect did not hang";
        abort->Abort();
        // Long before the 20 s time-outs.
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        const CStatus status = result.get();
        // The code is not pinned, since the connect is cut off at a different stage in each case.
        EXPECT_NE(status.Code(), 0);
        EXPECT_FALSE(Text(status).empty());
    }
}

TEST_F(ConnectionTestTest, AbortedCollectorsConnectNoMore) {
    StartSim("{}");
    PointAtSim();
    m_appliance->SetType(1);
    m_appliance->SetConnection(1);
    CKVFNetworkDataCollector rseries;
    rseries.m_pApplianceConfig = m_appliance.get();
    // The abort comes before the connect and must stick: DoConnect has to fail although the
    // simulator is ready to answer.
    rseries.Abort();
    const CStatus rStatus = rseries.DoConnect(1);
    EXPECT_EQ(rStatus.Code(), 2);
    EXPECT_NE(Text(rStatus).find("aborted"), std::string::npos) << Text(rStatus);
    EXPECT_EQ(LoginsSeen(), 0);

    TSeriesPeer peer;
    m_appliance->SetAddress(peer.Host().c_str());
    (void)m_appliance->SetUsername("tsim-key");
    (void)m_appliance->SetPassword("tsim-secret");
    CVFWNetworkDataCollector tseries;
    tseries.m_pApplianceConfig = m_appliance.get();
    tseries.Abort();
    EXPECT_NE(tseries.DoConnect().Code(), 0);
    // No line at all may reach the peer, which is stricter than the login count used for the
    // R-Series.
    EXPECT_TRUE(peer.Lines().empty());
}

}  // namespace
