/*
 * Plays scripted clients against a simulator running in the same process and reports whether the
 * answers match. Each check builds a scenario, starts its own RunningServer with it, connects one
 * or more ProbeClient objects, usually through Open, and compares replies with Ask or Exchange;
 * the two 26-step checks also compare the server's transcript. Helpers and checks share one
 * convention: an empty string means success, anything else is the reason for the failure.
 * RunSelfTest first collects the checks as closures, then runs them one after another, so that a
 * server has let go of its ports before the next one opens them.
 */
#include "rsim/RsimProbe.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "rsim/ProbeClient.h"
#include "rsim/RsimServer.h"

namespace rsim {

namespace {

// A simulator on its own thread for one check.
class RunningServer {
public:
    // Opens the listeners on the calling thread, so the ports are known and a failure is recorded
    // before the constructor returns; only the serving loop moves to the new thread. The
    // constructor does not report a failure itself: callers have to ask Opened before they use
    // Port or connect.
    RunningServer(Scenario scenario, const SelfTestOptions& options) {
        ServerOptions serverOptions;
        serverOptions.address = options.address;
        serverOptions.ports = options.ports;
        serverOptions.idleSeconds = 60;
        serverOptions.readLimitSeconds = 10;
        m_server = std::make_unique<Server>(std::move(scenario), serverOptions);
        m_opened = m_server->Open(m_error);
        if (m_opened) m_thread = std::thread([this] { m_server->Run(); });
    }
    // Stop has to come before join, because Run would otherwise keep the thread busy and join
    // would wait for it. When Open failed no thread was started, and joinable keeps join from
    // throwing. Callers declare their clients after the server, so those connections are destroyed
    // before this runs.
    ~RunningServer() {
        m_server->Stop();
        if (m_thread.joinable()) m_thread.join();
    }
    bool Opened(std::string& error) const {
        error = m_error;
        return m_opened;
    }
    // Asks the server instead of the options, since a port given as 0 there is chosen by the
    // kernel when the listener opens.
    uint16_t Port(Service service) const { return m_server->Ports()[static_cast<int>(service)]; }
    Server& Get() { return *m_server; }

private:
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    bool m_opened = false;
    std::string m_error;
};

// One expected transcript entry: direction and line.
using Expected = std::vector<std::pair<std::string, std::string>>;

// Makes line feeds visible as a backslash and an n, so that a failure message stays on one output
// line and a missing line end can be seen.
std::string Show(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Compares the transcript of the server's connections with `expected`.
std::string CompareTranscript(Server& server, const Expected& expected) {
    // The end of a connection is part of the transcript, so the comparison waits until no
    // connection is left. Clients must therefore be closed before the call, or the wait itself
    // becomes the failure.
    if (!server.WaitIdle(10000)) return "the simulator still had a connection open";
    std::vector<TranscriptEntry> got = server.Transcript();
    // Connections may overlap in time; each one's entries stay in order.
    std::stable_sort(got.begin(), got.end(),
                     [](const TranscriptEntry& a, const TranscriptEntry& b) { return a.connection < b.connection; });
    // Only direction and text are compared; connection numbers serve the sorting alone. `expected`
    // therefore lists all entries of the first connection, then all of the second.
    std::vector<std::pair<std::string, std::string>> seen;
    for (const TranscriptEntry& entry : got) seen.emplace_back(entry.direction, entry.line);
    // Runs to the end of the longer list, so a missing entry and a surplus one both count as a
    // difference. The two length tests come first because they guard the element accesses below
    // them. Messages count entries from 1.
    for (size_t k = 0; k < expected.size() || k < seen.size(); ++k) {
        if (k >= seen.size()) return "transcript ends before entry " + std::to_string(k + 1) + " (" + expected[k].first + " \"" + Show(expected[k].second) + "\")";
        if (k >= expected.size()) return "unexpected transcript entry " + std::to_string(k + 1) + ": " + seen[k].first + " \"" + Show(seen[k].second) + "\"";
        if (seen[k] != expected[k]) {
            return "transcript entry " + std::to_string(k + 1) + ": expected " + expected[k].first + " \"" +
                   Show(expected[k].second) + "\", got " + seen[k].first + " \"" + Show(seen[k].second) + "\"";
        }
    }
    return {};
}

// Sends `command` and reads `count` lines into `lines`.
std::string Ask(ProbeClient& client, const std::string& command, size_t count, std::vector<std::string>& lines) {
    // Reads exactly `count` lines and does not look for more: a surplus line stays in the stream
    // and becomes the first line of the next reply on this client. A count that is too high ends
    // in a read failure instead. When a read fails, `lines` holds what had arrived before it.
    std::string error;
    if (!client.Send(command, error)) return "sending \"" + Show(command) + "\": " + error;
    lines.clear();
    for (size_t k = 0; k < count; ++k) {
        std::string line;
        if (!client.ReadLine(line, error)) return "reading the reply to \"" + Show(command) + "\": " + error;
        lines.push_back(line);
    }
    return {};
}

// Expects exactly `reply` (line feeds included) to `command`.
std::string Exchange(ProbeClient& client, const std::string& command, const std::vector<std::string>& reply) {
    // The size of `reply` decides how many lines are read, so closing lines such as ".\n" must be
    // listed too. Lines beyond the expected ones are not noticed here, only by a following
    // exchange or a transcript comparison.
    std::vector<std::string> lines;
    std::string error = Ask(client, command, reply.size(), lines);
    if (!error.empty()) return error;
    for (size_t k = 0; k < reply.size(); ++k) {
        if (lines[k] != reply[k]) {
            return "to \"" + Show(command) + "\" expected \"" + Show(reply[k]) + "\", got \"" + Show(lines[k]) + "\"";
        }
    }
    return {};
}

// What Open needs from a running check. It holds references only, so the options, the server and
// the scenario have to outlive it; the checks keep it as a local variable next to them.
struct Walk {
    const SelfTestOptions& options;
    RunningServer& server;
    const Scenario& scenario;
};

// OpenSession on the check's simulator: via the single point of entry when
// `code` is not empty, else on the service's own port.
std::string Open(const Walk& walk, ProbeClient& client, Service service, const std::string& code, const std::string& blanks,
                 const std::string& before, std::string& loginReply) {
    // An empty result means that the session dialogue was carried through, not that the login was
    // accepted. A refusal such as "- login failed\n" arrives in `loginReply`, and the caller has
    // to look at it.
    SessionRequest request;
    request.address = walk.options.address;
    request.port = walk.server.Port(code.empty() ? service : Service::kSpoe);
    request.service = service;
    request.spoeCode = code;
    request.blanks = blanks;
    request.before = before;
    request.user = walk.scenario.user;
    request.password = walk.scenario.password;
    return OpenSession(client, request, loginReply);
}

// The whole first application-statistics attempt through the single point
// of entry: 26 steps over two connections.
std::string FirstStatisticsAttempt(const SelfTestOptions& options, bool compress) {
    // The greeting is the only setting that differs between the two variants. With the changed
    // greeting the transcript has to record "tls" where it otherwise records "tls deflate". The
    // server gets a copy of the scenario, so the local one can still supply the expected greeting
    // and the credentials.
    Scenario scenario = DefaultScenario();
    if (!compress) scenario.fwlGreeting = "100 appstatd ready";
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    Walk walk{options, server, scenario};
    std::string reply;
    {
        // The inner block ends the first connection before the second starts. Its login reply is
        // not tested here, as the transcript comparison at the end covers it.
        ProbeClient first;  // steps 1-12
        error = Open(walk, first, Service::kFwl, "FWL", " ", "", reply);
        if (!error.empty()) return "first connection: " + error;
        error = Exchange(first, "flushappstat\n", {"+ ok\n"});
        if (!error.empty()) return error;
    }
    ProbeClient second;  // steps 13-26
    // The second connection differs in three ways: the code is followed by a line feed,
    // "appstat2\n" is sent before the TLS request, and two blanks separate user and password. The
    // transcript shows the line feed as an entry of its own after "FWL", and the login as "login
    // admin  ***\n".
    error = Open(walk, second, Service::kFwl, "FWL\n", "  ", "appstat2\n", reply);
    if (!error.empty()) return "second connection: " + error;
    if (reply.rfind("+", 0) != 0) return "login refused: \"" + Show(reply) + "\"";
    error = Exchange(second, "getfeaturelevel\n", {"+ 3\n"});
    if (!error.empty()) return error;
    // Closed by hand, because `second` would otherwise live until the function returns and
    // CompareTranscript would wait for it in vain.
    second.Close();

    const std::string greeting = scenario.fwlGreeting + "\n";
    const std::string tls = compress ? "tls deflate" : "tls";
    // The 26 steps give 31 entries, 14 for the first connection and 17 for the second, because
    // accepting, the TLS start and closing are recorded as events beside the lines. The password
    // appears as "***" in both logins.
    return CompareTranscript(server.Get(), {
        {"event", "accepted"}, {"in", "CMDVER"}, {"out", "mgmaccessd v1 0\n"}, {"in", "FWL"}, {"out", greeting},
        {"in", "dosslcompress\n"}, {"out", "+ ok\n"}, {"event", tls}, {"in", "login admin ***\n"}, {"out", "+ ok\n"},
        {"in", "flushappstat\n"}, {"out", "+ ok\n"}, {"event", "client closed"}, {"event", "closed"},
        {"event", "accepted"}, {"in", "CMDVER"}, {"out", "mgmaccessd v1 0\n"}, {"in", "FWL"}, {"out", greeting},
        {"in", "\n"}, {"in", "appstat2\n"}, {"out", "+ ok\n"}, {"in", "dosslcompress\n"}, {"out", "+ ok\n"},
        {"event", tls}, {"in", "login admin  ***\n"}, {"out", "+ ok\n"}, {"in", "getfeaturelevel\n"}, {"out", "+ 3\n"},
        {"event", "client closed"}, {"event", "closed"},
    });
}

// One service's handshake (via the single point of entry or directly) and
// one command with its reply.
std::string ServiceHandshake(const SelfTestOptions& options, Service service, bool spoe) {
    // Without `spoe` the code stays empty, which makes Open connect to the service's own port.
    // With it the code is the service name in capitals, "ctl" becoming "CTL"; the arithmetic holds
    // only for names made of the letters a to z.
    const Scenario scenario = DefaultScenario();
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    Walk walk{options, server, scenario};
    std::string code;
    if (spoe) {
        code = ServiceName(service);
        for (char& c : code) c = static_cast<char>(c - 'a' + 'A');
    }
    ProbeClient client;
    std::string loginReply;
    error = Open(walk, client, service, code, " ", "", loginReply);
    if (!error.empty()) return error;
    // The avd login is the one that carries a value in its reply, 8 in the default scenario; the
    // other services answer a plain "+ ok".
    const std::string expectedLogin = service == Service::kAvd ? "+ ok prot-value=8\n" : "+ ok\n";
    if (loginReply != expectedLogin) return "login reply \"" + Show(loginReply) + "\"";
    // One command per service shows that the session is usable after the login. The expected
    // values are those of DefaultScenario and have to change with it; the avd reply is taken from
    // the scenario itself, which must hold an entry "f1".
    switch (service) {
        case Service::kFwl: return Exchange(client, "getfeaturelevel\n", {"+ 3\n"});
        case Service::kCtl:
            return Exchange(client, "showappfilestamp files/appid.csv\n", {"+ 1000\n"});
        case Service::kVpn: return Exchange(client, "getcommandlevel\n", {"+ 1\n"});
        case Service::kAvd:
            return Exchange(client, "atdquarantinefilequery f1\n", {"+ ok\n", scenario.atd.at("f1") + "\n", ".\n"});
        case Service::kSpoe: break;
    }
    return "no such service";
}

// A scenario variant, logged in to one service, one exchange.
std::string WithScenario(const SelfTestOptions& options, Scenario scenario, Service service,
                         const std::function<std::string(ProbeClient&, RunningServer&)>& body) {
    // Connects directly to the service's own port and hands the logged-in client to `body`. The
    // login reply is not examined, so a scenario that refuses the login would show up in the first
    // exchange of `body`. The scenario is a by-value parameter, so it stays alive for `walk` while
    // the caller's own object remains usable.
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    Walk walk{options, server, scenario};
    ProbeClient client;
    std::string loginReply;
    error = Open(walk, client, service, "", " ", "", loginReply);
    if (!error.empty()) return error;
    return body(client, server);
}

// Repeats the opening of the second statistics connection with one blank instead of two between
// user and password, which must bring a refusal. The transcript is searched only after the
// connection has ended, so that it is complete, and the password must not occur in any entry.
std::string WrongLoginSeparator(const SelfTestOptions& options) {
    const Scenario scenario = DefaultScenario();
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    Walk walk{options, server, scenario};
    ProbeClient client;
    std::string reply;
    error = Open(walk, client, Service::kFwl, "FWL\n", " ", "appstat2\n", reply);
    if (!error.empty()) return error;
    if (reply != "- login failed\n") return "one blank on the second connection was answered \"" + Show(reply) + "\"";
    client.Close();
    if (!server.Get().WaitIdle(10000)) return "connection still open";
    for (const TranscriptEntry& entry : server.Get().Transcript()) {
        if (entry.line.find(scenario.password) != std::string::npos) return "the password is in the transcript";
    }
    return {};
}

// Passes only on the expected kind of failure: the error must begin with "TLS: " and contain
// OpenSSL's text for a failed verification. A refused connection or a broken dialogue would also
// fail Open, but is reported as unexpected. An empty error means the certificate was accepted,
// which is the failure here.
std::string UntrustedCertificate(const SelfTestOptions& options) {
    Scenario scenario = DefaultScenario();
    scenario.selfSigned = true;
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    Walk walk{options, server, scenario};
    ProbeClient client;
    std::string reply;
    error = Open(walk, client, Service::kCtl, "", " ", "", reply);
    if (error.rfind("TLS: ", 0) != 0 || error.find("certificate verify failed") == std::string::npos) {
        return error.empty() ? "the self-signed certificate was accepted" : "unexpected failure: " + error;
    }
    return {};
}

// Uses a bare Connect, because the attempt has to fail before any dialogue. The text must contain
// "refused", so a time-out does not count. This differs from ListenMode::kClose in the faults
// check, where connecting succeeds and the first read fails.
std::string ListenerOff(const SelfTestOptions& options) {
    Scenario scenario = DefaultScenario();
    scenario.listen[static_cast<int>(Service::kSpoe)] = ListenMode::kOff;
    RunningServer server(scenario, options);
    std::string error;
    if (!server.Opened(error)) return error;
    ProbeClient client;
    if (client.Connect(options.address, server.Port(Service::kSpoe), error)) return "the connection was accepted";
    if (error.find("refused") == std::string::npos) return "unexpected failure: " + error;
    return {};
}

}  // namespace

int RunSelfTest(const SelfTestOptions& options, std::FILE* out) {
    struct Check {
        std::string name;
        std::function<std::string()> run;
    };
    // Most closures hold references to `options`, which is sound because all of them run before
    // this function returns.
    std::vector<Check> checks = {
        {"first statistics attempt via SPoE, compressed (26 steps)", [&] { return FirstStatisticsAttempt(options, true); }},
        {"first statistics attempt via SPoE, not compressed (26 steps)",
         [&] { return FirstStatisticsAttempt(options, false); }},
    };
    for (Service service : {Service::kFwl, Service::kCtl, Service::kVpn, Service::kAvd}) {
        for (bool spoe : {true, false}) {
            if (service == Service::kFwl && spoe) continue;  // the 26 steps cover it
            // The closure copies `service` and `spoe`, since both loop variables are gone by the
            // time the checks run.
            checks.push_back({std::string(ServiceName(service)) + " handshake " + (spoe ? "via SPoE" : "direct"),
                              [&options, service, spoe] { return ServiceHandshake(options, service, spoe); }});
        }
    }
    checks.push_back({"one blank on the second statistics connection is refused, password masked",
                      [&] { return WrongLoginSeparator(options); }});
    checks.push_back({"an untrusted certificate fails verification", [&] { return UntrustedCertificate(options); }});
    checks.push_back({"a listener that is off refuses the connection", [&] { return ListenerOff(options); }});
    checks.push_back({"stat2 reply: tables in order, counts honoured, filter data set", [&] {
        Scenario scenario = DefaultScenario();
        // The key is the clause as the query words give it, joined by single blanks. The rows
        // stored under it replace the normal ones: the unfiltered query below gives alice|4000|90,
        // the filtered one alice|10|1.
        scenario.filters["user YWxpY2U="]["user"] = {"alice|10|1"};
        scenario.headers["user"] = "-- User";
        return WithScenario(options, scenario, Service::kFwl, [](ProbeClient& client, RunningServer&) {
            std::string error = Exchange(client, "stat2 days 7 7 tables app 2 user 1 \n",
                                         {"+ ok\n", "--app\n", "HTTP Proxy|5000|120\n", "Mail|3000|80\n", "-- User\n",
                                          "alice|4000|90\n", ".\n"});
            if (!error.empty()) return error;
            error = Exchange(client, "stat2 days 7 7 tables user 15 filter user YWxpY2U= \n",
                             {"+ ok\n", "-- User\n", "alice|10|1\n", ".\n"});
            if (!error.empty()) return error;
            // The commands above end in a blank before the line feed; this one leaves it out and
            // must be answered with a syntax error.
            return Exchange(client, "stat2 days 7 7 tables app 15\n", {"- Syntax Error: no blank before the line end\n"});
        });
    }});
    checks.push_back({"stat2 filter terms: risk, proto, appProp, flags", [&] {
        Scenario scenario = DefaultScenario();
        // Applications 2 (risk 3, property 8), 3 (risk 4, property 1024), 20 (risk 3,
        // property 4096), 21 (risk 4, properties 4097); protocol 1007 carries 2 and 20.
        scenario.tables["app"] = {"2|600|6", "3|300|3", "20|100|1", "21|200|2"};
        // The application rows add up to 1200|12, so the share of a clause is easy to follow.
        // "risk 4" keeps 3 and 21, together 500|5, which is 5/12: alice becomes 500|5 and bob
        // 25|1. Fractions are cut, not rounded: bob's 3 * 5/12 = 1.25 gives 1, and under "appProp
        // 4096" 3 * 3/12 = 0.75 gives 0.
        scenario.tables["user"] = {"alice|1200|12", "bob|60|3"};
        scenario.protocols[1007] = {2, 20};
        return WithScenario(options, scenario, Service::kFwl, [](ProbeClient& client, RunningServer&) {
            // The limit of 15 is above the number of rows in every table, so no expected row is
            // lost to it and the cases test the filter alone.
            const std::string query = "stat2 days 7 7 tables app 15 risk 15 appProp 15 user 15 filter ";
            // An application with several property bits counts once for each bit: 21 has 4097, so
            // its 200|2 appears under 1 and under 4096. Summed rows come with the largest first
            // counter at the top. Two clauses carry an extra blank in front or behind, which must
            // not matter. The flag clauses expect table headers without rows, even the one that
            // also names active.
            const std::pair<std::string, std::vector<std::string>> cases[] = {
                {"risk 4", {"--app", "3|300|3", "21|200|2", "--risk", "4|500|5", "--appProp", "1024|300|3",
                            "1|200|2", "4096|200|2", "--user", "alice|500|5", "bob|25|1"}},
                {" proto 1007", {"--app", "2|600|6", "20|100|1", "--risk", "3|700|7", "--appProp", "8|600|6", "4096|100|1",
                                 "--user", "alice|700|7", "bob|35|1"}},
                {"appProp 4096 ", {"--app", "20|100|1", "21|200|2", "--risk", "4|200|2", "3|100|1", "--appProp",
                                   "4096|300|3", "1|200|2", "--user", "alice|300|3", "bob|15|0"}},
                {"risk 3 appProp 4096", {"--app", "20|100|1", "--risk", "3|100|1", "--appProp", "4096|100|1",
                                         "--user", "alice|100|1", "bob|5|0"}},
                {"flags active flags blocked flags 7 flags 64", {"--app", "--risk", "--appProp", "--user"}},
                {"flags blocked flags 2", {"--app", "--risk", "--appProp", "--user"}},
            };
            for (const auto& [clause, rows] : cases) {
                std::vector<std::string> reply{"+ ok\n"};
                for (const std::string& row : rows) reply.push_back(row + "\n");
                reply.emplace_back(".\n");
                const std::string error = Exchange(client, query + clause + " \n", reply);
                if (!error.empty()) return error;
            }
            return std::string();
        });
    }});
    checks.push_back({"legacy appliance: stat2 unknown, stat answered", [&] {
        // The refused command must leave the session usable, as the older command is sent on the
        // same connection.
        Scenario scenario = DefaultScenario();
        scenario.legacy = "stat2";
        return WithScenario(options, scenario, Service::kFwl, [](ProbeClient& client, RunningServer&) {
            const std::string error = Exchange(client, "stat2 days 7 7 tables proto 1 \n", {"- Unknown Command\n"});
            if (!error.empty()) return error;
            return Exchange(client, "stat days 7 7 tables proto 1 \n", {"+ ok\n", "--proto\n", "TCP|9000|300\n", ".\n"});
        });
    }});
    checks.push_back({"rule: appid.csv transfer cut after three lines", [&] {
        Scenario scenario = DefaultScenario();
        std::string error;
        // The rule is parsed on top of the default scenario, so the appid lines needed for the
        // comparison are still there.
        if (!ParseScenario(R"({"rules": [{"service": "ctl", "match": "^showappfile files/appid", "closeAfter": 3}]})",
                           scenario, error)) {
            return error;
        }
        return WithScenario(options, scenario, Service::kCtl, [&scenario](ProbeClient& client, RunningServer&) {
            std::vector<std::string> lines;
            std::string failure = Ask(client, "showappfile files/appid.csv\n", 3, lines);
            if (!failure.empty()) return failure;
            // The status line counts as one of the three lines, so the cut comes after two lines
            // of the file: lines[2] is appid[1]. The next read has to fail, which makes success of
            // ReadLine the error case.
            if (lines[0] != "+ ok\n" || lines[2] != scenario.appid[1] + "\n") return std::string("wrong lines before the cut");
            std::string line;
            if (client.ReadLine(line, failure)) return "a fourth line came: \"" + Show(line) + "\"";
            return std::string();
        });
    }});
    checks.push_back({"vpn accounting: requested sections, closing line", [&] {
        return WithScenario(options, DefaultScenario(), Service::kVpn, [](ProbeClient& client, RunningServer&) {
            // A section's number limits its rows: c2sclients is cut to one, while 5 for s2stunnels
            // is more than the two rows there are. Another "+ ok" follows the "."; were it not
            // listed, it would be read as the first line of the next reply.
            const std::string error =
                Exchange(client, "getaccountinginfo seconds 604800 604801  c2sclients 1 s2stunnels 5\n",
                         {"+ ok\n", "--c2sclients\n", "VPN Client 5.2|3600|4|1000|2000\n", "--s2stunnels\n",
                          "HQ-Branch|86400|1|50000|70000\n", "HQ-Lab|3600|1|100|200\n", ".\n", "+ ok\n"});
            if (!error.empty()) return error;
            return Exchange(client, "gets2savailability seconds 604800 604801 limit 1\n",
                            {"+ ok\n", "HQ-Branch|99500\n", ".\n", "+ ok\n"});
        });
    }});
    checks.push_back({"status files: IPS rules, tile list with its extra line, icon serial, sprite", [&] {
        return WithScenario(options, DefaultScenario(), Service::kCtl, [](ProbeClient& client, RunningServer&) {
            const Scenario scenario = DefaultScenario();
            // The two file replies end differently: the IPS rules go straight to "+ file sent",
            // while the tile list has a "." before it.
            std::vector<std::string> reply{"+ ok\n"};
            for (const std::string& line : scenario.ipsrules) reply.push_back(line + "\n");
            reply.emplace_back("+ file sent\n");
            std::string error = Exchange(client, "showipsfile files/ipsrules.csv\n", reply);
            if (!error.empty()) return error;
            error = Exchange(client, "showappfile files/pngidreference\n",
                             {"+ ok\n", "000001\n", "000002\n", "000003\n", "000010\n", ".\n", "+ file sent\n"});
            if (!error.empty()) return error;
            error = Exchange(client, "showappiconserial\n", {"+ 7\n"});
            if (!error.empty()) return error;
            // The sprite: a PNG in Base64 lines of 76 characters, then ".".
            const std::string sprite = Base64(MakeSpritePng(4));
            std::vector<std::string> lines;
            // The reply is the status line, the sprite lines and the closing "."; adding 75 before
            // dividing rounds up, so 76 characters need one line and 77 need two.
            error = Ask(client, "showapppngs\n", 1 + (sprite.size() + 75) / 76 + 1, lines);
            if (!error.empty()) return error;
            std::string joined;
            // Skips the status line and the closing one. Each line still has its line feed, hence
            // the limit of 77 for 76 characters and the removal of the last one before joining.
            for (size_t k = 1; k + 1 < lines.size(); ++k) {
                if (lines[k].size() > 77) return std::string("a sprite line longer than 76 characters");
                joined += lines[k].substr(0, lines[k].size() - 1);
            }
            if (lines.front() != "+ ok\n" || lines.back() != ".\n" || joined != sprite ||
                joined.rfind("iVBORw0KGgo", 0) != 0) {
                return std::string("the sprite did not come as a Base64 PNG");
            }
            return std::string();
        });
    }});

    checks.push_back({"faults: dosslcompress refused, listener that closes, login refused, threat query with prot-value 7", [&] {
        // Four faults share one server, as each is set for a different service and they do not
        // disturb one another: ctl refuses TLS, vpn closes at once, fwl refuses the login, and avd
        // reports another prot-value.
        Scenario refusing = DefaultScenario();
        refusing.sslReply[static_cast<int>(Service::kCtl)] = "- no ssl";
        refusing.listen[static_cast<int>(Service::kVpn)] = ListenMode::kClose;
        refusing.protValue = 7;
        refusing.loginReply[static_cast<int>(Service::kFwl)] = "- access denied";
        RunningServer server(refusing, options);
        std::string error;
        if (!server.Opened(error)) return error;
        ProbeClient ctl;
        // Connects without Open, because the refusal is the expected reply and is read in plain
        // text, before any TLS.
        if (!ctl.Connect(options.address, server.Port(Service::kCtl), error)) return error;
        error = Exchange(ctl, "dosslcompress\n", {"- no ssl\n"});
        if (!error.empty()) return error;
        ProbeClient vpn;
        std::string line;
        if (!vpn.Connect(options.address, server.Port(Service::kVpn), error)) return error;
        if (vpn.ReadLine(line, error)) return "the closing listener sent \"" + Show(line) + "\"";
        error.clear();
        Walk walk{options, server, refusing};
        ProbeClient fwl;
        std::string refused;
        // Open reports no error for a refused login, so the reply is compared here. The connection
        // stays up, but a command on it must be answered with "- not logged in".
        error = Open(walk, fwl, Service::kFwl, "", " ", "", refused);
        if (!error.empty()) return error;
        if (refused != "- access denied\n") return "login reply \"" + Show(refused) + "\"";
        error = Exchange(fwl, "getfeaturelevel\n", {"- not logged in\n"});
        if (!error.empty()) return error;
        ProbeClient avd;
        std::string loginReply;
        error = Open(walk, avd, Service::kAvd, "AVD", " ", "", loginReply);
        if (!error.empty()) return error;
        if (loginReply != "+ ok prot-value=7\n") return "login reply \"" + Show(loginReply) + "\"";
        // Even the negative answer is closed by a ".", so two lines are expected.
        return Exchange(avd, "atdquarantinefilequery nothere\n", {"- not found\n", ".\n"});
    }});
    checks.push_back({"bulk mode: 1000 rows per table, a 1 MB appid.csv", [&] {
        Scenario bulk = DefaultScenario();
        MakeBulk(bulk, 1000, 1);
        RunningServer server(bulk, options);
        std::string error;
        if (!server.Opened(error)) return error;
        Walk walk{options, server, bulk};
        ProbeClient ctl;
        std::string loginReply;
        error = Open(walk, ctl, Service::kCtl, "", " ", "", loginReply);
        if (!error.empty()) return error;
        std::vector<std::string> lines;
        // The two extra lines are the "+ ok" in front and the "+ file sent" behind the file.
        error = Ask(ctl, "showappfile files/appid.csv\n", bulk.appid.size() + 2, lines);
        if (!error.empty()) return error;
        size_t bytes = 0;
        for (const std::string& line : lines) bytes += line.size();
        if (bytes < 1000000 || lines.back() != "+ file sent\n") {
            return "appid.csv of " + std::to_string(bytes) + " bytes ending \"" + Show(lines.back()) + "\"";
        }
        ProbeClient fwl;
        error = Open(walk, fwl, Service::kFwl, "", " ", "", loginReply);
        if (!error.empty()) return error;
        // 65535 is more than the 1000 rows there are, so all of them come, while user is cut to
        // 10. That makes 1014 lines: the status at index 0, "--app" at 1, its rows at 2 to 1001,
        // "--user" at 1002 and the "." at 1013.
        error = Ask(fwl, "stat2 days 7 7 tables app 65535 user 10 \n", 1 + 1 + 1000 + 1 + 10 + 1, lines);
        if (!error.empty()) return error;
        if (lines[1001] != "app-entry-999|999001|999\n" || lines[1002] != "--user\n" || lines.back() != ".\n") {
            return std::string("unexpected bulk reply");
        }
        return std::string();
    }});

    int passed = 0;
    int failed = 0;
    for (const Check& check : checks) {
        const std::string why = check.run();
        if (why.empty()) {
            ++passed;
            std::fprintf(out, "ok - %s\n", check.name.c_str());
        } else {
            ++failed;
            std::fprintf(out, "FAIL - %s: %s\n", check.name.c_str(), why.c_str());
        }
        // Flushed after each check, so the results so far are visible even if a later check hangs
        // or ends the process.
        std::fflush(out);
    }
    std::fprintf(out, "%d passed, %d failed\n", passed, failed);
    return failed;
}

}  // namespace rsim
