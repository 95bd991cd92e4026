#pragma once

// The R-Series threat-detection service's answer to
// "atdquarantinefilequery <key>": a status line ("+" found, "-" not),
// after "+" data lines of eleven "|"-separated fields
// (key|name|severity|start|blocked|delivered|type|policy|first|url|origin,
// name, first occurrence and URL in Base64), then ".". After a "-" line an
// appliance whose protocol value is below 8 still sends lines up to ".".
//
// CAtdQuarantineReply takes the reply line by line; the caller reads the
// lines and stops at an empty line, a line beginning with ".", or when Feed
// returns false. A plain value; one thread.

#include "core/MaliciousFileRecord.h"
#include "status/Status.h"

#include <string>

// The file key of a threat-detection row's name: the text up to the first
// ";", a leading ";" skipped.
std::string MaliciousFileKey(const std::string& rowName);

// Assigns the fields of one data line to `record` by position; a number
// field that is no decimal 32-bit number, and fields the line lacks, leave
// their members as they were; fields after the eleventh are ignored.
void ParseAtdDataLine(const std::string& line, CMaliciousFileRecord& record);

class CAtdQuarantineReply {
public:
    explicit CAtdQuarantineReply(int protValue) : m_nProtValue(protValue) {}

    // One line as read; false when no further line belongs to the reply.
    bool Feed(const std::string& line);
    // The outcome after the reply ended with a read of status `lastRead`:
    // that status when it failed, code 2 when the status line was "-" or
    // never came, else code 0.
    CStatus Result(const CStatus& lastRead) const;

    const CMaliciousFileRecord& Record() const { return m_record; }
    bool StatusSeen() const { return m_bStatusSeen; }
    bool Refused() const { return m_bRefused; }

private:
    int m_nProtValue;
    bool m_bStatusSeen = false;
    bool m_bRefused = false;
    CMaliciousFileRecord m_record;
};
