/*
 * Follows an SMTP conversation as a small state machine. A sent command sets the current step;
 * received bytes are gathered into lines, lines into a reply, and ReplyComplete files the finished
 * reply under that step. Calls must therefore come in the order of the wire, or a reply is booked
 * to the wrong command. Once QUIT is seen, both entry points return at once, so the results stay
 * as they were before it.
 */
#include "SmtpTranscript.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Limits an unfinished reply line; the buffer may hold two bytes more, for the CR and LF.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxAddress = 320;

// Indexed by the numeric value of SmtpStep, so the order must be that of the enumerators.
constexpr const char* kStepNames[] = {"greeting", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "end of data"};

struct Verb {
    const char* prefix;
    SmtpStep step;
};

// Prefixes must be upper case, because StartsWithNoCase raises only the other side. HELO shares
// the step of EHLO.
constexpr Verb kVerbs[] = {
    {"EHLO", SmtpStep::kEhlo},      {"HELO", SmtpStep::kEhlo},         {"STARTTLS", SmtpStep::kStartTls},
    {"AUTH", SmtpStep::kAuth},      {"MAIL FROM:", SmtpStep::kMail},   {"RCPT TO:", SmtpStep::kRcpt},
    {"DATA", SmtpStep::kData},
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Printable ASCII only: the text goes to logs and terminals.
std::string Printable(const std::string& text, size_t limit) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() >= limit) break;
        out += (c < 0x20 || c > 0x7e) ? '?' : static_cast<char>(c);
    }
    return out;
}

std::string FirstLine(const char* data, size_t size) {
    std::string line(data, size);
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    return line;
}

}  // namespace

const char* SmtpStepName(SmtpStep step) { return kStepNames[static_cast<int>(step)]; }

std::string SmtpReply::Describe() const {
    std::string out = std::to_string(code);
    if (!text.empty()) out += " " + text;
    return out;
}

void CSmtpTranscript::CommandSent(const char* data, size_t size) {
    if (m_quitting) return;
    // This test must come before the verb search: a base64 credential may happen to begin with
    // "QUIT" or "DATA". One line is skipped for each 334.
    if (m_step == SmtpStep::kAuth && m_authContinues) {
        // A credential line of the AUTH exchange: not looked at.
        m_authContinues = false;
        return;
    }
    const std::string line = FirstLine(data, size);
    if (StartsWithNoCase(line, "QUIT")) {
        // libcurl says goodbye also after a failure: that must not hide it.
        m_quitting = true;
        return;
    }
    for (const Verb& verb : kVerbs) {
        if (!StartsWithNoCase(line, verb.prefix)) continue;
        m_step = verb.step;
        m_authContinues = false;
        if (verb.step == SmtpStep::kRcpt) {
            std::string address = line.substr(std::strlen(verb.prefix));
            const size_t first = address.find_first_not_of(' ');
            m_recipient = Printable(first == std::string::npos ? "" : address.substr(first), kMaxAddress);
            m_recipientAnswered = false;
        }
        break;
    }
    // Drops what is left of an unfinished reply, so that its text cannot run into the reply to
    // this command.
    m_current = SmtpReply();
    m_pendingLine.clear();
}

void CSmtpTranscript::ReplyReceived(const char* data, size_t size) {
    if (m_quitting) return;
    // With 4090 bytes pending, 8 more are taken, up to 4098. The inner min keeps the unsigned
    // subtraction from wrapping.
    m_pendingLine.append(data, std::min(size, kMaxLine + 2 - std::min(kMaxLine + 2, m_pendingLine.size())));
    size_t end;
    while ((end = m_pendingLine.find('\n')) != std::string::npos) {
        std::string line = m_pendingLine.substr(0, end);
        m_pendingLine.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "250-SIZE", "250 OK" and a bare "250" pass; "2500" does not.
        const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                           std::isdigit(static_cast<unsigned char>(line[1])) &&
                           std::isdigit(static_cast<unsigned char>(line[2])) &&
                           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!coded) continue;  // not a reply line; libcurl fails on it by itself
        m_current.code = std::stoi(line.substr(0, 3));
        if (line.size() > 4) {
            // One character of the room is set aside for the blank: at 390 characters of text,
            // room is 10, so a blank and at most 9 characters follow, 400 in all.
            const size_t room = kMaxReplyText - std::min(kMaxReplyText, m_current.text.size());
            if (!m_current.text.empty() && room > 1) m_current.text += ' ';
            m_current.text += Printable(line.substr(4), room > 1 ? room - 1 : 0);
        }
        // A '-' after the code announces further lines, so the reply stays open in m_current.
        if (line.size() == 3 || line[3] == ' ') ReplyComplete();
    }
    if (m_pendingLine.size() > kMaxLine) m_pendingLine.clear();
}

void CSmtpTranscript::ReplyComplete() {
    const SmtpReply reply = m_current;
    m_current = SmtpReply();
    m_last = reply;
    m_lastStep = m_step;
    m_anyReply = true;
    // Keeps the first 421 only, whereas m_last moves on with each reply.
    if (reply.code == 421 && m_closing.code == 0) {
        m_closing = reply;
        m_closingStep = m_step;
    }
    switch (m_step) {
        case SmtpStep::kStartTls:
            if (reply.code == 220) m_startTlsDone = true;
            break;
        case SmtpStep::kAuth:
            m_authContinues = reply.code == 334;
            break;
        case SmtpStep::kRcpt:
            // One reply per RCPT: a stray second one is not counted again.
            if (m_recipientAnswered) break;
            m_recipientAnswered = true;
            if (reply.code / 100 == 2) ++m_accepted;
            else m_refusals.push_back({m_recipient, reply});
            break;
        case SmtpStep::kData:
            // No command line marks the end of the message, so the step advances here. m_lastStep
            // stays at kData until the next reply, which lets a caller see that the 354 does not
            // answer the current step.
            if (reply.code == 354) m_step = SmtpStep::kEndOfData;
            break;
        default:
            break;
    }
}
