#pragma once

// CMgmAccessSession: the client of the management protocol. Command lines go
// out over TCP, each answered by one reply line (see MgmReply.h); right after
// connecting the session can greet the peer ("CMDVER") and switch to TLS
// ("ssl"), or to TLS with raw-deflate compression ("sslcompress", falling
// back to "ssl" when the peer refuses).
//
// The connection is a chain: the socket stream (with the TLS plugin on its
// socket), a line stream that reads replies from it and one that writes
// commands into it. The reply reader never takes bytes beyond a reply line,
// and the session refuses to start TLS while any received byte is still
// buffered, so nothing sent in plain text can pass for TLS data.
//
// TLS verifies the peer's certificate against the trust setting and its
// address; the owner may add checks of its own. A session that loses track
// of its replies (a failed read or write inside an exchange) closes its
// connection: later commands fail with "Not connected" instead of taking
// the rest of an earlier reply for theirs.
//
// Every exchange (a command with its whole reply, the greeting, the TLS
// start, "getpub", "quit") must end within the socket's receive time-out,
// counted from its start: a peer that drips its reply fails the exchange with
// "no complete reply within N seconds" instead of holding it for ever.
//
// Thread-safety: a session belongs to one thread at a time; it has no lock.

#include <openssl/types.h>

#include <cstdint>
#include <memory>

#include "mp2iolib/DescStream.h"
#include "mp2iolib/PassStream.h"
#include "mp2iolib/SockAddr.h"
#include "mp2sslio/SSLCtx.h"
#include "mp2sslio/SSLPlugin.h"
#include "mp2string/mp2string.h"
#include "status/Status.h"

class CMgmAccessSession {
public:
    // Peer checks after the TLS start: 1 accepts the peer. The address is in
    // network byte order (0 for an IPv6 peer).
    using AddressCheck = int (*)(SSL* tls, uint32_t peerIPv4);
    using HostCheck = int (*)(SSL* tls, const char* peerHost);

    static constexpr const char* kSSLCommand = "ssl";

    // Not connected; no checks, no plugin, no compression, no greeting.
    CMgmAccessSession();
    // Disconnect (its status is dropped), then the plugin is freed.
    ~CMgmAccessSession();
    CMgmAccessSession(const CMgmAccessSession&) = delete;
    CMgmAccessSession& operator=(const CMgmAccessSession&) = delete;

    // Connects to "a.b.c.d:port" (or "[v6]:port"), optionally bound to a
    // local address (a failing bind is ignored), greets the peer in greeting
    // modes 1 and 2 and starts the transport. Any failure after the TCP
    // connect closes the socket.
    [[nodiscard]] CStatus Connect(const char* remote, const char* local = nullptr);
    // Plain TLS; without a plugin the session stays in plain text (code 0).
    // A refusing reply is returned as it came. Any failure closes the socket.
    [[nodiscard]] CStatus StartSSL();
    // Compressed TLS; a refusing reply switches to a plain plugin and "ssl".
    [[nodiscard]] CStatus StartSSLCompress();

    // Sends one command line and reads its reply. The returned status is the
    // exchange's (transport or protocol failure); `reply` is the peer's
    // verdict (or that failure). Not connected: code 2 "Not connected",
    // nothing written. A command with a line break inside is refused.
    [[nodiscard]] CStatus SendCommand(const char* command, CStatus& reply);
    [[nodiscard]] CStatus ReadReply(CStatus& reply);
    // One body line after a reply: code 0, 15 at the "." end line, 14 when
    // the connection ends first.
    [[nodiscard]] CStatus ReadBodyLine(CBasicString& line);
    // Parses a reply line, reading the body of "=" and "$" replies.
    [[nodiscard]] CStatus ParseReply(const CBasicString& line, CStatus& reply);

    // Connects when not connected, sends "getpub" and reads the entries
    // "mastername", "mastercert" and "liccert" (empty when absent). An error
    // reply gives code 0 with the texts empty and the connection open.
    [[nodiscard]] CStatus GetPub(const char* remote, CBasicString& masterName, CBasicString& masterCert,
                                 CBasicString& licCert, const char* local = nullptr);
    // Says "quit" and closes the socket; the quit reply is the result.
    // Not connected: code 2 "Not connected".
    [[nodiscard]] CStatus Disconnect();
    // Closes the socket; code 0.
    [[nodiscard]] CStatus CloseSocket();

    // Plain TLS from the next connect on: a compressing plugin is replaced by
    // a plain one on the session's context, and compression is switched off.
    void UsePlainSSL();

    // Set up by the owner before connecting. Replacing the plugin while the
    // socket uses it closes the socket first.
    void SetPlugin(std::unique_ptr<CSSLPlugin> plugin);
    void SetCompress(int compress) { m_compress = compress; }
    // 0: no greeting; 1: greeting with "CFB"; 2: with "CFC".
    void SetGreetingMode(int mode) { m_greetingMode = mode; }
    void SetAddressCheck(AddressCheck check) { m_addressCheck = check; }
    void SetHostCheck(HostCheck check) { m_hostCheck = check; }

    bool IsConnected() const { return m_stream.GetPeerAddress() != nullptr; }
    CSSLClientCtx& TlsContext() { return m_tlsContext; }
    CSSLPlugin* Plugin() const { return m_pPlugin.get(); }
    int Compress() const { return m_compress; }
    int GreetingMode() const { return m_greetingMode; }
    // The socket, for its time-outs.
    CStreamSocket& Socket() { return m_stream; }
    // The body of the last "=" or "$" reply, each line ended by CR LF.
    const CBasicString& ReplyBody() const { return m_replyBody; }
    // "0" after construction and after every disconnect.
    const CBasicString& Marker() const { return m_marker; }

private:
    // Writes the text and flushes it down to the socket.
    [[nodiscard]] CStatus WriteFlushed(const char* text);
    // The TLS start after the peer accepted "ssl" or "sslcompress".
    [[nodiscard]] CStatus AttachPlugin();
    [[nodiscard]] CStatus CheckPeer();
    [[nodiscard]] CStatus Greet();
    // Closes the socket and returns `status`.
    CStatus Abandon(const CStatus& status);

    AddressCheck m_addressCheck = nullptr;
    HostCheck m_hostCheck = nullptr;
    CSSLClientCtx m_tlsContext;
    std::unique_ptr<CSSLPlugin> m_pPlugin;  // attached to m_stream while TLS runs
    CBasicString m_marker;
    CSockAddrStorage m_remote;
    CMP2SocketStream m_stream;
    CMP2LineStream m_reader;
    CMP2LineStream m_writer;
    CBasicString m_replyBody;
    int m_compress = 0;
    int m_greetingMode = 0;
};
