#pragma once

// The T-Series simulator in this process for one test, with the test CA as
// the trust setting (restored afterwards).
//
//     TSeriesPeer peer;                       // or TSeriesPeer(scenario)
//     CRestApiConnection rest(peer.Host(), "tsim-key", "tsim-secret");
//     ... peer.Lines() ...

#include "tlspeer/TestPki.h"
#include "tsim/TsimServer.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class TSeriesPeer {
public:
    explicit TSeriesPeer(tsim::Scenario scenario = tsim::Scenario()) {
        const char* old = std::getenv("TABULON_CA_FILE");
        m_hadCaFile = old != nullptr;
        if (old != nullptr) m_oldCaFile = old;
        setenv("TABULON_CA_FILE", tlspeer::TestPki().caFile.c_str(), 1);
        m_pServer = std::make_unique<tsim::Server>(std::move(scenario));
    }
    ~TSeriesPeer() {
        m_pServer.reset();
        if (m_hadCaFile) {
            setenv("TABULON_CA_FILE", m_oldCaFile.c_str(), 1);
        } else {
            unsetenv("TABULON_CA_FILE");
        }
    }
    TSeriesPeer(const TSeriesPeer&) = delete;
    TSeriesPeer& operator=(const TSeriesPeer&) = delete;

    tsim::Server& Server() { return *m_pServer; }
    // "127.0.0.1:<port>": the appliance address as configured.
    std::string Host() const { return m_pServer->Address(); }
    // The transcript, one line per request.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& entry : m_pServer->Transcript()) lines.push_back(entry.Line());
        return lines;
    }
    // The transcript as one text, for "contains" checks.
    std::string Text() const {
        std::string text;
        for (const auto& line : Lines()) text += line + "\n";
        return text;
    }

private:
    std::unique_ptr<tsim::Server> m_pServer;
    bool m_hadCaFile = false;
    std::string m_oldCaFile;
};
