/*
 * Runs the client side of a line-based management protocol over one socket. Connecting opens the
 * socket, optionally exchanges a greeting and then starts TLS if a plugin is set; after that each
 * command is written as a line and its reply is read through the same reader. Each exchange sets a
 * deadline from the receive time-out. When the position in the reply stream is lost, the socket is
 * closed, and the buffers are emptied with it so that a later connection starts clean. Callers get
 * the state of the exchange as the return value and the peer's verdict separately.
 */
#include "config/MgmAccessSession.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "config/LineReader.h"
#include "config/MgmReply.h"
#include "config/TConf.h"

namespace {

constexpr const char* kLineSpace = " \t\r\n";
constexpr const char* kGreetingPrefix = "mgmaccessd v";
// Length of the prefix above, counting the space and the "v"; change the two together.
constexpr int kGreetingPrefixLength = 12;

CStatus NotConnected() { return CStatus(2, "Not connected"); }

// "mgmaccessd v<N>[ <M>]" with N >= 1.
bool IsGreeting(const CBasicString& text) {
    if (text.Compare(kGreetingPrefix, 0, kGreetingPrefixLength) != 0) return false;
    const char* number = text.CStr() + kGreetingPrefixLength;
    // strtol would also take blanks or a sign, so the first character must be a digit. "mgmaccessd
    // v3 1" passes with 3, "mgmaccessd v0" fails.
    if (std::isdigit(static_cast<unsigned char>(*number)) == 0) return false;
    return std::strtol(number, nullptr, 10) >= 1;
}

// Tells by the first visible character whether more lines belong to this reply. It works on a
// copy, so the caller's line keeps its blanks.
bool HasBody(const CBasicString& line) {
    CBasicString text(line);
    text.TrimLeft(kLineSpace);
    return text.CStr()[0] == '=' || text.CStr()[0] == '$';
}

}  // namespace

CMgmAccessSession::CMgmAccessSession() : m_marker("0") {
    (void)m_reader.Attach(&m_stream);
    (void)m_writer.SetOutput(&m_stream);
}

// Disconnect leaves a socket without a peer alone, so the second call closes that case. Both run
// while the plugin and the TLS context still exist.
CMgmAccessSession::~CMgmAccessSession() {
    (void)Disconnect();
    (void)CloseSocket();
}

void CMgmAccessSession::SetPlugin(std::unique_ptr<CSSLPlugin> plugin) {
    // The socket must let the old plugin go before it is freed.
    if (m_pPlugin && m_stream.GetPlugin() == m_pPlugin.get()) (void)CloseSocket();
    m_pPlugin = std::move(plugin);
}

void CMgmAccessSession::UsePlainSSL() {
    // A nonzero setting means the present plugin may be a compressing one, so it is dropped,
    // closing the socket if attached. With compression off already, an existing plugin and its
    // connection stay.
    if (m_compress != 0) SetPlugin(nullptr);
    if (!m_pPlugin) m_pPlugin = std::make_unique<CSSLPlugin>(&m_tlsContext);
    m_compress = 0;
}

CStatus CMgmAccessSession::CloseSocket() {
    // Output still buffered belongs to an exchange that failed; flushing it
    // on the way out could only wait for a peer that does not read.
    (void)m_writer.ResetBuffer();
    // The writer and the socket stream buffer output separately, so both are emptied before the
    // close. The reader is reset afterwards, or leftover bytes would be taken for the next
    // connection's first reply.
    if (CMP2Buffer* pending = m_stream.GetWriteBuffer()) pending->Clear();
    (void)m_stream.Close();
    (void)m_reader.ResetBuffer();
    return CStatus(0);
}

// Lets a failing step close the connection and pass its own status on in one return statement.
CStatus CMgmAccessSession::Abandon(const CStatus& status) {
    (void)CloseSocket();
    return status;
}

CStatus CMgmAccessSession::WriteFlushed(const char* text) {
    CStatus status = m_writer.Write(text);
    if (!status.IsOk()) return status;
    return m_writer.Flush(1, 1);
}

CStatus CMgmAccessSession::Connect(const char* remote, const char* local) {
    // A descriptor can be open without a peer, for instance after a connect that did not complete,
    // so both are tested.
    if (IsConnected() || m_stream.Descriptor() >= 0) (void)CloseSocket();
    CStatus status = m_remote.SetAddress(remote != nullptr ? remote : "");
    if (!status.IsOk()) return status;
    if (local != nullptr && *local != '\0') {
        CSockAddrStorage localAddress;
        if (localAddress.SetAddress(local).IsOk()) (void)m_stream.Bind(&localAddress);
    }
    status = m_stream.Connect(&m_remote, -1);
    if (!status.IsOk()) return Abandon(status);

    (void)m_reader.Attach(&m_stream);
    (void)m_writer.SetOutput(&m_stream);
    // Switched on again for each connection, because a compressed start on an earlier one turned
    // it off.
    m_writer.SetAutoFlush(1);

    if (m_greetingMode == 1 || m_greetingMode == 2) {
        status = Greet();
        if (!status.IsOk()) return Abandon(status);
    }
    // Without a plugin both starts return code 0 before sending anything, and the session goes on
    // in plain text.
    status = m_compress != 0 ? StartSSLCompress() : StartSSL();
    if (!status.IsOk()) return Abandon(status);
    return CStatus(0);
}

CStatus CMgmAccessSession::Greet() {
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    // The two writes together form "CMDVER"; no line feed is added here, unlike in later commands.
    CStatus status = m_writer.Write("CMD");
    if (status.IsOk()) status = m_writer.Write("VER");
    if (status.IsOk()) status = m_writer.Flush(1, 1);
    if (!status.IsOk()) return status;
    CBasicString line;
    status = ReadWholeLine(m_reader, line);
    if (!status.IsOk()) return status;
    line.Trim(kLineSpace);
    if (!IsGreeting(line)) return CStatus(2, "Protocol Error: (%s)", line.CStr());
    // Connect calls this for modes 1 and 2 only, so the other branch means 2. No answer to this
    // choice is read here.
    status = m_writer.Write(m_greetingMode == 1 ? "CFB" : "CFC");
    if (status.IsOk()) status = m_writer.Flush(1, 1);
    return status;
}

CStatus CMgmAccessSession::StartSSL() {
    // Tested before the connection, so a session without a plugin succeeds even when it is not
    // connected.
    if (!m_pPlugin) return CStatus(0);
    if (!IsConnected()) return NotConnected();
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    CStatus status = WriteFlushed(CBasicString("%s\n", kSSLCommand).CStr());
    if (!status.IsOk()) return Abandon(status);
    CStatus reply(0);
    status = MgmReadReply(m_reader, reply, m_replyBody);
    if (!status.IsOk()) return Abandon(status);
    // A peer that refuses still talks plain text: a handshake would only fail.
    if (!reply.IsOk()) return Abandon(reply);
    // The reply just read was still plain text; from here on the plugin handles the traffic.
    return AttachPlugin();
}

// Follows the same steps as StartSSL but treats a refusal as a reason to fall back instead of a
// failure. Transport errors still close the socket.
CStatus CMgmAccessSession::StartSSLCompress() {
    if (!m_pPlugin) return CStatus(0);
    if (!IsConnected()) return NotConnected();
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    CStatus status = WriteFlushed("sslcompress\n");
    if (!status.IsOk()) return Abandon(status);
    CStatus reply(0);
    status = MgmReadReply(m_reader, reply, m_replyBody);
    if (!status.IsOk()) return Abandon(status);
    if (!reply.IsOk()) {
        // The compressing plugin was never attached: it can go at once.
        m_pPlugin = std::make_unique<CSSLPlugin>(&m_tlsContext);
        // Stays off after this call, so later connects ask for plain TLS directly until the owner
        // sets compression again.
        m_compress = 0;
        return StartSSL();
    }
    // One flush per command: the compressing plugin sync-flushes every write
    // it is given, and the socket stream hands it each command in one write.
    m_writer.SetAutoFlush(0);
    return AttachPlugin();
}

CStatus CMgmAccessSession::AttachPlugin() {
    // Bytes that arrived behind the reply line were sent in plain text; the
    // socket stream would hand them out ahead of the TLS data.
    const CMP2Buffer* streamBuffer = m_stream.GetReadBuffer();
    // Received bytes can wait in two places, the line reader and the socket stream, which may have
    // no buffer at all. Both must be empty before the plugin goes in.
    if (!m_reader.GetReadBuffer()->IsEmpty() || (streamBuffer != nullptr && !streamBuffer->IsEmpty())) {
        return Abandon(CStatus(2, "Protocol Error: (%s)", "data received before the TLS handshake"));
    }
    CStatus status = m_stream.SetPlugin(m_pPlugin.get());
    if (!status.IsOk()) return Abandon(status);
    CStatus reply(0);
    // This is a second reply, read after the plugin was attached; the first one only accepted the
    // command.
    status = MgmReadReply(m_reader, reply, m_replyBody);
    if (!status.IsOk()) return Abandon(status);
    if (!reply.IsOk()) return Abandon(reply);
    // Comes last because the owner's checks receive the TLS handle of the connection.
    status = CheckPeer();
    if (!status.IsOk()) return Abandon(status);
    return CStatus(0);
}

// Without owner checks a missing peer address is not an error. A check must return exactly 1; any
// other value rejects, and a rejected address skips the host check.
CStatus CMgmAccessSession::CheckPeer() {
    if (m_addressCheck == nullptr && m_hostCheck == nullptr) return CStatus(0);
    const CSockAddr* peer = m_stream.GetPeerAddress();
    if (peer == nullptr) return CStatus(2, "No Peer");
    if (m_addressCheck != nullptr && m_addressCheck(m_pPlugin->Handle(), peer->GetIPv4()) != 1) {
        return CStatus(2, "Connection rejected by administrator");
    }
    if (m_hostCheck != nullptr) {
        CBasicString host;
        peer->GetHostText(host);
        if (m_hostCheck(m_pPlugin->Handle(), host.CStr()) != 1) return CStatus(2, "Connection rejected by administrator");
    }
    return CStatus(0);
}

CStatus CMgmAccessSession::SendCommand(const char* command, CStatus& reply) {
    if (!IsConnected()) {
        reply = NotConnected();
        return reply;
    }
    CBasicString line(command != nullptr ? command : "");
    // Trimming comes before the line break test, so "getpub\n" is accepted as "getpub" while
    // "a\nb" is refused with nothing sent.
    line.Trim(kLineSpace);
    // A line break would make two commands of one, and two replies of one.
    if (line.FindOneOf("\r\n") >= 0) {
        reply = CStatus(7, "Command contains a line break");
        return reply;
    }
    line += "\n";
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    CStatus status = WriteFlushed(line.CStr());
    if (!status.IsOk()) {
        reply = status;
        return Abandon(status);
    }
    // A refusal by the peer ends up in `reply` while the returned status can still be code 0, so
    // callers must look at both.
    return ReadReply(reply);
}

CStatus CMgmAccessSession::ReadReply(CStatus& reply) {
    if (!IsConnected()) {
        reply = NotConnected();
        return reply;
    }
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    CBasicString line;
    CStatus status = ReadWholeLine(m_reader, line);
    if (!status.IsOk()) {
        // Emptied so that ReplyBody() does not show the body of an earlier reply after a failed
        // read.
        m_replyBody.Empty();
        reply = status;
        return Abandon(status);
    }
    return ParseReply(line, reply);
}

// A bad line without a body is fully consumed, so the next reply can still be found and the
// connection stays open. Once a body is announced, a failure leaves the position unknown.
CStatus CMgmAccessSession::ParseReply(const CBasicString& line, CStatus& reply) {
    CStatus status = MgmParseReply(m_reader, line, reply, m_replyBody);
    // A body that broke off leaves the rest of it where the next reply would be read.
    if (!status.IsOk() && HasBody(line)) return Abandon(status);
    return status;
}

CStatus CMgmAccessSession::ReadBodyLine(CBasicString& line) {
    if (!IsConnected()) {
        line.Empty();
        return NotConnected();
    }
    CStatus status = MgmReadBodyLine(m_reader, line);
    // Code 15 marks the regular end of the body and must not close the connection; other failures
    // do.
    if (!status.IsOk() && status.Code() != 15) return Abandon(status);
    return status;
}

CStatus CMgmAccessSession::GetPub(const char* remote, CBasicString& masterName, CBasicString& masterCert,
                                  CBasicString& licCert, const char* local) {
    // Cleared before anything can fail, so the caller never keeps values from an earlier call.
    masterName.Empty();
    masterCert.Empty();
    licCert.Empty();
    if (!IsConnected()) {
        CStatus status = Connect(remote, local);
        if (!status.IsOk()) return status;
    }
    CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
    CStatus reply(0);
    // SendCommand trims the trailing blank, so "getpub" is what goes out.
    CStatus status = SendCommand("getpub ", reply);
    if (!status.IsOk()) return Abandon(status);
    if (!reply.IsOk()) return CStatus(0);

    // Entries up to the "." line; a section line among them changes nothing.
    TConfSection entries(nullptr);
    CBasicString line;
    for (;;) {
        // Takes in entries until a line stops it and hands that line back. If it is not ".", the
        // loop continues and adds further entries to the same section.
        status = entries.ParseEntries(&m_reader, line, nullptr);
        if (!status.IsOk()) return Abandon(status);
        // Without a line the input ended: reading on would only wait out the time-out.
        if (line.IsEmpty()) return Abandon(CStatus(14, "Protocol Error: (%s)", "connection closed inside the reply"));
        line.Trim(kLineSpace);
        if (line == ".") break;
    }
    // A second reply follows the "." line. It has to be read even though the entries are complete,
    // or the next command would take it for its own.
    status = ReadReply(reply);
    if (!status.IsOk()) return Abandon(status);
    // Unlike a refusal of the command itself, an error at this point closes the socket and is
    // returned, and the texts stay empty.
    if (!reply.IsOk()) return Abandon(reply);

    (void)entries.GetValue("mastername", 0, masterName);
    (void)entries.GetValue("mastercert", 0, masterCert);
    (void)entries.GetValue("liccert", 0, licCert);
    return CStatus(0);
}

// The socket is closed whether or not "quit" was sent or answered. The result is the peer's
// verdict if a line arrived, otherwise the failure that prevented it.
CStatus CMgmAccessSession::Disconnect() {
    CStatus result(0);
    if (IsConnected()) {
        CRequestDeadlineScope deadline(m_stream, m_stream.ReceiveTimeout());
        result = WriteFlushed("quit\n");
        if (result.IsOk()) {
            CBasicString line;
            CStatus read = ReadWholeLine(m_reader, line);
            if (read.IsOk()) {
                (void)MgmParseReply(m_reader, line, result, m_replyBody);
            } else {
                result = read;
            }
        }
        (void)CloseSocket();
    } else {
        result = NotConnected();
    }
    // Reset on both paths, including a call on a session that was not connected.
    m_marker = "0";
    return result;
}
