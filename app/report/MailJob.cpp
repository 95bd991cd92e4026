/*
 * Writes and reads the text that carries one mail from the report program to the mail program.
 * BuildMailJob joins the fields in a fixed order, with texts as Base64, so that a "|" or ":"
 * inside a text cannot be taken for a separator. ParseMailJob walks the same order with kOrder,
 * undoes the coding with DecodeText and then checks server, sender, recipients and attachment. A
 * change to the fields must touch both sides.
 */
#include "report/MailJob.h"

#include "mp2string/Base64.h"
#include "support/StringHelpers.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// sizeof counts the closing zero byte too: 6 for the prefix, so 5 bytes are compared.
constexpr size_t kPrefixLength = sizeof(kMailJobPrefix) - 1;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

bool DecodeText(const std::string& value, std::string& text) {
    int length = static_cast<int>(value.size());
    std::unique_ptr<unsigned char, FreeDeleter> bytes(Base64Decode(value.c_str(), length));
    // The length test comes first, as memcmp would otherwise read past a short result. A result of
    // just the prefix is a valid empty text.
    if (!bytes || length < static_cast<int>(kPrefixLength)) return false;
    if (std::memcmp(bytes.get(), kMailJobPrefix, kPrefixLength) != 0) return false;
    text.assign(reinterpret_cast<const char*>(bytes.get()) + kPrefixLength, length - kPrefixLength);
    return true;
}

bool HasControl(const std::string& text) {
    // Read as unsigned: where char is signed, the bytes of a UTF-8 letter outside ASCII would be
    // negative and count as control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A DNS name, an IPv4 address or a bracketless IPv6 address: nothing that
// could change the URL built from it.
bool IsHostText(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':';
        if (!ok) return false;
    }
    return host[0] != '-';
}

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string EncodeMailJobText(const std::string& text) {
    std::string bytes(kMailJobPrefix);
    bytes += text;
    std::unique_ptr<char, FreeDeleter> encoded(Base64Encode(bytes.data(), static_cast<int>(bytes.size())));
    // A failed encoding gives an empty value, which lacks the prefix and so is refused by
    // DecodeText.
    return encoded ? std::string(encoded.get()) : std::string();
}

std::string BuildMailJob(const MailJobFields& fields) {
    std::string job;
    job += "server:" + EncodeMailJobText(fields.server);
    job += "|port:" + std::to_string(fields.port);
    job += std::string("|usessl:") + (fields.useTls ? "yes" : "no");
    if (fields.withLogin) {
        job += "|user:" + EncodeMailJobText(fields.user);
        job += "|pwd:" + EncodeMailJobText(fields.password);
    }
    job += "|sender:" + EncodeMailJobText(fields.sender);
    job += "|recipients:" + EncodeMailJobText(fields.recipients);
    job += "|subject:" + EncodeMailJobText(fields.subject.empty() ? std::string(kDefaultMailSubject) : fields.subject);
    job += "|body:" + EncodeMailJobText(fields.body);
    job += "|attachments:" + EncodeMailJobText(fields.attachment);
    return job;
}

bool ParseMailJob(const std::string& text, MailJob& job, std::string& reason) {
    // Starts from an empty job. After a false return it holds whatever was read up to then and
    // must not be used.
    job = MailJob();
    std::vector<std::string> fields;
    Split(text, fields, "|", true);
    // The index of a keyword is also its case number in the switch below, so a new keyword shifts
    // the cases after it.
    static const char* const kOrder[] = {"server", "port", "usessl", "user", "pwd", "sender",
                                         "recipients", "subject", "body", "attachments"};
    constexpr size_t kOrderCount = sizeof(kOrder) / sizeof(kOrder[0]);
    size_t next = 0;  // index into kOrder of the next keyword allowed
    bool seenUser = false, seenPwd = false;
    std::string recipients;
    for (const std::string& field : fields) {
        const size_t colon = field.find(':');
        if (colon == std::string::npos) {
            reason = "field without ':'";
            return false;
        }
        const std::string keyword = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        // The search starts at the next allowed keyword. After server has been read next is 1, so
        // a second server is not found among 1 to 9 and ends as misplaced.
        size_t index = next;
        while (index < kOrderCount && keyword != kOrder[index]) ++index;
        if (index == kOrderCount) {
            reason = "unknown, repeated or misplaced field";
            return false;
        }
        // Only user and pwd may be left out.
        for (size_t skipped = next; skipped < index; ++skipped) {
            // When sender follows usessl, next is 3 and index 5: the skipped 3 and 4 are user and
            // pwd, which is allowed.
            if (std::strcmp(kOrder[skipped], "user") != 0 && std::strcmp(kOrder[skipped], "pwd") != 0) {
                reason = std::string("missing field ") + kOrder[skipped];
                return false;
            }
        }
        next = index + 1;
        bool ok = true;
        switch (index) {
            case 0: ok = DecodeText(value, job.server); break;
            case 1: {
                // Five digits at most keep atoi within int; 99999 passes here and fails the range
                // test.
                if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) {
                    ok = false;
                    break;
                }
                job.port = std::atoi(value.c_str());
                ok = job.port >= 1 && job.port <= 65535;
                break;
            }
            case 2:
                ok = value == "yes" || value == "no";
                job.useTls = value == "yes";
                break;
            case 3: ok = DecodeText(value, job.user); seenUser = true; break;
            case 4: ok = DecodeText(value, job.password); seenPwd = true; break;
            case 5: ok = DecodeText(value, job.sender); break;
            case 6: ok = DecodeText(value, recipients); break;
            case 7: ok = DecodeText(value, job.subject); break;
            case 8: ok = DecodeText(value, job.body); break;
            case 9: ok = DecodeText(value, job.attachment); break;
        }
        if (!ok) {
            reason = std::string("bad value in field ") + kOrder[index];
            return false;
        }
    }
    // The last keyword is attachments, so next reaches the end only once that was read. A text
    // that breaks off early is caught here too.
    if (next != kOrderCount) {
        reason = "missing field attachments";
        return false;
    }
    if (seenUser != seenPwd) {
        reason = "user and pwd must come together";
        return false;
    }
    job.withLogin = seenUser;
    if (!IsHostText(job.server)) {
        reason = "server is not a host name or address";
        return false;
    }
    // SMTP puts an address between "<" and ">" on one line, so either bracket or a line break
    // would end it early.
    if (job.sender.empty() || HasControl(job.sender) || job.sender.find_first_of("<>") != std::string::npos) {
        reason = "bad sender";
        return false;
    }
    size_t from = 0;
    // "a; ;b" gives a and b. With from at the end of the text the piece is empty, so a closing ";"
    // adds no recipient.
    while (from <= recipients.size()) {
        size_t semi = recipients.find(';', from);
        if (semi == std::string::npos) semi = recipients.size();
        std::string one = Trimmed(recipients.substr(from, semi - from));
        if (!one.empty()) {
            if (HasControl(one) || one.find_first_of("<>") != std::string::npos) {
                reason = "bad recipient";
                return false;
            }
            job.recipients.push_back(std::move(one));
        }
        from = semi + 1;
    }
    if (job.recipients.empty()) {
        reason = "no recipient";
        return false;
    }
    if (job.attachment.empty() || job.attachment.find('\0') != std::string::npos) {
        reason = "bad attachment path";
        return false;
    }
    return true;
}
