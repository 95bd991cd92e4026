#pragma once

// The job string that the report program hands to maildelivery on its
// standard input: "|"-separated "keyword:value" fields in a fixed order
//   server port usessl [user pwd] sender recipients subject body attachments
// Texts travel as Base64 (CR LF after every 76 characters) of
// kMailJobPrefix followed by the UTF-8 text; the port is decimal and the TLS
// switch "yes" or "no". Both programs build and read it only through these
// functions, so the prefix is defined once.
//
// The job string carries the SMTP password: never log or print it.

#include <string>
#include <vector>

inline constexpr char kMailJobPrefix[] = "VTmd1";
inline constexpr char kDefaultMailSubject[] = "Veltrane Tabulon Delivery";

// What the report program puts in, as configured.
struct MailJobFields {
    std::string server;
    int port = 25;
    bool useTls = false;
    bool withLogin = false;  // adds user: and pwd:
    std::string user;
    std::string password;
    std::string sender;
    std::string recipients;  // ";"-separated as configured
    std::string subject;     // empty: the default subject
    std::string body;
    std::string attachment;  // full path
};

// Base64 of the prefix and `text`, as it stands in a field.
std::string EncodeMailJobText(const std::string& text);
std::string BuildMailJob(const MailJobFields& fields);

// What maildelivery reads out of a job string.
struct MailJob {
    std::string server;
    int port = 0;
    bool useTls = false;
    bool withLogin = false;
    std::string user;
    std::string password;
    std::string sender;
    std::vector<std::string> recipients;  // trimmed, none empty
    std::string subject;
    std::string body;
    std::string attachment;
};

// Parses a job string. False with a short reason (which never quotes the
// input) when a field is missing, unknown, repeated or out of order, a value
// lacks the prefix or does not fit (port outside 1..65535, no recipient, a
// server name that is not a host name or address, control characters in an
// address).
bool ParseMailJob(const std::string& text, MailJob& job, std::string& reason);
