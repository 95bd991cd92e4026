#pragma once

// The header lines of the mail that maildelivery sends; the MIME parts
// (text and PDF) are built by libcurl.

#include "report/MailJob.h"

#include <ctime>
#include <string>
#include <vector>

// Date, From, To, Subject and Message-ID. A subject that is not plain
// printable ASCII goes out as RFC 2047 encoded words, so no text of the job
// can start a header line of its own.
std::vector<std::string> BuildMessageHeaders(const MailJob& job, std::time_t now = std::time(nullptr));

// "=?UTF-8?B?...?=" words of at most 75 characters, split between UTF-8
// characters and joined by a blank; plain printable ASCII stays as it is.
std::string EncodeHeaderText(const std::string& text);

// The file name of the attachment: the path after its last '/'.
std::string AttachmentName(const std::string& path);
