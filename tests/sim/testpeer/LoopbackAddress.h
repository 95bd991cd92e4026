#pragma once

// An address of its own on loopback for each test: Linux routes the whole of
// 127.0.0.0/8 to "lo", so a test that holds 127.0.0.N can let a simulator bind
// the appliances' real ports there (807, 688, 801, 814, 850) while other tests
// run in parallel on other addresses.
//
// A lease is held by a socket bound to 127.0.0.N on a fixed claim port and
// never listening: another process (or thread) that tries the same address
// fails to bind and moves on, and the kernel frees the claim when the holder
// exits, however it ends. The certificates of the test PKI name every address
// of the range (kFirstHost..kLastHost) as IP entries.
//
//     testpeer::LoopbackAddress address;        // e.g. "127.0.0.23"
//     rsim.Start(address.Text(), ...);
//
// Ports below 1024 need root (or CAP_NET_BIND_SERVICE); RealPortsUsable() says
// whether they can be bound here, so a test can take kernel-chosen ports
// instead (the simulator's port-override seam).
//
// Thread-safety: leases may be taken and released from any thread.

#include <cstdint>
#include <string>

namespace testpeer {

class LoopbackAddress {
public:
    static constexpr int kFirstHost = 10;   // 127.0.0.10
    static constexpr int kLastHost = 250;   // 127.0.0.250
    static constexpr uint16_t kClaimPort = 47807;

    // Takes the first free address of the range; throws std::runtime_error
    // when every one is taken.
    LoopbackAddress();
    // Takes exactly 127.0.0.host; throws when it is taken or outside the range.
    explicit LoopbackAddress(int host);
    LoopbackAddress(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(const LoopbackAddress&) = delete;
    ~LoopbackAddress();

    int Host() const { return m_host; }
    // "127.0.0.N".
    std::string Text() const;

private:
    bool TryClaim(int host);

    int m_host = 0;
    int m_claim = -1;
};

// "127.0.0.N".
std::string LoopbackHostText(int host);

// Whether this process may bind ports below 1024 on `address` (tried on a
// port that the appliances do not use, so nothing real is disturbed).
bool RealPortsUsable(const std::string& address);

}  // namespace testpeer
