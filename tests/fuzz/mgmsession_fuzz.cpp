// The management session's own reading of what an appliance sends: the
// greeting after "CMDVER", the replies to "ssl" and "getpub", the getpub
// entries up to ".", the replies to later commands and to "quit". A loopback
// peer in a thread sends the fuzzer's bytes (in pieces) and then closes its
// sending side; whatever they are, the session must end with a status, never
// crash or wait, and keep to its contract.
//
// First byte: bits 0-1 the greeting mode (3 = no greeting), bit 2 a TLS
// plugin ("ssl" is sent), bit 3 with compression ("sslcompress"), bits 4-7
// seed the pieces the peer writes.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "config/MgmAccessSession.h"
#include "mp2sslio/SSLCompressPlugin.h"
#include "ChunkedInput.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

int g_listener = -1;
std::string g_address;

// Writes the bytes in pieces, closes its sending side and reads until the
// session closes, so the session's writes never block.
void Serve(const uint8_t* data, size_t size, uint32_t seed) {
    const int connection = accept(g_listener, nullptr, nullptr);
    Check(connection >= 0);
    ChunkedDesc::NextChunk pieces = SeededChunks(seed);
    size_t position = 0;
    while (position < size) {
        const size_t n = std::min(size - position, pieces());
        const ssize_t sent = send(connection, data + position, n, MSG_NOSIGNAL);
        if (sent <= 0) break;
        position += static_cast<size_t>(sent);
    }
    shutdown(connection, SHUT_WR);
    char sink[4096];
    while (recv(connection, sink, sizeof sink, 0) > 0) {
    }
    close(connection);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No TLS handshake gets far on fuzzed bytes; a small trust file keeps
    // each session's context cheap.
    setenv("TABULON_CA_FILE", "/dev/null", 1);
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    Check(g_listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    Check(listen(g_listener, 16) == 0);
    socklen_t length = sizeof address;
    Check(getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    g_address = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    const int greeting = (data[0] & 3) == 3 ? 0 : data[0] & 3;
    const bool tls = (data[0] & 4) != 0;
    const bool compress = (data[0] & 8) != 0;
    const uint32_t seed = data[0] >> 4;
    std::thread peer(Serve, data + 1, size - 1, seed);
    {
        CMgmAccessSession session;
        session.SetGreetingMode(greeting);
        if (tls) {
            session.SetPlugin(compress ? std::make_unique<CSSLCompressPlugin>(&session.TlsContext())
                                       : std::make_unique<CSSLPlugin>(&session.TlsContext()));
            session.SetCompress(compress ? 1 : 0);
        }
        (void)session.Socket().SetReceiveTimeout(10);
        CBasicString name, cert, licence;
        const CStatus pub = session.GetPub(g_address.c_str(), name, cert, licence);
        if (!pub.IsOk()) {
            Check(name.IsEmpty() && cert.IsEmpty() && licence.IsEmpty());
        }
        // Whatever is left is read as replies to further commands.
        for (int i = 0; i < 64 && session.IsConnected(); ++i) {
            CStatus reply(0);
            const CStatus status = session.SendCommand("show", reply);
            if (!status.IsOk()) Check(!reply.IsOk());
        }
        if (!session.IsConnected()) {
            CStatus reply(0);
            Check(session.SendCommand("show", reply).Code() == 2);
            Check(std::strcmp(reply.Text().CStr(), "Not connected") == 0);
        }
    }
    peer.join();
    return 0;
}
