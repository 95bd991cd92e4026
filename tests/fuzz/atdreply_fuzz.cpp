// Threat-detection replies come from the appliances: whatever the lines, the
// reply reader must never crash, give code 0 only after a "+" status line,
// and keep no data once the status line said "-".
//
// Input: one byte for the protocol value, then the reply lines, one per
// "\n", fed until the client would stop reading (an empty line, a line
// beginning with ".", or the reader's own stop).

#include "collectors/AtdReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CAtdQuarantineReply reply(data[0] % 16);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, next - start);
        start = next;
        if (line.empty() || line[0] == '.') break;
        if (!reply.Feed(line)) break;
    }
    const CStatus status = reply.Result(CStatus(0));
    Check(status.Code() == 0 || status.Code() == 2);
    if (status.Code() == 0) Check(reply.StatusSeen() && !reply.Refused());
    if (reply.Refused()) Check(reply.Record().m_strKey.empty() && reply.Record().m_strFileName.empty());

    (void)MaliciousFileKey(text);
    MaliciousFileTable table;
    MergeMaliciousFileRecord(table, reply.Record());
    MergeMaliciousFileRecord(table, reply.Record());
    Check(table.size() == 1);
    return 0;
}
