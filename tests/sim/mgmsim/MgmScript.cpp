/*
 * Builds the ordered step list that a simulated management-protocol peer plays back, either
 * through chained calls or from script text. The small builders funnel into Add, which appends to
 * m_steps, and the longer exchanges are made of those same small steps, so the list holds nothing
 * but plain steps. ParseScript cuts text into lines and hands each to ParseLine, which undoes the
 * escapes and calls the matching builder, so both ways in yield the same steps. Order is meaning
 * here: a step takes effect where it stands, and the reader gets the list through Steps().
 */
#include "mgmsim/MgmScript.h"

#include <cctype>
#include <cstdlib>

namespace mgmsim {

// Returning the script itself is what lets calls be chained. The braces in the builders fill Step
// by position (kind, text, cert, duration), so reordering the fields of Step would break them.
Script& Script::Add(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

Script& Script::Expect(std::string bytes) { return Add({Step::Kind::kExpect, std::move(bytes)}); }
Script& Script::ExpectLine(std::string line) { return Add({Step::Kind::kExpectLine, std::move(line)}); }
Script& Script::Send(std::string bytes) { return Add({Step::Kind::kSend, std::move(bytes)}); }
Script& Script::Handshake(ServerCert cert) { return Add({Step::Kind::kHandshake, "", cert}); }
Script& Script::HandshakeFails(ServerCert cert) { return Add({Step::Kind::kHandshakeFails, "", cert}); }
Script& Script::HelloThenClose() { return Add({Step::Kind::kHelloThenClose, ""}); }
Script& Script::Deflate() { return Add({Step::Kind::kDeflate, ""}); }
Script& Script::CloseNotify() { return Add({Step::Kind::kCloseNotify, ""}); }
Script& Script::DropTls() { return Add({Step::Kind::kDropTls, ""}); }
Script& Script::ExpectLinePrefix(std::string prefix) {
    return Add({Step::Kind::kExpectLinePrefix, std::move(prefix)});
}
// The default certificate is named only to reach the fourth field, duration; a sleep does not use
// it. StepLimit does the same.
Script& Script::Sleep(std::chrono::milliseconds duration) {
    return Add({Step::Kind::kSleep, "", ServerCert::kLoopback, duration});
}
Script& Script::ExpectClose() { return Add({Step::Kind::kExpectClose, ""}); }
Script& Script::Drain() { return Add({Step::Kind::kDrain, ""}); }
Script& Script::Close() { return Add({Step::Kind::kClose, ""}); }
Script& Script::CloseAbortive() { return Add({Step::Kind::kCloseAbortive, ""}); }
Script& Script::StepLimit(std::chrono::milliseconds limit) {
    return Add({Step::Kind::kStepLimit, "", ServerCert::kLoopback, limit});
}

// Neither CMDVER nor the mode ends in a line feed, hence Expect and not ExpectLine. Greeting("hi",
// "CFB") adds three steps: expect "CMDVER", send "hi\n", expect "CFB".
Script& Script::Greeting(std::string reply, std::string mode) {
    return Expect("CMDVER").SendLine(std::move(reply)).Expect(std::move(mode));
}

// The reply goes out as plain text before the handshake step, and the ready line after it, so the
// client reads the second one inside TLS.
Script& Script::AcceptSsl(std::string reply, std::string ready, ServerCert cert) {
    return ExpectLine("ssl").SendLine(std::move(reply)).Handshake(cert).SendLine(std::move(ready));
}

// Deflate stands between the handshake and the ready line, so the ready line is already
// compressed.
Script& Script::AcceptSslCompress(std::string reply, std::string ready) {
    return ExpectLine("sslcompress").SendLine(std::move(reply)).Handshake().Deflate().SendLine(std::move(ready));
}

// The copy into a vector selects the other overload; passing the list on unchanged would make this
// one call itself.
Script& Script::Command(std::string command, std::initializer_list<std::string> replyLines) {
    return Command(std::move(command), std::vector<std::string>(replyLines));
}

Script& Script::Command(std::string command, const std::vector<std::string>& replyLines) {
    ExpectLine(std::move(command));
    // All reply lines in one write, as a server sends a reply it has ready.
    std::string reply;
    // Each line gets its own line feed: {"+ here", "."} becomes "+ here\n.\n". An empty list still
    // adds a send step, with empty text.
    for (const std::string& line : replyLines) reply += line + "\n";
    return Send(std::move(reply));
}

// Both handshake kinds count, including the one expected to fail, because the peer presents a
// certificate in each. A step that only reads the client's hello does not count.
bool Script::UsesTls() const {
    for (const Step& step : m_steps) {
        if (step.kind == Step::Kind::kHandshake || step.kind == Step::Kind::kHandshakeFails) return true;
    }
    return false;
}

namespace {

// Returns -1 for anything but a hex digit, which Unescape also uses as its mark for a missing
// character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// On failure `out` keeps what was decoded up to the bad escape, so callers use it only after true.
bool Unescape(const std::string& text, std::string& out, std::string& error) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the character after the backslash; without the check, a trailing backslash
        // would be read as an escape with no letter.
        if (++i == text.size()) {
            error = "backslash at the end of the line";
            return false;
        }
        switch (text[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                // The bounds are tested before each digit is read, so "\x4" at the end of the text
                // is an error. "\x41" gives 4 * 16 + 1 = 65, the letter A.
                const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    error = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(high * 16 + low);
                // Skips the two digits; the loop's own increment then moves past the last one.
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return false;
        }
    }
    return true;
}

bool ParseCert(const std::string& text, ServerCert& cert) {
    // Empty text counts as loopback so that a bare "handshake" line works.
    if (text.empty() || text == "loopback") {
        cert = ServerCert::kLoopback;
    } else if (text == "other-name") {
        cert = ServerCert::kOtherName;
    } else if (text == "self-signed") {
        cert = ServerCert::kSelfSigned;
    } else {
        return false;
    }
    return true;
}

bool ParseMilliseconds(const std::string& text, std::chrono::milliseconds& out) {
    // Nine digits at most keep the value at or below 999999999, which fits even a 32-bit long, so
    // strtol cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        // Signs and blanks are refused here, although strtol would accept them. The cast is needed
        // because isdigit is undefined for negative char values.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    out = std::chrono::milliseconds(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// Each branch tests the keyword and its argument together, so a known keyword with a wrong
// argument falls through to the final error: "close now" is refused just as an unknown word is.
bool ParseLine(const std::string& keyword, const std::string& argument, Script& script, std::string& error) {
    std::string text;
    if (!Unescape(argument, text, error)) return false;
    const bool textless = argument.empty();
    // Left unset on purpose of the chain below: `cert` and `duration` are read only in branches
    // whose parse call has just returned true.
    ServerCert cert;
    std::chrono::milliseconds duration;
    if (keyword == "expect" && !textless) {
        // An empty text is refused for expect and send, but expect-line and send-line take one,
        // meaning a blank line.
        script.Expect(text);
    } else if (keyword == "expect-line") {
        script.ExpectLine(text);
    } else if (keyword == "send" && !textless) {
        script.Send(text);
    } else if (keyword == "send-line") {
        script.SendLine(text);
    } else if (keyword == "handshake" && ParseCert(text, cert)) {
        script.Handshake(cert);
    } else if (keyword == "handshake-fails" && ParseCert(text, cert)) {
        script.HandshakeFails(cert);
    } else if (keyword == "hello-then-close" && textless) {
        script.HelloThenClose();
    } else if (keyword == "deflate" && textless) {
        script.Deflate();
    } else if (keyword == "close-notify" && textless) {
        script.CloseNotify();
    } else if (keyword == "drop-tls" && textless) {
        script.DropTls();
    } else if (keyword == "expect-line-prefix" && !textless) {
        script.ExpectLinePrefix(text);
    } else if (keyword == "sleep" && ParseMilliseconds(text, duration)) {
        script.Sleep(duration);
    } else if (keyword == "expect-close" && textless) {
        script.ExpectClose();
    } else if (keyword == "drain" && textless) {
        script.Drain();
    } else if (keyword == "close" && textless) {
        script.Close();
    } else if (keyword == "close-abortive" && textless) {
        script.CloseAbortive();
    } else if (keyword == "step-limit" && ParseMilliseconds(text, duration)) {
        script.StepLimit(duration);
    } else {
        error = "cannot read \"" + keyword + (textless ? "" : " " + argument) + "\"";
        return false;
    }
    return true;
}

}  // namespace

// Steps are appended to what `script` already holds, and those read before a bad line stay in it
// when false is returned.
bool ParseScript(const std::string& text, Script& script, std::string& error) {
    int number = 0;
    // A last line without a line feed ends at text.size(), which puts `start` one past it and
    // stops the loop. Text that ends in a line feed gives one more, empty line, which is skipped.
    for (size_t start = 0; start <= text.size();) {
        ++number;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skipped lines have been counted already, so the number in an error matches the one an
        // editor shows.
        if (line.empty() || line[0] == '#') continue;
        // Only the first blank separates; further ones belong to the text, so "send  x" sends a
        // blank and an x.
        const size_t blank = line.find(' ');
        const std::string keyword = line.substr(0, blank);
        const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (!ParseLine(keyword, argument, script, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace mgmsim
