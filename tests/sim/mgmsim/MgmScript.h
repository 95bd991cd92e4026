#pragma once

// What the management-protocol peer does on one connection, step by step:
// built in code by a test, or read from a script file for runs by hand.
//
//     mgmsim::Script script;
//     script.Greeting("mgmaccessd v3 1", "CFB")
//           .AcceptSsl()
//           .Command("getpub", {"+ here", "mastername = fd1", ".", "+ OK"})
//           .Command("quit", {"+ bye"})
//           .Close();
//
// Script files hold one step per line, a keyword and (after one blank) its
// text, in which \n, \r, \t, \\ and \xHH stand for their bytes; "#" starts a
// comment line:
//
//     expect TEXT          the client sends exactly these bytes
//     expect-line TEXT     the client sends TEXT and a line feed
//     send TEXT            sends the bytes
//     send-line TEXT       sends TEXT and a line feed
//     handshake [CERT]     TLS server handshake; CERT: loopback (default),
//                          other-name (a certificate for another host),
//                          self-signed (one no one trusts)
//     handshake-fails [CERT]  a handshake the client must abort
//     hello-then-close     reads the client's TLS hello, then closes
//     deflate              raw deflate inside TLS from now on
//     close-notify         ends TLS cleanly (the connection stays open)
//     drop-tls             leaves TLS without close_notify and reads plain
//                          text from the next byte (fails when the client
//                          sent anything inside TLS that was not read yet)
//     expect-line-prefix TEXT  the client sends a line that begins with TEXT
//     sleep MS             waits
//     expect-close         the client closes without sending more
//     drain                reads whatever comes until the client closes
//     close                closes the connection
//     close-abortive       closes with a reset
//     step-limit MS        how long each later step may wait (default 5000)
//
// Thread-safety: a script is a value; build it on one thread, then read it
// from any.

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "tlspeer/TestPki.h"

namespace mgmsim {

using tlspeer::ServerCert;

struct Step {
    enum class Kind {
        kExpect,
        kExpectLine,
        kSend,
        kHandshake,
        kHandshakeFails,
        kHelloThenClose,
        kDeflate,
        kCloseNotify,
        kDropTls,
        kExpectLinePrefix,
        kSleep,
        kExpectClose,
        kDrain,
        kClose,
        kCloseAbortive,
        kStepLimit,
    };
    Kind kind;
    std::string text;
    ServerCert cert = ServerCert::kLoopback;
    std::chrono::milliseconds duration{0};
};

class Script {
public:
    Script& Expect(std::string bytes);
    Script& ExpectLine(std::string line);
    Script& Send(std::string bytes);
    Script& SendLine(std::string line) { return Send(std::move(line) + "\n"); }
    Script& Handshake(ServerCert cert = ServerCert::kLoopback);
    Script& HandshakeFails(ServerCert cert);
    Script& HelloThenClose();
    Script& Deflate();
    Script& CloseNotify();
    Script& DropTls();
    Script& ExpectLinePrefix(std::string prefix);
    Script& Sleep(std::chrono::milliseconds duration);
    Script& ExpectClose();
    Script& Drain();
    Script& Close();
    Script& CloseAbortive();
    Script& StepLimit(std::chrono::milliseconds limit);

    // The protocol's own exchanges.
    // "CMDVER" in, the greeting line out, the mode ("CFB"/"CFC") in.
    Script& Greeting(std::string reply, std::string mode);
    // "ssl" accepted: the reply, the handshake, the next reply over TLS.
    Script& AcceptSsl(std::string reply = "+ go", std::string ready = "+ ready",
                      ServerCert cert = ServerCert::kLoopback);
    // "sslcompress" accepted: as AcceptSsl, with deflate from the handshake on.
    Script& AcceptSslCompress(std::string reply = "+ go", std::string ready = "+ ready");
    // One command line in, each reply line out.
    Script& Command(std::string command, std::initializer_list<std::string> replyLines);
    Script& Command(std::string command, const std::vector<std::string>& replyLines);

    // Whether a step needs the test certificates.
    bool UsesTls() const;
    const std::vector<Step>& Steps() const { return m_steps; }

private:
    Script& Add(Step step);
    std::vector<Step> m_steps;
};

// Reads a script file's text; false with `error` ("line N: ...") when a line
// does not parse.
bool ParseScript(const std::string& text, Script& script, std::string& error);

}  // namespace mgmsim
