#pragma once

// CSmtpTranscript follows one SMTP conversation from libcurl's trace: which
// command was sent last, the server's reply to it, every recipient the
// server did not take, and whether STARTTLS was used. maildelivery turns it
// into its failure texts and exit codes.
//
// It keeps no command text except the address of a RCPT line: an AUTH line
// and the lines that follow it may carry the password.
//
// Used by one thread (libcurl's callback and the caller in turn).

#include <cstddef>
#include <string>
#include <vector>

// The step a reply answers. QUIT and what follows it are not followed: libcurl
// also sends it after a failure.
enum class SmtpStep { kGreeting, kEhlo, kStartTls, kAuth, kMail, kRcpt, kData, kEndOfData };

// "greeting", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "end of data".
const char* SmtpStepName(SmtpStep step);

struct SmtpReply {
    int code = 0;      // 0: no complete reply
    std::string text;  // the lines' texts joined by a blank; control characters become '?'
    // "550 5.1.1 Mailbox unavailable", or "550" when the text is empty.
    std::string Describe() const;
};

struct SmtpRefusal {
    std::string address;  // as sent between "RCPT TO:" and the line end
    SmtpReply reply;
};

class CSmtpTranscript {
public:
    // What libcurl wrote (one command line) and read (reply lines).
    void CommandSent(const char* data, size_t size);
    void ReplyReceived(const char* data, size_t size);

    SmtpStep Step() const { return m_step; }
    // The last complete reply, and the step it answered.
    const SmtpReply& LastReply() const { return m_last; }
    SmtpStep LastReplyStep() const { return m_lastStep; }
    bool AnyReply() const { return m_anyReply; }
    // The first 421 (the server closes the connection), and its step.
    const SmtpReply& ClosingReply() const { return m_closing; }
    SmtpStep ClosingStep() const { return m_closingStep; }
    // RCPT replies that were not 2xx, in order.
    const std::vector<SmtpRefusal>& Refusals() const { return m_refusals; }
    size_t AcceptedRecipients() const { return m_accepted; }
    // STARTTLS was answered with 220: the rest went over TLS.
    bool StartTlsDone() const { return m_startTlsDone; }

    static constexpr size_t kMaxReplyText = 400;

private:
    void ReplyComplete();

    SmtpStep m_step = SmtpStep::kGreeting;
    bool m_quitting = false;
    bool m_authContinues = false;  // the last AUTH reply was 334: the next line is a credential
    std::string m_recipient;
    bool m_recipientAnswered = false;
    std::string m_pendingLine;  // a reply line not yet ended
    SmtpReply m_current;
    SmtpReply m_last;
    SmtpStep m_lastStep = SmtpStep::kGreeting;
    bool m_anyReply = false;
    SmtpReply m_closing;
    SmtpStep m_closingStep = SmtpStep::kGreeting;
    std::vector<SmtpRefusal> m_refusals;
    size_t m_accepted = 0;
    bool m_startTlsDone = false;
};
