/*
 * Drives CStreamSocket over real loopback connections against peers from testpeer, then checks the
 * tables that turn errno values into WinSock numbers and texts. A test typically scripts the
 * peer's steps, starts it, connects the socket and acts on it. It closes or shuts down the socket
 * before calling Finish where the peer reads until the connection ends. Results are judged by
 * status code, exact message and the byte count handed back, and often by asking the kernel about
 * the descriptor, so that the socket's own idea of its state is not taken on trust. FakePlugin
 * stands in for a stream plugin and records the calls it gets.
 */
#include "mp2iolib/Socket.h"
#include "mp2iolib/WinSock.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "testpeer/Loopback.h"

namespace {

using namespace std::chrono_literals;
using testpeer::Family;

// A plain copy of one status entry, so that whole chains can be compared with a table in a single
// expectation.
struct Entry {
    int code;
    std::string message;
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print entries when a
// comparison fails; without it the output would be raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.code << ", " << e.message << "}"; }

// Walks the chain from the newest entry to the oldest, so the outermost report comes first and its
// cause after it. An entry without a message becomes "-", which keeps it apart from one with an
// empty message.
std::vector<Entry> Entries(const CStatus& status) {
    std::vector<Entry> entries;
    for (const CStatusEntry* e = status.Newest(); e != nullptr; e = e->next) {
        entries.push_back({e->code, e->message ? e->message->CStr() : "-"});
    }
    return entries;
}

// Turns the text into a std::string, so it compares by content with expected texts put together at
// run time.
std::string Text(const CStatus& status) { return status.Text().CStr(); }

// Asks the kernel, while IsNonBlocking gives the socket's own view; tests check both to catch a
// disagreement. The descriptor must be open: for a closed one fcntl returns -1, which has the bit
// set and reads as true.
bool DescriptorIsNonBlocking(int descriptor) { return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0; }

// Receives until `count` bytes have arrived or a receive fails.
std::string ReceiveSome(CStreamSocket& socket, size_t count) {
    // TCP may deliver one message in several pieces, so a single receive is not enough to compare
    // a whole line. The result can be longer than count, because each receive asks for a full
    // buffer. The limit of 2 seconds holds for each receive, not for the total.
    std::string out;
    char buffer[256];
    while (out.size() < count) {
        int received = 0;
        // On failure the bytes so far are returned, and the caller's comparison then shows how
        // much had arrived.
        if (!socket.Receive(buffer, sizeof buffer, received, 0, 2).IsOk()) break;
        out.append(buffer, static_cast<size_t>(received));
    }
    return out;
}

TEST(StreamSocket, ConnectNamesTheSocketAndTalks) {
    struct Case {
        Family family;
        const char* familyName;
    };
    const Case cases[] = {{Family::kIPv4, "INET4"}, {Family::kIPv6, "INET6"}};
    for (const Case& c : cases) {
        testpeer::ScriptedPeer peer(c.family);
        peer.ExpectLine("ping").SendLine("pong").ReadUntilClosed();
        peer.Start();

        CStreamSocket socket;
        // CSockAddrStorage parses either family, which lets one loop body serve both rows.
        CSockAddrStorage address(peer.Endpoint().c_str());
        ASSERT_TRUE(socket.Connect(&address, 2).IsOk()) << peer.Endpoint();
        ASSERT_NE(socket.GetLocalAddress(), nullptr);
        ASSERT_NE(socket.GetPeerAddress(), nullptr);
        const std::string local = socket.GetLocalAddress()->ToString().CStr();
        // The name is built from the descriptor, the family and both ends, so it can be checked
        // only after the kernel has chosen the local port.
        EXPECT_EQ(std::string(socket.Name().CStr()), "STREAMSOCK(" + std::to_string(socket.Descriptor()) + "): " +
                                                         c.familyName + " (" + local + " -> " + peer.Endpoint() + ")");
        EXPECT_EQ(std::string(socket.GetPeerAddress()->ToString().CStr()), peer.Endpoint());
        sockaddr_storage raw{};
        socklen_t length = sizeof raw;
        // The stored local address must match what the kernel reports for this descriptor, not
        // merely look plausible.
        ASSERT_EQ(getsockname(socket.Descriptor(), reinterpret_cast<sockaddr*>(&raw), &length), 0);
        EXPECT_TRUE(socket.GetLocalAddress()->Equals(&raw, static_cast<int>(length)));
        // A connect with a time-out must leave the socket in its blocking mode, in the object as
        // well as in the kernel.
        EXPECT_FALSE(socket.IsNonBlocking());
        EXPECT_FALSE(DescriptorIsNonBlocking(socket.Descriptor()));

        int sent = 0;
        // A time-out of -1 selects the one configured on the socket.
        ASSERT_TRUE(socket.Send("ping\r\n", 6, sent, 0, -1).IsOk());
        EXPECT_EQ(sent, 6);
        EXPECT_EQ(ReceiveSome(socket, 6), "pong\r\n");

        // The peer's script ends with reading until the connection closes, so the socket has to be
        // closed before Finish.
        ASSERT_TRUE(socket.Close().IsOk());
        EXPECT_EQ(socket.Descriptor(), -1);
        // Close also drops the name and both addresses, so nothing of the old connection can be
        // read from the idle socket.
        EXPECT_STREQ(socket.Name().CStr(), "");
        EXPECT_EQ(socket.GetPeerAddress(), nullptr);
        EXPECT_EQ(socket.GetLocalAddress(), nullptr);
        EXPECT_TRUE(peer.Finish()) << peer.Failures();
        EXPECT_EQ(peer.Transcript(), "ping\r\n");
    }
}

TEST(StreamSocket, RefusedConnectFailsAndTheNextConnectStartsAfresh) {
    testpeer::ClosedPort closed;
    CStreamSocket socket;
    CSockAddrIN refused(closed.Endpoint().c_str());
    CStatus status = socket.Connect(&refused, 2);
    EXPECT_EQ(status.Code(), 2);
    EXPECT_EQ(Text(status), "IOStreamSock: Connect(" + closed.Endpoint() + ") connection refused");
    EXPECT_EQ(socket.GetPeerAddress(), nullptr);
    // A refused connect gives up its descriptor. After a time-out, by contrast, the descriptor
    // stays open.
    EXPECT_EQ(socket.Descriptor(), -1);

    testpeer::ScriptedPeer peer;
    peer.ReadUntilClosed();
    peer.Start();
    // The same socket object is used again, to show that the failure leaves nothing behind that
    // hinders a new connect.
    CSockAddrIN live(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&live, 2).IsOk());
    EXPECT_EQ(std::string(socket.GetPeerAddress()->ToString().CStr()), peer.Endpoint());
    ASSERT_TRUE(socket.Close().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

TEST(StreamSocket, ConnectToAFullAcceptQueueTimesOut) {
    testpeer::FullBacklogListener listener;
    // If the queue had room, the connect would succeed at once and the time-out would not be
    // tested.
    ASSERT_TRUE(listener.IsFull());
    CStreamSocket socket;
    // The limit is set on the socket and the call below passes -1, so this also checks that the
    // stored value is used.
    ASSERT_TRUE(socket.SetConnectTimeout(1).IsOk());
    CSockAddrIN address(listener.Endpoint().c_str());
    CStatus status = socket.Connect(&address, -1);
    EXPECT_EQ(status.Code(), 12);
    EXPECT_EQ(Text(status), "IOStreamSock: Connect(" + listener.Endpoint() + "): TIMEOUT");
    EXPECT_EQ(socket.GetPeerAddress(), nullptr);
    // The descriptor survives the time-out, so its blocking mode must have been restored on this
    // path too.
    ASSERT_GE(socket.Descriptor(), 0);
    EXPECT_FALSE(socket.IsNonBlocking());
    EXPECT_FALSE(DescriptorIsNonBlocking(socket.Descriptor()));
    EXPECT_EQ(socket.ConnectTimeout(), 1);  // a failure changes no time-out
}

TEST(StreamSocket, ConnectOnANonBlockingSocketReportsWouldBlock) {
    testpeer::FullBacklogListener listener;
    ASSERT_TRUE(listener.IsFull());
    CStreamSocket socket;
    // Creating the descriptor first means that the mode is changed on a live socket, before any
    // connect. The name then has the family but no addresses.
    ASSERT_TRUE(socket.Create(kFamIPv4, nullptr).IsOk());
    EXPECT_EQ(std::string(socket.Name().CStr()), "STREAMSOCK(" + std::to_string(socket.Descriptor()) + "): INET4");
    socket.SetNonBlock(1);
    ASSERT_TRUE(socket.IsNonBlocking());
    CSockAddrIN address(listener.Endpoint().c_str());
    CStatus status = socket.Connect(&address, 1);
    EXPECT_EQ(status.Code(), 13);
    // A connect that would block is reported by its code alone. There is no entry in the chain, so
    // callers must test the code and not look for a message.
    EXPECT_EQ(status.Newest(), nullptr);
    // The connection is not established yet, so no peer address may be shown.
    EXPECT_EQ(socket.GetPeerAddress(), nullptr);
    EXPECT_TRUE(DescriptorIsNonBlocking(socket.Descriptor()));

    // The next connect starts on a new descriptor that keeps the chosen mode.
    status = socket.Connect(&address, 1);
    EXPECT_EQ(status.Code(), 13);
    EXPECT_TRUE(DescriptorIsNonBlocking(socket.Descriptor()));
}

TEST(StreamSocket, ASecondConnectClosesTheFirstConnection) {
    testpeer::Listener listener;
    CStreamSocket socket;
    CSockAddrIN address(listener.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    // The local port identifies the connection: a second connect that kept the old one would show
    // the same number.
    const int firstPort = socket.GetLocalAddress()->Port();
    // The peer side of the first connection is held open here, so that its end can be observed
    // later.
    testpeer::Connection first(listener.Accept(2s));
    ASSERT_GE(first.Descriptor(), 0);

    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    EXPECT_NE(socket.GetLocalAddress()->Port(), firstPort);
    std::string rest, error;
    // Reaching the end of the stream shows that the old descriptor was really closed and not just
    // forgotten.
    EXPECT_TRUE(first.ReadUntilClosed(rest, 2s, error)) << error;
    testpeer::Connection second(listener.Accept(2s));
    EXPECT_GE(second.Descriptor(), 0);
}

// Small writes go out at once on every connection the socket makes, also on
// the new descriptor of a second connect.
TEST(StreamSocket, NoDelayHoldsForEveryConnect) {
    testpeer::Listener listener;
    CStreamSocket socket;
    // There is no descriptor yet, so the setting has to be remembered and applied when a connect
    // creates one.
    socket.SetNoDelay(1);
    CSockAddrIN address(listener.Endpoint().c_str());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
        testpeer::Connection peer(listener.Accept(2s));
        int value = 0;
        ASSERT_TRUE(socket.GetSockOption("TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, value).IsOk());
        // Only zero against nonzero is checked, because a set flag need not be reported as 1.
        EXPECT_NE(value, 0);
    }
    // On a connected socket the change takes effect at once, without another connect.
    socket.SetNoDelay(0);
    // The preset differs from the expected value, so a read that stores nothing cannot pass.
    int value = 1;
    ASSERT_TRUE(socket.GetSockOption("TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, value).IsOk());
    EXPECT_EQ(value, 0);
}

// A signal that interrupts the wait must not shorten it.
void IgnoreSignal(int) {}

TEST(StreamSocket, ReceiveTimesOutAfterInterruptedWaits) {
    testpeer::ScriptedPeer peer;
    // The peer stays silent for far longer than the one second limit, so neither data nor a close
    // can end the wait.
    peer.Sleep(10s);
    peer.Start();
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());

    struct sigaction action {}, previous {};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: poll() returns EINTR
    sigemptyset(&action.sa_mask);
    // A handler is required, because the default action of SIGUSR1 would end the process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    // The thread is captured here and not inside the lambda, where pthread_self would name the
    // interrupter and the signals would miss the waiting thread.
    const pthread_t self = pthread_self();
    std::thread interrupter([self] {
        // The signals fall at about 200, 400 and 600 milliseconds, all within the wait of one
        // second.
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(200ms);
            pthread_kill(self, SIGUSR1);
        }
    });
    char buffer[16];
    // The odd start value shows that a failed receive resets the count to 0.
    int received = 7;
    const auto started = std::chrono::steady_clock::now();
    CStatus status = socket.Receive(buffer, sizeof buffer, received, 0, 1);
    const auto waited = std::chrono::steady_clock::now() - started;
    // All signals must have been sent before the old action returns, since a late one would then
    // meet the default action.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(status.Code(), 12);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() TIMEOUT");
    EXPECT_EQ(received, 0);
    // A wait ended by the first signal would last about 200 milliseconds. The bound sits a little
    // below one second to allow for timer rounding.
    EXPECT_GE(waited, 900ms);  // not cut short by the signals
}

TEST(StreamSocket, ZeroTimeOutWaitsWithoutLimit) {
    testpeer::ScriptedPeer peer;
    // The pause makes the difference visible: if 0 meant "do not wait", the read would fail before
    // the text arrives.
    peer.Sleep(300ms).Send("late").ReadUntilClosed();
    peer.Start();
    CStreamSocket socket;
    ASSERT_TRUE(socket.SetReceiveTimeout(0).IsOk());
    CSockAddrIN address(peer.Endpoint().c_str());
    // The limit of 0 is given as an argument here and as a setting for the receive, so both routes
    // are covered.
    ASSERT_TRUE(socket.Connect(&address, 0).IsOk());
    char buffer[16];
    int received = 0;
    // Read takes no time-out argument and uses the receive time-out stored on the socket.
    ASSERT_TRUE(socket.Read(buffer, sizeof buffer, received, 0).IsOk());
    EXPECT_EQ(std::string(buffer, received), "late");
    ASSERT_TRUE(socket.Close().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

TEST(StreamSocket, PeerCloseThenClosedSocket) {
    testpeer::ScriptedPeer peer;
    peer.SendLine("bye").Close();
    peer.Start();
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    // The data is taken first, because bytes that arrived before the close are still delivered
    // ahead of the end of the stream.
    EXPECT_EQ(ReceiveSome(socket, 5), "bye\r\n");
    char buffer[16];
    int received = 7;
    // An orderly close has its own code, 15, which differs from the 11 given for a broken
    // connection.
    CStatus status = socket.Receive(buffer, sizeof buffer, received, 0, 2);
    EXPECT_EQ(status.Code(), 15);
    EXPECT_EQ(Text(status), "IOStreamSock: Receive() peer closed connection");
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(peer.Finish()) << peer.Failures();

    ASSERT_TRUE(socket.Close().IsOk());
    int sent = 7;
    struct Case {
        CStatus status;
        int count;
    };
    // Initialisers in braces are evaluated from left to right, so the count in each row is read
    // after the call beside it has run. The first send therefore has to turn the 7 into 0. An
    // empty send fails too, although it succeeds on a connected socket. The shutdown calls have no
    // count, so their rows hold a plain 0.
    const Case cases[] = {
        {socket.Receive(buffer, sizeof buffer, received, 0, 1), received},
        {socket.Read(buffer, sizeof buffer, received, 0), received},
        {socket.Send("x", 1, sent, 0, 1), sent},
        {socket.Send("", 0, sent, 0, 1), sent},
        {socket.ShutdownRead(), 0},
        {socket.ShutdownWrite(), 0},
        {socket.Shutdown(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.Code(), 17);
        EXPECT_EQ(Text(c.status), "IODesc: descriptor not initialized");
        EXPECT_EQ(c.count, 0);
    }
}

TEST(StreamSocket, SendAndReceiveLengthChecks) {
    testpeer::ScriptedPeer peer;
    peer.ReadUntilClosed();
    peer.Start();
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    struct Case {
        int length;
        bool send;
        int code;
        const char* message;
    };
    // A length of 0 is a valid send that does nothing, while a negative length is refused with the
    // value in the message. "No error." is the text of a successful status.
    const Case cases[] = {
        {0, true, 0, "No error."},
        {-1, true, 7, "IOStreamSock: negative buffer size (-1) passed"},
        {-5, false, 7, "IOStreamSock: negative buffer size (-5) passed"},
    };
    for (const Case& c : cases) {
        char buffer[4] = {};
        // The preset 9 shows that the count is cleared in each case, also when the length is
        // refused.
        int count = 9;
        CStatus status = c.send ? socket.Send(buffer, c.length, count, 0, 1) : socket.Receive(buffer, c.length, count, 0, 1);
        EXPECT_EQ(status.Code(), c.code) << c.length;
        EXPECT_STREQ(status.Text().CStr(), c.message);
        EXPECT_EQ(count, 0);
    }
    // Ending the write direction is enough for the peer to finish reading, so no full close is
    // needed.
    ASSERT_TRUE(socket.ShutdownWrite().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    // An empty transcript confirms that neither the empty nor the refused send put bytes on the
    // wire.
    EXPECT_EQ(peer.Transcript(), "");
}

TEST(StreamSocket, BlockingSendTimesOutAndStaysBlocking) {
    testpeer::ScriptedPeer peer;
    peer.Sleep(10s);  // never reads
    peer.Start();

    CSockConfig config;
    // Small buffers on a peer that does not read make the send stall soon. They are part of the
    // configuration given to Create, so they are in place before the connect.
    config.sendBuffer = 4096;
    config.receiveBuffer = 4096;
    config.connectTimeout = 2;
    config.receiveTimeout = 3;
    config.sendTimeout = 1;
    CStreamSocket socket;
    ASSERT_TRUE(socket.Create(kFamIPv4, &config).IsOk());
    // Three different values are used, so that a mix-up between the time-outs would be noticed.
    EXPECT_EQ(socket.ConnectTimeout(), 2);
    EXPECT_EQ(socket.ReceiveTimeout(), 3);
    EXPECT_EQ(socket.SendTimeout(), 1);
    int sendBuffer = 0;
    ASSERT_TRUE(socket.GetSockOption("SNDBUF", SOL_SOCKET, SO_SNDBUF, sendBuffer).IsOk());
    EXPECT_EQ(sendBuffer, 2 * 4096);  // Linux reports twice what was set

    CSockAddrIN address(peer.Endpoint().c_str());
    // The connect keeps the descriptor made by Create along with its settings, and -1 picks the
    // configured limit of 2 seconds.
    ASSERT_TRUE(socket.Connect(&address, -1).IsOk());
    // 16 << 20 is 16,777,216 bytes, far more than the buffers on both sides can take in.
    const std::string payload(16 << 20, 'p');
    int sent = 0;
    CStatus status = socket.Write(payload.data(), static_cast<int>(payload.size()), sent, 0);
    EXPECT_EQ(status.Code(), 12);
    EXPECT_EQ(Text(status), "IOStreamSock: Send() TIMEOUT");
    // A time-out does not mean that nothing was sent: the count tells how many bytes were accepted
    // before the stall, and a caller needs it to know where the stream stands.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(payload.size()));
    // Time-outs on a send must not leave the mode changed, just as with connect.
    EXPECT_FALSE(socket.IsNonBlocking());
    EXPECT_FALSE(DescriptorIsNonBlocking(socket.Descriptor()));
}

TEST(StreamSocket, WritingToAResetPeerFailsWithoutKillingTheProcess) {
    testpeer::ScriptedPeer peer;
    peer.ExpectLine("hello").CloseAbortive();
    peer.Start();
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());

    struct sigaction current {};
    // A null new action makes sigaction read the current one without changing it. The value is
    // also kept for restoring at the end.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);  // the socket layer's start-up ignores it
    EXPECT_TRUE(WinSockStarted());

    int sent = 0;
    ASSERT_TRUE(socket.Send("hello\n", 6, sent, 0, 2).IsOk());
    // Waiting for the script to finish makes sure the peer has already dropped the connection
    // before the calls below are tried.
    ASSERT_TRUE(peer.Finish()) << peer.Failures();

    // With SIGPIPE at its default, only MSG_NOSIGNAL keeps this process alive.
    signal(SIGPIPE, SIG_DFL);
    char buffer[8];
    int received = 0;
    // The order matters. The first call after the reset collects the pending error, ECONNRESET.
    // The sends that follow find a dead connection and get EPIPE, which the errno table turns into
    // "cannot send after shutdown".
    CStatus receive = socket.Receive(buffer, sizeof buffer, received, 0, 2);
    CStatus send = socket.Send("more", 4, sent, 0, 2);
    CStatus again = socket.Send("more", 4, sent, 0, 2);
    // The old action is put back before the checks, so that later tests again run with SIGPIPE
    // ignored.
    sigaction(SIGPIPE, &current, nullptr);

    EXPECT_EQ(receive.Code(), 11);
    EXPECT_EQ(Text(receive), "IOStreamSock: Receive() connection reset by peer");
    EXPECT_EQ(send.Code(), 11);
    EXPECT_EQ(Text(send), "IOStreamSock: Send() cannot send after shutdown");
    // Repeating the send gives the same code, so the broken state is lasting and not reported just
    // once.
    EXPECT_EQ(again.Code(), 11);
    EXPECT_EQ(sent, 0);
}

TEST(StreamSocket, ShutdownWriteEndsThePeersRead) {
    testpeer::ScriptedPeer peer;
    // The peer answers only after it has seen the end of its input, so "done" can arrive only if
    // the write direction was closed and the read direction was not.
    peer.ReadUntilClosed().SendLine("done");
    peer.Start();
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    int sent = 0;
    ASSERT_TRUE(socket.Send("last", 4, sent, 0, -1).IsOk());
    ASSERT_TRUE(socket.ShutdownWrite().IsOk());
    EXPECT_EQ(ReceiveSome(socket, 6), "done\r\n");  // reading still works
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
    EXPECT_EQ(peer.Transcript(), "last");
}

TEST(StreamSocket, BindChecksWhatIsAlreadyBound) {
    // This listener occupies a port, which the last row of the table below then tries to bind.
    testpeer::Listener busy;
    CStreamSocket socket;
    // Port 0 lets the kernel choose a free port, so the bound address has to be read back from the
    // socket.
    CSockAddrIN any("127.0.0.1:0");
    ASSERT_TRUE(socket.Bind(&any).IsOk());
    const CSockAddr* local = socket.GetLocalAddress();
    ASSERT_NE(local, nullptr);
    // Kept as text, because the local address is asked for again after the connect and compared
    // with this one.
    const std::string bound = local->ToString().CStr();
    // The name of a bound but unconnected socket ends with a blank after the bracket.
    EXPECT_EQ(std::string(socket.Name().CStr()),
              "STREAMSOCK(" + std::to_string(socket.Descriptor()) + "): INET4 (" + bound + ") ");
    const CSockAddrIN same(bound.c_str());
    const CSockAddrIN other("127.0.0.2:0");
    const CSockAddrIN6 v6("[::1]:0");
    const CSockAddrIN inUse(busy.Endpoint().c_str());

    struct Case {
        const CSockAddr* address;
        bool fresh;  // on a socket with a new IPv4 descriptor instead
        int code;
        std::string message;
    };
    // Binding again to the same address succeeds without change, while another address is refused
    // with the one already held. The row for the port in use needs an unbound socket, since a
    // bound one would answer "already bound" first.
    const Case cases[] = {
        {&same, false, 0, "No error."},
        {&other, false, 2, "IOSock: Bind(127.0.0.2:0): already bound to " + bound},
        {nullptr, false, 7, "IOSock: Bind(NULL): Null pointer passed"},
        {&v6, true, 7, "IOSock: Bind([::1]:0): socket(INET4) address(INET6) family mismatch"},
        {&inUse, true, 2, "IOSock: Bind(" + busy.Endpoint() + ") address in use"},
    };
    for (const Case& c : cases) {
        CStreamSocket fresh;
        // Create gives the fresh socket its IPv4 descriptor; the family mismatch is judged against
        // that.
        if (c.fresh) {
            ASSERT_TRUE(fresh.Create(kFamIPv4, nullptr).IsOk());
        }
        // Both operands are the same kind of object, so the expression yields a reference and Bind
        // acts on the real socket, not on a copy.
        CStatus status = (c.fresh ? fresh : socket).Bind(c.address);
        EXPECT_EQ(status.Code(), c.code) << c.message;
        EXPECT_EQ(Text(status), c.message);
    }

    // A connect goes out from the bound address.
    testpeer::ScriptedPeer peer;
    peer.ReadUntilClosed();
    peer.Start();
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    // The connect must reuse the bound descriptor: a new one would go out from a port chosen by
    // the kernel.
    EXPECT_EQ(std::string(socket.GetLocalAddress()->ToString().CStr()), bound);
    ASSERT_TRUE(socket.Close().IsOk());
    EXPECT_TRUE(peer.Finish()) << peer.Failures();
}

TEST(StreamSocket, OperationsWithoutDescriptor) {
    CStreamSocket socket;
    int value = 0;
    const CSockConfig config;
    struct Case {
        CStatus status;
        std::vector<Entry> entries;
    };
    // Comparing whole chains shows where the message is built. ApplyConfig puts its own entry on
    // top of the one from the descriptor layer, while the option calls report a single entry that
    // carries their arguments. The linger flag is printed as "on" or "off".
    const Case cases[] = {
        {socket.Create(0, nullptr), {{9, "IOSock: Create() no address family specified "}}},
        {socket.ApplyConfig(&config),
         {{2, "IOSock: ApplyConfig() no valid descriptor"}, {17, "IODesc: descriptor not initialized"}}},
        {socket.SetSockOption("REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1),
         {{17, "IOSock: SetSockOption(REUSEADDR,1) socket not initialized"}}},
        {socket.GetSockOption("ERROR", SOL_SOCKET, SO_ERROR, value),
         {{17, "IOSock: GetSockOption(ERROR) socket not initialized"}}},
        {socket.SetLingerTime(1, 5), {{17, "IOSock: SetLingerTime(on,5) socket not initialized"}}},
        {socket.SetLingerTime(0, 5), {{17, "IOSock: SetLingerTime(off,5) socket not initialized"}}},
        {socket.ApplyNonBlock(1), {{17, "IOSock: SetNonBlock(1) socket not initialized"}}},
        {socket.Connect(nullptr, 1), {{7, "IOStreamSock: Connect(NULL): Null pointer passed"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Entries(c.status), c.entries);
    // The failed ApplyNonBlock(1) above must not leave the socket believing that it is
    // non-blocking.
    EXPECT_FALSE(socket.IsNonBlocking());
    EXPECT_EQ(socket.DefaultBufferSize(), 32768);
    EXPECT_STREQ(socket.TypeName(), "STREAMSOCK");
    EXPECT_TRUE(socket.SupportsFamily(kFamIPv4));
    EXPECT_TRUE(socket.SupportsFamily(kFamIPv6));
    EXPECT_FALSE(socket.SupportsFamily(AF_UNIX));
}

TEST(StreamSocket, OptionsLingerAndDestructionOnALiveDescriptor) {
    // Declared outside the block, because the number is needed after the socket is gone.
    int descriptor;
    {
        CStreamSocket socket;
        ASSERT_TRUE(socket.Create(kFamIPv6, nullptr).IsOk());
        descriptor = socket.Descriptor();
        ASSERT_TRUE(socket.SetSockOption("REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1).IsOk());
        int value = 0;
        ASSERT_TRUE(socket.GetSockOption("REUSEADDR", SOL_SOCKET, SO_REUSEADDR, value).IsOk());
        EXPECT_EQ(value, 1);
        ASSERT_TRUE(socket.SetLingerTime(1, 7).IsOk());
        linger current{};
        socklen_t length = sizeof current;
        // The linger values are read straight from the kernel, so a call that merely stored them
        // in the object would fail.
        ASSERT_EQ(getsockopt(descriptor, SOL_SOCKET, SO_LINGER, &current, &length), 0);
        EXPECT_EQ(current.l_onoff, 1);
        EXPECT_EQ(current.l_linger, 7);
        // An option number the kernel does not know gives ENOPROTOOPT, which becomes "bad protocol
        // option". The name in the message is whatever the caller passed.
        CStatus failed = socket.SetSockOption("BOGUS", SOL_SOCKET, 12345, 1);
        EXPECT_EQ(Text(failed), "IOSock: SetSockOption(BOGUS,1) bad protocol option");
        EXPECT_EQ(Text(socket.GetSockOption("BOGUS", SOL_SOCKET, 12345, value)),
                  "IOSock: GetSockOption(BOGUS) bad protocol option");
    }
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);  // the destructor closed it
}

// A plugin that records how the socket uses it.
class FakePlugin : public CMP2StreamPlugin {
public:
    // Bytes that Read hands out, removed from the front as they are taken.
    std::string input;
    // Independent of the input length, so a test has to set both to imitate bytes held by the
    // plugin.
    int pending = 0;
    int readFailure = 0;   // what Read returns once the input is used up
    int writeResult = 0;   // 0: accept everything
    std::string errorText;
    // One list for all recorded calls, so that their order can be checked as well as their number.
    std::vector<std::string> calls;

    CStatus Start(CStreamSocket* socket, int descriptor) override {
        calls.push_back("start " + std::to_string(descriptor));
        // Passing the call on to the base class is what makes Socket() return the attached socket.
        return CMP2StreamPlugin::Start(socket, descriptor);
    }
    CStatus Stop() override {
        calls.push_back("stop");
        return CStatus(0);
    }
    CBasicString ErrorText(int) override { return CBasicString(errorText.c_str()); }
    int Pending() override { return pending; }
    int Read(void* buffer, int length, int) override {
        // With the default of 0, an exhausted input looks like the end of the stream, and the
        // socket must use ErrorText to tell an end from a failure.
        if (input.empty()) return readFailure;
        // At most length bytes are handed out, and the rest stays for the next call.
        const int n = std::min(length, static_cast<int>(input.size()));
        input.copy(static_cast<char*>(buffer), static_cast<size_t>(n));
        input.erase(0, static_cast<size_t>(n));
        return n;
    }
    int Write(const void*, int length, int, int timeoutSeconds) override {
        calls.push_back("write " + std::to_string(length) + " in " + std::to_string(timeoutSeconds) + "s");
        return writeResult == 0 ? length : writeResult;
    }
    void SetNonBlock(int flag) override {
        calls.push_back("nonblock " + std::to_string(flag));
        CMP2StreamPlugin::SetNonBlock(flag);
    }
};

TEST(StreamSocket, PluginCarriesReadsAndWrites) {
    testpeer::ScriptedPeer peer;
    peer.Sleep(10s);  // sends nothing: any wait would time out
    peer.Start();
    // Both plugins are declared before the socket, so they are destroyed after it; the socket
    // works with pointers to them.
    FakePlugin plugin, replacement;
    CStreamSocket socket;
    CSockAddrIN address(peer.Endpoint().c_str());
    ASSERT_TRUE(socket.Connect(&address, 2).IsOk());
    ASSERT_TRUE(socket.SetPlugin(&plugin).IsOk());
    EXPECT_EQ(plugin.Socket(), &socket);

    // Bytes the plugin holds are read without waiting for the network.
    plugin.input = "decrypted";
    // "decrypted" has 9 characters. The value is not lowered afterwards, so the reads below do not
    // wait for the silent peer either.
    plugin.pending = 9;
    char buffer[32];
    int received = 0;
    ASSERT_TRUE(socket.Receive(buffer, sizeof buffer, received, 0, 1).IsOk());
    EXPECT_EQ(std::string(buffer, received), "decrypted");

    struct ReadCase {
        const char* errorText;
        int code;
        const char* message;
    };
    // Read returns 0 in both rows and the error text decides: empty means that the peer closed,
    // with code 15, and a text means a failure, with code 11 and the text in the message.
    const ReadCase reads[] = {
        {"", 15, "IOStreamSock: Receive() peer closed connection"},
        {"tls alert", 11, "IOStreamSock: Receive() tls alert"},
    };
    for (const ReadCase& c : reads) {
        plugin.errorText = c.errorText;
        CStatus status = socket.Receive(buffer, sizeof buffer, received, 0, 1);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_STREQ(status.Text().CStr(), c.message);
        EXPECT_EQ(received, 0);
    }

    int sent = 0;
    ASSERT_TRUE(socket.Send("abc", 3, sent, 0, -1).IsOk());
    EXPECT_EQ(sent, 3);
    // From here on writes fail, and the reason comes from the plugin's own text, not from errno.
    plugin.writeResult = -1;
    plugin.errorText = "write refused";
    CStatus status = socket.Send("abc", 3, sent, 0, 4);
    EXPECT_EQ(status.Code(), 11);
    EXPECT_EQ(Text(status), "IOStreamSock: Send() write refused");
    const int descriptor = socket.Descriptor();
    // Each write is enclosed by switching the plugin to non-blocking and back, also when it fails.
    // The limit reaches the plugin in seconds: -1 arrives as the socket's default of 10, an
    // explicit 4 unchanged.
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"start " + std::to_string(descriptor), "nonblock 1",
                                                       "write 3 in 10s", "nonblock 0", "nonblock 1", "write 3 in 4s",
                                                       "nonblock 0"}));
    EXPECT_FALSE(DescriptorIsNonBlocking(descriptor));

    plugin.calls.clear();
    ASSERT_TRUE(socket.SetPlugin(&replacement).IsOk());
    // Replacing a plugin stops the old one, exactly once, and makes no other call on it.
    EXPECT_EQ(plugin.calls, std::vector<std::string>{"stop"});
    ASSERT_TRUE(socket.Close().IsOk());
    // The replacement is started on the same descriptor, and closing the socket stops it and
    // detaches it.
    EXPECT_EQ(replacement.calls, (std::vector<std::string>{"start " + std::to_string(descriptor), "stop"}));
    EXPECT_EQ(socket.GetPlugin(), nullptr);
}

TEST(WinSock, ErrorTexts) {
    struct Case {
        int code;
        const char* text;
    };
    // The last three rows cover numbers without an entry: 0, 10000 and kWSAUnknown share one
    // fallback text, so the result is a usable string for them too.
    const Case cases[] = {
        {10013, "permission denied"},
        {10048, "address in use"},
        {10049, "cannot assign requested address"},
        {10047, "address family not supported by protocol"},
        {10037, "operation already in progress"},
        {10053, "software caused connection abort"},
        {10061, "connection refused"},
        {10054, "connection reset by peer"},
        {10039, "destination address required"},
        {10014, "bad address"},
        {10064, "host is down"},
        {10065, "no route to host"},
        {10036, "operation in progress"},
        {10004, "interrupted system call"},
        {10022, "invalid argument"},
        {10056, "already connected"},
        {10024, "to many open files"},
        {10040, "message too long"},
        {10050, "network is down"},
        {10052, "network dropped connection on reset"},
        {10051, "network is unreachable"},
        {10055, "no buffer space available"},
        {10042, "bad protocol option"},
        {10057, "socket is not connected"},
        {10038, "socket operation on non-socket"},
        {10045, "operation not supported"},
        {10046, "protocol family not supported"},
        {10067, "too may processes"},
        {10043, "protocol not supported"},
        {10041, "wrong protocol for socket"},
        {10058, "cannot send after shutdown"},
        {10044, "socket type not supported"},
        {10060, "connection timeout"},
        {10035, "resource temporarily unavailable"},
        {6, "invalid handle"},
        {87, "invalid parameter"},
        {10104, "invalid procedure table"},
        {10105, "invalid provider version number"},
        {997, "overlapped operation will complete later"},
        {996, "overlapped IO event not in signaled state"},
        {8, "not enough memory"},
        {10093, "successful WSAStartup not yet performed"},
        {11004, "valid name, no data record of requested type"},
        {0, "unknown socket error"},
        {10000, "unknown socket error"},
        {kWSAUnknown, "unknown socket error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(WinSockErrorText(c.code), c.text) << c.code;
}

TEST(WinSock, ErrnoMapsToWinSockNumbers) {
    struct Case {
        int errnoValue;
        int code;
    };
    // Some errors share a number: EPIPE and ESHUTDOWN both give 10058, and ENOTSOCK and EBADF both
    // give 10038. ENOENT stands for errors that have no counterpart and gives kWSAUnknown.
    const Case cases[] = {
        {0, 0},
        {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {EINTR, 10004},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {ETIMEDOUT, 10060},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {EAFNOSUPPORT, 10047},
        {ENOTSOCK, 10038},
        {EBADF, 10038},
        {ENOTCONN, 10057},
        {EISCONN, 10056},
        {EMFILE, 10024},
        {ENOBUFS, 10055},
        {EMSGSIZE, 10040},
        {EPIPE, 10058},
        {ESHUTDOWN, 10058},
        {EACCES, 10013},
        {EFAULT, 10014},
        {EINVAL, 10022},
        {ECONNABORTED, 10053},
        {EHOSTDOWN, 10064},
        {ENETDOWN, 10050},
        {ENETRESET, 10052},
        {EPROTONOSUPPORT, 10043},
        {EPROTOTYPE, 10041},
        {ENOPROTOOPT, 10042},
        {ESOCKTNOSUPPORT, 10044},
        {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046},
        {EDESTADDRREQ, 10039},
        {ENOMEM, 8},
        {ENOENT, kWSAUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(WinSockErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    // errno is set anew before each call, so a check does not depend on the call before it leaving
    // errno alone.
    errno = ECONNRESET;
    EXPECT_EQ(LastSocketError(), 10054);
    errno = ECONNRESET;
    EXPECT_STREQ(LastSocketErrorText(), "connection reset by peer");
    errno = ENOENT;
    EXPECT_STREQ(LastSocketErrorText(), "unknown socket error");
    // Starting twice must succeed both times, so code that needs the socket layer may call this
    // without knowing whether it is already running.
    EXPECT_TRUE(StartWinSock().IsOk());
    EXPECT_TRUE(StartWinSock().IsOk());
}

}  // namespace
