/*
 * Turns a line from the management connection, plus the body lines that may follow it, into a
 * status and a text. MgmReadReply fetches the line and hands it to MgmParseReply, which calls
 * MgmReadBodyLine until the end line when the marker announces a body. The returned status tells
 * whether the exchange was understood; the outcome the reply itself reports travels separately in
 * `reply`.
 */
#include "config/MgmReply.h"

#include <vector>

#include "config/LineReader.h"

namespace {

constexpr const char* kLineSpace = " \t\r\n";

CStatus ProtocolError(const CBasicString& line) { return CStatus(2, "Protocol Error: (%s)", line.CStr()); }

// "- first|second|third": the part after the last "|" is the oldest message,
// each part to its left a newer one.
CStatus ErrorChain(const CBasicString& line) {
    std::vector<CBasicString> parts;
    int start = 0;
    for (int bar = line.Find("|"); bar >= 0; bar = line.Find("|", bar + 1)) {
        parts.push_back(line.Mid(start, bar - start));
        start = bar + 1;
    }
    parts.push_back(line.Mid(start));
    CStatus chain(2, "%s", parts.back().CStr());
    // The test runs before the decrement, so the loop starts at the second last part and a lone
    // part appends nothing. For "- a|b|c" the chain starts with "c", then takes "b" and "- a".
    for (size_t i = parts.size() - 1; i-- > 0;) chain.Append(CStatus(2, "%s", parts[i].CStr()));
    return chain;
}

}  // namespace

CStatus MgmReadBodyLine(CMP2LineStream& reader, CBasicString& line) {
    CStatus status = ReadWholeLine(reader, line);
    if (status.Code() == 15) {
        CStatus closed(14, "%s", status.Text().CStr());
        return closed;
    }
    if (!status.IsOk()) return status;
    const char* text = line.CStr();
    // The line is not trimmed first, so ".x" and ". " are body text.
    if (text[0] == '.' && (line.Length() == 1 || text[1] == '\r' || text[1] == '\n')) return CStatus(15);
    return CStatus(0);
}

CStatus MgmParseReply(CMP2LineStream& reader, const CBasicString& line, CStatus& reply, CBasicString& body) {
    body.Empty();
    CBasicString text(line);
    text.Trim(kLineSpace);
    // A blank line gives the terminating zero here and is rejected as a protocol error.
    const char marker = text.CStr()[0];
    if (marker != '+' && marker != '=' && marker != '$' && marker != '-') {
        reply = ProtocolError(text);
        return reply;
    }
    if (marker == '=' || marker == '$') {
        CBasicString bodyLine;
        for (;;) {
            CStatus status = MgmReadBodyLine(reader, bodyLine);
            if (status.Code() == 15) break;
            if (!status.IsOk()) {
                reply = status;
                return status;
            }
            bodyLine.Trim("\r\n");
            body += bodyLine;
            body += "\r\n";
        }
    }
    if (marker == '+' || marker == '=') {
        reply = CStatus(0, "%s", text.Mid(2).CStr());
    } else {
        reply = ErrorChain(text);
    }
    return CStatus(0);
}

CStatus MgmReadReply(CMP2LineStream& reader, CStatus& reply, CBasicString& body) {
    CBasicString line;
    CStatus status = ReadWholeLine(reader, line);
    if (!status.IsOk()) {
        body.Empty();
        reply = status;
        return status;
    }
    return MgmParseReply(reader, line, reply, body);
}
