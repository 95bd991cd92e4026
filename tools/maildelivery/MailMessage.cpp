#include "MailMessage.h"

#include "mp2string/Base64.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>

namespace {

std::string PlainBase64(const std::string& bytes) {
    std::unique_ptr<char, decltype(&std::free)> encoded(Base64Encode(bytes.data(), static_cast<int>(bytes.size())),
                                                        &std::free);
    std::string text = encoded ? encoded.get() : "";
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

bool IsPlainAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

std::string DateText(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    localtime_r(&now, &local);
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string MessageId(const std::string& sender) {
    unsigned char random[16] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const std::time_t now = std::time(nullptr);
        for (size_t i = 0; i < sizeof random; ++i) random[i] ^= static_cast<unsigned char>(now >> (i % 8));
    }
    std::string id = "<";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : random) {
        id += kHex[c >> 4];
        id += kHex[c & 15];
    }
    const size_t at = sender.rfind('@');
    std::string domain = at == std::string::npos ? "" : sender.substr(at + 1);
    if (domain.empty() || !IsPlainAscii(domain) || domain.find_first_of(" <>") != std::string::npos) {
        domain = "tabulon.invalid";
    }
    return id + "@" + domain + ">";
}

}  // namespace

std::string EncodeHeaderText(const std::string& text) {
    if (IsPlainAscii(text)) return text;
    // 45 bytes give 60 Base64 characters, 72 with the word's frame.
    constexpr size_t kChunk = 45;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + kChunk);
        // Back off to the start of a UTF-8 character.
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + PlainBase64(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string AttachmentName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> BuildMessageHeaders(const MailJob& job, std::time_t now) {
    std::vector<std::string> headers;
    headers.push_back("Date: " + DateText(now));
    headers.push_back("From: <" + job.sender + ">");
    std::string to = "To: ";
    for (size_t i = 0; i < job.recipients.size(); ++i) {
        if (i > 0) to += ", ";
        to += "<" + job.recipients[i] + ">";
    }
    headers.push_back(to);
    headers.push_back("Subject: " + EncodeHeaderText(job.subject));
    headers.push_back("Message-ID: " + MessageId(job.sender));
    return headers;
}
