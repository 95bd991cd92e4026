#pragma once

// The appliance simulator in bulk mode, served by a thread of this process on
// 127.0.0.1 with kernel-chosen ports and no transcript of replies. `error`
// says why it did not open; the server stops when this goes away.

#include <memory>
#include <string>
#include <thread>

#include "rsim/RsimServer.h"

struct BulkRsim {
    BulkRsim(int rows, int megabytes) {
        rsim::Scenario scenario = rsim::DefaultScenario();
        rsim::MakeBulk(scenario, rows, megabytes);
        rsim::ServerOptions options;
        options.ports.fill(0);
        options.recordReplies = false;
        options.idleSeconds = 3600;
        address = options.address;
        server = std::make_unique<rsim::Server>(std::move(scenario), options);
        opened = server->Open(error);
        if (!opened) return;
        thread = std::thread([this] { server->Run(); });
    }
    ~BulkRsim() {
        server->Stop();
        if (thread.joinable()) thread.join();
    }
    BulkRsim(const BulkRsim&) = delete;
    BulkRsim& operator=(const BulkRsim&) = delete;

    uint16_t Port(rsim::Service service) const { return server->Ports()[static_cast<int>(service)]; }

    std::string address;
    std::unique_ptr<rsim::Server> server;
    std::thread thread;
    bool opened = false;
    std::string error;
};
