// The mail program's reading of an SMTP conversation (server replies come
// from the network). Input lines: ">COMMAND" is a command libcurl sent,
// "<reply" a reply line (fed in two pieces), anything else is fed to the
// reply side as it stands, without its line end.

#include "SmtpTranscript.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool Printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CSmtpTranscript transcript;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '>') {
            const std::string command = line.substr(1) + "\r\n";
            transcript.CommandSent(command.data(), command.size());
        } else if (!line.empty() && line[0] == '<') {
            const std::string reply = line.substr(1) + "\r\n";
            const size_t cut = reply.size() / 2;
            transcript.ReplyReceived(reply.data(), cut);
            transcript.ReplyReceived(reply.data() + cut, reply.size() - cut);
        } else {
            transcript.ReplyReceived(line.data(), line.size());
        }
    }
    const SmtpReply& last = transcript.LastReply();
    if (last.code < 0 || last.code > 999 || !Printable(last.text) || last.text.size() > CSmtpTranscript::kMaxReplyText) {
        __builtin_trap();
    }
    for (const SmtpRefusal& refusal : transcript.Refusals()) {
        if (!Printable(refusal.address) || !Printable(refusal.reply.text) || refusal.reply.code / 100 == 2) {
            __builtin_trap();
        }
    }
    (void)SmtpStepName(transcript.Step());
    (void)SmtpStepName(transcript.ClosingStep());
    return 0;
}
