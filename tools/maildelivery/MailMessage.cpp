/*
 * Turns a mail job and a clock value into finished header lines, and builds the two headers that
 * name a PDF attachment. Text that is plain ASCII stays readable and is folded at blanks; other
 * text becomes Base64 encoded words in the subject and percent-encoded parameters in attachment
 * names. Returned strings may hold inner CRLF-plus-blank folds but no final line break. The
 * functions share no mutable state, so they can be called in any order.
 */
#include "MailMessage.h"

#include "mp2string/Base64.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>

namespace {

// Strips the encoder's line breaks, because an encoded word must not be split across lines. The
// encoder's buffer is released with free; a null result gives an empty string.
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

// Control characters, CR, LF and tab among them, count as not plain, so a text holding them takes
// the encoded path. An empty text is plain.
bool IsPlainAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// Day and month names come from fixed tables because strftime would follow the locale, while mail
// dates need English names.
std::string DateText(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local {};
    localtime_r(&now, &local);
    // Minutes east of UTC. The sign is printed separately, hence labs below: -12600 seconds gives
    // -210 and prints as -0330.
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string MessageId(const std::string& sender) {
    unsigned char random[16] = {};
    // When the random bytes are missing or short, bits of the clock are mixed in so that the id
    // still varies with time.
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
    // A domain that is empty or holds blanks, angle brackets or non-ASCII would break the id's
    // syntax, so a name under the reserved .invalid domain replaces it.
    if (domain.empty() || !IsPlainAscii(domain) || domain.find_first_of(" <>") != std::string::npos) {
        domain = "tabulon.invalid";
    }
    return id + "@" + domain + ">";
}


constexpr size_t kAimedLine = 78;
constexpr size_t kMaxLine = 998;

// Folds `line` before blanks (the first of a run, not before `minimum`) so
// that lines stay within 78 characters where a blank allows it. False when a
// line would still exceed 998.
bool FoldAtBlanks(const std::string& line, size_t minimum, std::string& out) {
    out.clear();
    size_t lineStart = 0;
    size_t lastBreak = std::string::npos;
    for (size_t i = minimum; i <= line.size(); ++i) {
        const bool atEnd = i == line.size();
        // Only the first blank of a run, or the end, is a candidate. Reading line[i - 1] requires
        // `minimum` to be at least 1.
        if (!atEnd && !(line[i] == ' ' && line[i - 1] != ' ')) continue;
        // Cuts at the previous candidate once the current one lies too far out. With blanks at 40,
        // 70 and 90, reaching 90 cuts at 70, and that blank starts the next line as the required
        // continuation mark.
        if (i - lineStart > kAimedLine && lastBreak != std::string::npos && lastBreak > lineStart) {
            out += line.substr(lineStart, lastBreak - lineStart) + "\r\n";
            lineStart = lastBreak;
        }
        if (!atEnd) lastBreak = i;
    }
    out += line.substr(lineStart);
    // A single word longer than the limit cannot be folded, so the result is measured again,
    // without counting the CRLFs.
    size_t start = 0;
    while (start <= out.size()) {
        size_t end = out.find("\r\n", start);
        if (end == std::string::npos) end = out.size();
        if (end - start > kMaxLine) return false;
        start = end + 2;
    }
    return true;
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// RFC 2231 attribute-char: kept as it is, everything else as %XX.
bool IsAttributeChar(unsigned char c) {
    return std::isalnum(c) != 0 || std::strchr("!#$&+-.^_`|~", c) != nullptr;
}

// `attribute`="ascii fallback" and, for other names, `attribute`*=UTF-8''...
// (numbered sections of at most 48 characters, cut between characters). Each
// parameter on a line of its own when the first would be too long.
std::string NameParameter(const char* attribute, const std::string& name, size_t used) {
    std::string fallback;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A whole multi-byte character becomes one underscore: "é.pdf" gives "_.pdf".
        if (c >= 0x80) {
            while (i + 1 < name.size() && IsUtf8Continuation(static_cast<unsigned char>(name[i + 1]))) ++i;
            fallback += '_';
        } else if (c < 0x20 || c == 0x7f) {
            fallback += '_';
        } else {
            if (c == '"' || c == '\\') fallback += '\\';
            fallback += static_cast<char>(c);
        }
    }
    const std::string plain = std::string(attribute) + "=\"" + fallback + "\"";
    std::string out = (used + 1 + plain.size() > kAimedLine ? "\r\n " : " ") + plain;
    if (IsPlainAscii(name)) return out;

    constexpr size_t kSection = 48;
    static const char kHex[] = "0123456789ABCDEF";
    // Starts with one section so that back() is valid in the loop.
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < name.size();) {
        size_t end = i + 1;
        while (end < name.size() && IsUtf8Continuation(static_cast<unsigned char>(name[end]))) ++end;
        std::string encoded;
        for (size_t k = i; k < end; ++k) {
            const unsigned char c = static_cast<unsigned char>(name[k]);
            if (IsAttributeChar(c)) {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += kHex[c >> 4];
                encoded += kHex[c & 15];
            }
        }
        // Cuts before a whole encoded character, never inside a %XX. Five three-byte characters,
        // nine symbols each when fully escaped, fill 45; a sixth would make 54 and opens a new
        // section.
        if (!sections.back().empty() && sections.back().size() + encoded.size() > kSection) sections.emplace_back();
        sections.back() += encoded;
        i = end;
    }
    for (size_t k = 0; k < sections.size(); ++k) {
        out += ";\r\n " + std::string(attribute) + "*";
        // Sections are numbered only when there are several: `filename*=` for one, `filename*0*=`,
        // `filename*1*=` for more. The charset prefix belongs to the first alone.
        if (sections.size() > 1) out += std::to_string(k) + "*";
        out += "=" + std::string(k == 0 ? "UTF-8''" : "") + sections[k];
    }
    return out;
}

}  // namespace

std::string EncodeHeaderText(const std::string& text) {
    // 42 bytes give 56 Base64 characters, 68 with the word's frame: after
    // "Subject: " or a folding blank a line stays within 78 characters.
    constexpr size_t kChunk = 42;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        // A cut inside a character moves back to its first byte: one ASCII letter followed by
        // three-byte characters gives a first chunk of 40 bytes, not 42. Stopping at start + 1
        // guarantees progress even on malformed input.
        size_t end = std::min(text.size(), start + kChunk);
        // Back off to the start of a UTF-8 character.
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // Readers drop the blank between adjacent encoded words, so the chunks join again without
        // a gap.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + PlainBase64(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

std::string SubjectHeader(const std::string& subject) {
    const std::string line = "Subject: " + subject;
    // A plain subject containing "=?" is encoded too, since a reader could take it for an encoded
    // word. One that cannot be folded within the hard limit also falls through to encoding.
    if (IsPlainAscii(subject) && subject.find("=?") == std::string::npos) {
        std::string folded;
        if (FoldAtBlanks(line, sizeof "Subject:", folded)) return folded;
    }
    return "Subject: " + EncodeHeaderText(subject);
}

// A path ending in a slash gives an empty name.
std::string AttachmentName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> AttachmentHeaders(const std::string& fileName) {
    return {"Content-Type: application/pdf;" + NameParameter("name", fileName, sizeof "Content-Type: application/pdf;"),
            "Content-Disposition: attachment;" +
                NameParameter("filename", fileName, sizeof "Content-Disposition: attachment;")};
}

// Date depends on `now` and the local time zone, but Message-ID is drawn afresh, so two calls with
// equal arguments differ there.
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
    headers.push_back(SubjectHeader(job.subject));
    headers.push_back("Message-ID: " + MessageId(job.sender));
    return headers;
}
