#pragma once

// The header lines of the mail that maildelivery sends; the MIME parts
// (text and PDF) are built by libcurl.

#include "report/MailJob.h"

#include <ctime>
#include <string>
#include <vector>

// Date, From, To, Subject and Message-ID; the subject as SubjectHeader makes it.
std::vector<std::string> BuildMessageHeaders(const MailJob& job, std::time_t now = std::time(nullptr));

// "Subject: ..." folded with CRLF and a blank so that lines stay within 78
// characters where the text allows and never exceed 998. Plain printable
// ASCII is folded at blanks; any other text, an ASCII text holding "=?" (a
// look-alike of an encoded word) or a word too long to fold goes out as
// RFC 2047 encoded words, so no text of the job can start a header line of
// its own.
std::string SubjectHeader(const std::string& subject);

// "=?UTF-8?B?...?=" words of at most 68 characters (the limit is 75), split
// between UTF-8 characters and joined by CRLF and a blank.
std::string EncodeHeaderText(const std::string& text);

// The file name of the attachment: the path after its last '/'.
std::string AttachmentName(const std::string& path);

// The attachment part's Content-Type (application/pdf) and
// Content-Disposition (attachment) lines. The name goes in `name` and
// `filename` as a quoted ASCII text (other characters become '_'); a name
// that is not plain ASCII is added in RFC 2231 form (name*=UTF-8''%E6...),
// split into numbered sections on long names.
std::vector<std::string> AttachmentHeaders(const std::string& fileName);
